// Request bodies of voice: joining, leaving and one's own mute state, media
// tracks and their subscriptions, moderation in voice, and calls in direct
// messages and groups.
//
// "session" is a voice session number (the one the media relay stamps into
// a session's media); "track" a session's one-byte track id. Readers check
// kinds and ranges only; the hub checks sessions, channels and tracks.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "proto/json/schema.hpp"
#include "proto/records/voice.hpp"

namespace qev::requests {

struct VoiceJoin {
  std::int64_t channel_id = 0;
  std::string e2ee_pub{};  // the session's end-to-end key, base64 text, checked on joining
  std::string e2ee_sig{};  // its signature by the member's identity key, base64 text
  bool self_mute = false;
  bool self_deaf = false;
  bool operator==(const VoiceJoin&) const = default;
  static constexpr auto schema = json::struct_variant("voice_join",
      json::field<&VoiceJoin::channel_id>("channel_id"),
      json::field<&VoiceJoin::e2ee_pub>("e2ee_pub"),
      json::field<&VoiceJoin::e2ee_sig>("e2ee_sig"),
      json::field<&VoiceJoin::self_mute>("self_mute"),
      json::field<&VoiceJoin::self_deaf>("self_deaf"));
};

struct VoiceLeave {
  static constexpr auto schema = json::unit_variant("voice_leave");
  bool operator==(const VoiceLeave&) const = default;
};

struct VoiceState {
  bool self_mute = false;
  bool self_deaf = false;
  bool operator==(const VoiceState&) const = default;
  static constexpr auto schema = json::struct_variant("voice_state",
      json::field<&VoiceState::self_mute>("self_mute"),
      json::field<&VoiceState::self_deaf>("self_deaf"));
};

struct Publish {
  records::TrackInfo track{};
  bool operator==(const Publish&) const = default;
  static constexpr auto schema =
      json::struct_variant("publish", json::field<&Publish::track>("track"));
};

struct Unpublish {
  std::uint8_t track = 0;
  bool operator==(const Unpublish&) const = default;
  static constexpr auto schema = json::struct_variant("unpublish", json::field<&Unpublish::track>("track"));
};

// Video tracks only; the hub refuses the others.
struct Subscribe {
  std::uint32_t session = 0;
  std::uint8_t track = 0;
  bool operator==(const Subscribe&) const = default;
  static constexpr auto schema = json::struct_variant("subscribe",
      json::field<&Subscribe::session>("session"),
      json::field<&Subscribe::track>("track"));
};

struct Unsubscribe {
  std::uint32_t session = 0;
  std::uint8_t track = 0;
  bool operator==(const Unsubscribe&) const = default;
  static constexpr auto schema = json::struct_variant("unsubscribe",
      json::field<&Unsubscribe::session>("session"),
      json::field<&Unsubscribe::track>("track"));
};

struct RequestKeyframe {
  std::uint32_t session = 0;
  std::uint8_t track = 0;
  bool operator==(const RequestKeyframe&) const = default;
  static constexpr auto schema = json::struct_variant("request_keyframe",
      json::field<&RequestKeyframe::session>("session"),
      json::field<&RequestKeyframe::track>("track"));
};

struct ServerMute {
  std::string user_id{};
  bool muted = false;
  bool operator==(const ServerMute&) const = default;
  static constexpr auto schema = json::struct_variant("server_mute",
      json::field<&ServerMute::user_id>("user_id"),
      json::field<&ServerMute::muted>("muted"));
};

struct ServerDeafen {
  std::string user_id{};
  bool deafened = false;
  bool operator==(const ServerDeafen&) const = default;
  static constexpr auto schema = json::struct_variant("server_deafen",
      json::field<&ServerDeafen::user_id>("user_id"),
      json::field<&ServerDeafen::deafened>("deafened"));
};

struct MoveMember {
  std::string user_id{};
  std::int64_t channel_id = 0;  // the voice channel to move the member into
  bool operator==(const MoveMember&) const = default;
  static constexpr auto schema = json::struct_variant("move_member",
      json::field<&MoveMember::user_id>("user_id"),
      json::field<&MoveMember::channel_id>("channel_id"));
};

// Rings the other members of a direct-message or group conversation.
struct Ring {
  std::int64_t channel_id = 0;
  bool video = false;
  std::optional<std::int64_t> moved_from{};  // an earlier conversation whose ring this carries on
  bool operator==(const Ring&) const = default;
  static constexpr auto schema = json::struct_variant("ring",
      json::field<&Ring::channel_id>("channel_id"),
      json::field<&Ring::video>("video", json::Default),
      json::field<&Ring::moved_from>("moved_from", json::OptionalDefault));
};

struct InviteToVoice {
  std::string user_id{};
  std::int64_t channel_id = 0;
  bool operator==(const InviteToVoice&) const = default;
  static constexpr auto schema = json::struct_variant("invite_to_voice",
      json::field<&InviteToVoice::user_id>("user_id"),
      json::field<&InviteToVoice::channel_id>("channel_id"));
};

struct DeclineCall {
  std::int64_t channel_id = 0;
  bool operator==(const DeclineCall&) const = default;
  static constexpr auto schema =
      json::struct_variant("decline_call", json::field<&DeclineCall::channel_id>("channel_id"));
};

}  // namespace qev::requests
