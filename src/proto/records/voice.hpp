// Voice records as clients see them: the sessions in a voice channel, their
// published media tracks, mute flags and the viewers' video feedback.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/json/schema.hpp"
#include "proto/json/writer.hpp"
#include "proto/records/enums.hpp"

namespace qev::records {

// A published media track. Read from a client with "id" and "kind"
// required and the rest defaulting (the hub bounds the sizes and viewers);
// written with "viewers" left out when there are none.
struct TrackInfo {
  std::uint8_t id = 0;
  TrackKind kind = TrackKind::mic;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::vector<std::uint32_t> viewers{};  // voice session numbers
  bool operator==(const TrackInfo&) const = default;
  static constexpr auto schema = json::record("TrackInfo",
      json::field<&TrackInfo::id>("id"),
      json::field<&TrackInfo::kind>("kind"),
      json::field<&TrackInfo::width>("width", json::Default),
      json::field<&TrackInfo::height>("height", json::Default),
      json::field<&TrackInfo::fps>("fps", json::Default),
      json::field<&TrackInfo::viewers>("viewers", json::Default, json::omit_default));
};

// One member's session in a voice channel.
struct VoiceParticipant {
  std::uint32_t session = 0;  // the voice session number
  std::string user_id{};
  std::int64_t channel_id = 0;
  bool self_mute = false;
  bool self_deaf = false;
  bool server_mute = false;
  bool server_deaf = false;
  std::vector<TrackInfo> tracks{};
  std::string e2ee_pub{};  // the session's end-to-end key text; empty when none
  std::string e2ee_sig{};  // its signature text; empty when none
  bool operator==(const VoiceParticipant&) const = default;
  static constexpr auto schema = json::record("VoiceParticipant",
      json::field<&VoiceParticipant::session>("session"),
      json::field<&VoiceParticipant::user_id>("user_id"),
      json::field<&VoiceParticipant::channel_id>("channel_id"),
      json::field<&VoiceParticipant::self_mute>("self_mute"),
      json::field<&VoiceParticipant::self_deaf>("self_deaf"),
      json::field<&VoiceParticipant::server_mute>("server_mute", json::omit_default),
      json::field<&VoiceParticipant::server_deaf>("server_deaf", json::omit_default),
      json::field<&VoiceParticipant::tracks>("tracks"),
      json::field<&VoiceParticipant::e2ee_pub>("e2ee_pub"),
      json::field<&VoiceParticipant::e2ee_sig>("e2ee_sig"));
};

struct VoiceFlags {
  bool self_mute = false;
  bool self_deaf = false;
  bool operator==(const VoiceFlags&) const = default;
  static constexpr auto schema = json::record("VoiceFlags",
      json::field<&VoiceFlags::self_mute>("self_mute"),
      json::field<&VoiceFlags::self_deaf>("self_deaf"));
};

// One viewer's report on a video track.
struct VideoFeedback {
  std::uint32_t session = 0;
  std::uint32_t rtt_ms = 0;
  std::uint32_t queue_ms = 0;
  std::uint32_t late_ms = 0;
  std::uint32_t kbps = 0;
  std::uint32_t loss_pm = 0;
  std::uint32_t shed = 0;
  bool operator==(const VideoFeedback&) const = default;
  static constexpr auto schema = json::record("VideoFeedback",
      json::field<&VideoFeedback::session>("session"),
      json::field<&VideoFeedback::rtt_ms>("rtt_ms"),
      json::field<&VideoFeedback::queue_ms>("queue_ms"),
      json::field<&VideoFeedback::late_ms>("late_ms"),
      json::field<&VideoFeedback::kbps>("kbps"),
      json::field<&VideoFeedback::loss_pm>("loss_pm"),
      json::field<&VideoFeedback::shed>("shed"));
};

}  // namespace qev::records
