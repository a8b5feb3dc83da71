// Event: everything the server sends on a control stream, one per frame,
// inside the envelope {"re", "ev"} (framing.hpp). An event is a JSON object
// whose first key "type" holds its tag; its fields follow in the order of its
// table. `Event` lists the events in their declaration order, so
// `Event::index()` numbers them.
//
// Thread safety: plain data; writing is a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/writer.hpp"
#include "proto/records.hpp"
#include "proto/sealed.hpp"

namespace qev::events {

using json::omit_default;
using json::out;
namespace rec = records;

// The code of an `error` event, written as its name.
enum class ErrorCode : std::uint8_t {
  bad_request,
  unauthorized,
  forbidden,
  not_found,
  invite_invalid,
  banned,
  rate_limited,
  version_mismatch,
  internal,
};
constexpr std::array<std::string_view, 9> wire_names(ErrorCode) {
  return {"bad_request",    "unauthorized", "forbidden",        "not_found", "invite_invalid",
          "banned",         "rate_limited", "version_mismatch", "internal"};
}

// A poker or casino message, already written as one JSON object whose first
// key is "op" by the casino's message writer.
struct Poker {
  static constexpr std::string_view tag = "poker";
  json::Raw msg{};
  static constexpr auto fields = std::tuple{out<&Poker::msg>("msg")};
};

struct Hello {
  static constexpr std::string_view tag = "hello";
  std::uint32_t proto = 0;
  std::string server_name{};
  Bytes nonce{};  // the login nonce, written as base64url
  static constexpr auto fields =
      std::tuple{out<&Hello::proto>("proto"), out<&Hello::server_name>("server_name"),
                 out<&Hello::nonce, json::always, json::Base64Url>("nonce")};
};

struct Ready {
  static constexpr std::string_view tag = "ready";
  rec::MemberInfo me{};
  rec::ServerInfo server{};
  std::vector<rec::ChannelInfo> channels{};
  std::vector<rec::MemberInfo> members{};
  std::vector<rec::VoiceParticipant> voice{};
  std::vector<rec::RoleInfo> roles{};
  std::vector<std::string> features{};
  std::vector<rec::DmSummary> dms{};
  std::vector<rec::Relation> relations{};
  std::vector<rec::GroupInfo> groups{};
  static constexpr auto fields = std::tuple{
      out<&Ready::me>("me"),
      out<&Ready::server>("server"),
      out<&Ready::channels>("channels"),
      out<&Ready::members>("members"),
      out<&Ready::voice>("voice"),
      out<&Ready::roles, omit_default>("roles"),
      out<&Ready::features, omit_default>("features"),
      out<&Ready::dms, omit_default>("dms"),
      out<&Ready::relations, omit_default>("relations"),
      out<&Ready::groups, omit_default>("groups")};
};

struct Ok {
  static constexpr std::string_view tag = "ok";
  static constexpr auto fields = std::tuple{};
};

struct IdeaJoined {
  static constexpr std::string_view tag = "idea_joined";
  std::string title{};
  static constexpr auto fields = std::tuple{out<&IdeaJoined::title>("title")};
};

struct Bugs {
  static constexpr std::string_view tag = "bugs";
  std::vector<rec::BugEntry> reports{};
  static constexpr auto fields = std::tuple{out<&Bugs::reports>("reports")};
};

struct PluginSubmissions {
  static constexpr std::string_view tag = "plugin_submissions";
  std::vector<rec::SubmissionSummary> list{};
  static constexpr auto fields = std::tuple{out<&PluginSubmissions::list>("list")};
};

struct PluginSubmission {
  static constexpr std::string_view tag = "plugin_submission";
  rec::SubmissionSummary entry{};
  std::vector<rec::SourceFile> files{};
  std::vector<rec::FileDigest> more{};
  static constexpr auto fields =
      std::tuple{out<&PluginSubmission::entry>("entry"), out<&PluginSubmission::files>("files"),
                 out<&PluginSubmission::more, omit_default>("more")};
};

struct Submitted {
  static constexpr std::string_view tag = "submitted";
  std::int64_t id = 0;
  static constexpr auto fields = std::tuple{out<&Submitted::id>("id")};
};

struct MySubmissions {
  static constexpr std::string_view tag = "my_submissions";
  std::vector<rec::SubmissionSummary> list{};
  static constexpr auto fields = std::tuple{out<&MySubmissions::list>("list")};
};

struct SubmissionFile {
  static constexpr std::string_view tag = "submission_file";
  std::int64_t id = 0;
  std::string path{};
  std::string data{};
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  static constexpr auto fields =
      std::tuple{out<&SubmissionFile::id>("id"), out<&SubmissionFile::path>("path"),
                 out<&SubmissionFile::data>("data"),
                 out<&SubmissionFile::offset, omit_default>("offset"),
                 out<&SubmissionFile::size, omit_default>("size")};
};

struct Error {
  static constexpr std::string_view tag = "error";
  ErrorCode code = ErrorCode::bad_request;
  std::string message{};  // a sentence for the user
  static constexpr auto fields =
      std::tuple{out<&Error::code>("code"), out<&Error::message>("message")};
};

struct History {
  static constexpr std::string_view tag = "history";
  std::int64_t channel_id = 0;
  std::vector<rec::MessageInfo> messages{};
  bool complete = false;
  static constexpr auto fields =
      std::tuple{out<&History::channel_id>("channel_id"), out<&History::messages>("messages"),
                 out<&History::complete>("complete")};
};

struct InviteCreated {
  static constexpr std::string_view tag = "invite_created";
  std::string code{};
  std::string link{};
  std::optional<std::string> short_{};
  std::optional<std::string> short_problem{};
  std::optional<std::int64_t> expires_at{};
  std::optional<std::uint32_t> max_uses{};
  std::uint32_t uses = 0;
  std::optional<std::string> vanity{};
  std::optional<std::string> vanity_link{};
  static constexpr auto fields = std::tuple{
      out<&InviteCreated::code>("code"),
      out<&InviteCreated::link>("link"),
      out<&InviteCreated::short_, omit_default>("short"),
      out<&InviteCreated::short_problem, omit_default>("short_problem"),
      out<&InviteCreated::expires_at, omit_default>("expires_at"),
      out<&InviteCreated::max_uses, omit_default>("max_uses"),
      out<&InviteCreated::uses, omit_default>("uses"),
      out<&InviteCreated::vanity, omit_default>("vanity"),
      out<&InviteCreated::vanity_link, omit_default>("vanity_link")};
};

struct Invites {
  static constexpr std::string_view tag = "invites";
  std::vector<rec::InviteInfo> invites{};
  std::optional<std::string> vanity{};
  bool short_links = false;
  std::optional<std::string> short_links_problem{};
  static constexpr auto fields =
      std::tuple{out<&Invites::invites>("invites"), out<&Invites::vanity, omit_default>("vanity"),
                 out<&Invites::short_links>("short_links"),
                 out<&Invites::short_links_problem, omit_default>("short_links_problem")};
};

struct VoiceReady {
  static constexpr std::string_view tag = "voice_ready";
  std::uint32_t session = 0;
  std::vector<rec::VoiceParticipant> participants{};
  std::optional<rec::VoiceFlags> before{};
  static constexpr auto fields =
      std::tuple{out<&VoiceReady::session>("session"),
                 out<&VoiceReady::participants>("participants"),
                 out<&VoiceReady::before, omit_default>("before")};
};

struct MessageCreated {
  static constexpr std::string_view tag = "message_created";
  rec::MessageInfo message{};
  std::string nonce{};  // the sender's nonce, by which it matches its own message
  static constexpr auto fields =
      std::tuple{out<&MessageCreated::message>("message"), out<&MessageCreated::nonce>("nonce")};
};

struct MessageUpdated {
  static constexpr std::string_view tag = "message_updated";
  rec::MessageInfo message{};
  static constexpr auto fields = std::tuple{out<&MessageUpdated::message>("message")};
};

struct MessageDeleted {
  static constexpr std::string_view tag = "message_deleted";
  std::int64_t channel_id = 0;
  std::int64_t message_id = 0;
  static constexpr auto fields = std::tuple{out<&MessageDeleted::channel_id>("channel_id"),
                                            out<&MessageDeleted::message_id>("message_id")};
};

struct Typing {
  static constexpr std::string_view tag = "typing";
  std::int64_t channel_id = 0;
  std::string user_id{};
  static constexpr auto fields =
      std::tuple{out<&Typing::channel_id>("channel_id"), out<&Typing::user_id>("user_id")};
};

struct ChannelUpserted {
  static constexpr std::string_view tag = "channel_upserted";
  rec::ChannelInfo channel{};
  static constexpr auto fields = std::tuple{out<&ChannelUpserted::channel>("channel")};
};

struct ChannelDeleted {
  static constexpr std::string_view tag = "channel_deleted";
  std::int64_t channel_id = 0;
  static constexpr auto fields = std::tuple{out<&ChannelDeleted::channel_id>("channel_id")};
};

struct MemberUpserted {
  static constexpr std::string_view tag = "member_upserted";
  rec::MemberInfo member{};
  static constexpr auto fields = std::tuple{out<&MemberUpserted::member>("member")};
};

struct MemberRemoved {
  static constexpr std::string_view tag = "member_removed";
  std::string user_id{};
  static constexpr auto fields = std::tuple{out<&MemberRemoved::user_id>("user_id")};
};

struct ServerUpdated {
  static constexpr std::string_view tag = "server_updated";
  rec::ServerInfo server{};
  static constexpr auto fields = std::tuple{out<&ServerUpdated::server>("server")};
};

struct RelationUpdated {
  static constexpr std::string_view tag = "relation_updated";
  std::string user_id{};
  std::optional<rec::RelationKind> kind{};  // null once the relation is gone
  static constexpr auto fields = std::tuple{out<&RelationUpdated::user_id>("user_id"),
                                            out<&RelationUpdated::kind>("kind")};
};

struct VoiceUpserted {
  static constexpr std::string_view tag = "voice_upserted";
  rec::VoiceParticipant participant{};
  static constexpr auto fields = std::tuple{out<&VoiceUpserted::participant>("participant")};
};

struct VoiceRemoved {
  static constexpr std::string_view tag = "voice_removed";
  std::uint32_t session = 0;
  std::string user_id{};
  std::int64_t channel_id = 0;
  static constexpr auto fields =
      std::tuple{out<&VoiceRemoved::session>("session"), out<&VoiceRemoved::user_id>("user_id"),
                 out<&VoiceRemoved::channel_id>("channel_id")};
};

struct KeyframeRequested {
  static constexpr std::string_view tag = "keyframe_requested";
  std::uint8_t track = 0;
  static constexpr auto fields = std::tuple{out<&KeyframeRequested::track>("track")};
};

struct VideoFeedback {
  static constexpr std::string_view tag = "video_feedback";
  std::uint8_t track = 0;
  std::vector<rec::VideoFeedback> viewers{};
  static constexpr auto fields =
      std::tuple{out<&VideoFeedback::track>("track"), out<&VideoFeedback::viewers>("viewers")};
};

struct E2eeKey {
  static constexpr std::string_view tag = "e2ee_key";
  std::uint32_t from = 0;  // the sender's voice session number
  std::uint16_t epoch = 0;
  Bytes nonce{};
  Bytes ct{};
  static constexpr auto fields =
      std::tuple{out<&E2eeKey::from>("from"), out<&E2eeKey::epoch>("epoch"),
                 out<&E2eeKey::nonce, json::always, json::Base64Url>("nonce"),
                 out<&E2eeKey::ct, json::always, json::Base64Url>("ct")};
};

struct Kicked {
  static constexpr std::string_view tag = "kicked";
  std::string reason{};
  static constexpr auto fields = std::tuple{out<&Kicked::reason>("reason")};
};

struct Pong {
  static constexpr std::string_view tag = "pong";
  std::uint64_t t = 0;
  static constexpr auto fields = std::tuple{out<&Pong::t>("t")};
};

struct RoleUpserted {
  static constexpr std::string_view tag = "role_upserted";
  rec::RoleInfo role{};
  static constexpr auto fields = std::tuple{out<&RoleUpserted::role>("role")};
};

struct RoleDeleted {
  static constexpr std::string_view tag = "role_deleted";
  std::int64_t role_id = 0;
  static constexpr auto fields = std::tuple{out<&RoleDeleted::role_id>("role_id")};
};

struct DmOpened {
  static constexpr std::string_view tag = "dm_opened";
  rec::DmSummary dm{};
  static constexpr auto fields = std::tuple{out<&DmOpened::dm>("dm")};
};

struct Ringing {
  static constexpr std::string_view tag = "ringing";
  std::int64_t channel_id = 0;
  std::string from{};
  bool video = false;
  std::optional<std::int64_t> moved_from{};
  static constexpr auto fields =
      std::tuple{out<&Ringing::channel_id>("channel_id"), out<&Ringing::from>("from"),
                 out<&Ringing::video>("video"),
                 out<&Ringing::moved_from, omit_default>("moved_from")};
};

struct VoiceInvite {
  static constexpr std::string_view tag = "voice_invite";
  std::int64_t channel_id = 0;
  std::string from{};
  static constexpr auto fields =
      std::tuple{out<&VoiceInvite::channel_id>("channel_id"), out<&VoiceInvite::from>("from")};
};

struct CallDeclined {
  static constexpr std::string_view tag = "call_declined";
  std::int64_t channel_id = 0;
  std::string by{};
  static constexpr auto fields =
      std::tuple{out<&CallDeclined::channel_id>("channel_id"), out<&CallDeclined::by>("by")};
};

struct MoveTo {
  static constexpr std::string_view tag = "move_to";
  std::int64_t channel_id = 0;
  std::string by{};
  static constexpr auto fields =
      std::tuple{out<&MoveTo::channel_id>("channel_id"), out<&MoveTo::by>("by")};
};

struct GroupUpserted {
  static constexpr std::string_view tag = "group_upserted";
  rec::GroupInfo group{};
  static constexpr auto fields = std::tuple{out<&GroupUpserted::group>("group")};
};

struct GroupRemoved {
  static constexpr std::string_view tag = "group_removed";
  std::int64_t channel_id = 0;
  static constexpr auto fields = std::tuple{out<&GroupRemoved::channel_id>("channel_id")};
};

struct SoundPlayed {
  static constexpr std::string_view tag = "sound_played";
  std::uint32_t session = 0;
  std::int64_t channel_id = 0;
  std::string sound{};
  std::string name{};
  std::string emoji{};
  float volume = 1.0f;
  static constexpr auto fields = std::tuple{
      out<&SoundPlayed::session>("session"), out<&SoundPlayed::channel_id>("channel_id"),
      out<&SoundPlayed::sound>("sound"),     out<&SoundPlayed::name>("name"),
      out<&SoundPlayed::emoji>("emoji"),     out<&SoundPlayed::volume>("volume")};
};

struct Handshake {
  static constexpr std::string_view tag = "handshake";
  std::string from{};
  std::string data{};
  static constexpr auto fields =
      std::tuple{out<&Handshake::from>("from"), out<&Handshake::data>("data")};
};

struct Vouches {
  static constexpr std::string_view tag = "vouches";
  std::vector<rec::Vouch> vouches{};
  static constexpr auto fields = std::tuple{out<&Vouches::vouches>("vouches")};
};

struct Readers {
  static constexpr std::string_view tag = "readers";
  std::int64_t channel_id = 0;
  std::vector<sealed::MessageKey> readers{};
  std::vector<std::string> keyless{};
  bool more = false;
  static constexpr auto fields =
      std::tuple{out<&Readers::channel_id>("channel_id"), out<&Readers::readers>("readers"),
                 out<&Readers::keyless, omit_default>("keyless"), out<&Readers::more>("more")};
};

struct KeyShares {
  static constexpr std::string_view tag = "key_shares";
  std::int64_t channel_id = 0;
  std::vector<sealed::KeyShare> shares{};
  static constexpr auto fields =
      std::tuple{out<&KeyShares::channel_id>("channel_id"), out<&KeyShares::shares>("shares")};
};

struct KeysWanted {
  static constexpr std::string_view tag = "keys_wanted";
  std::int64_t channel_id = 0;
  sealed::MessageKey by{};
  std::vector<sealed::KeyRef> keys{};
  static constexpr auto fields =
      std::tuple{out<&KeysWanted::channel_id>("channel_id"), out<&KeysWanted::by>("by"),
                 out<&KeysWanted::keys>("keys")};
};

struct Unknown {
  static constexpr std::string_view tag = "unknown";
  static constexpr auto fields = std::tuple{};
};

using Event =
    std::variant<Poker, Hello, Ready, Ok, IdeaJoined, Bugs, PluginSubmissions, PluginSubmission,
                 Submitted, MySubmissions, SubmissionFile, Error, History, InviteCreated, Invites,
                 VoiceReady, MessageCreated, MessageUpdated, MessageDeleted, Typing,
                 ChannelUpserted, ChannelDeleted, MemberUpserted, MemberRemoved, ServerUpdated,
                 RelationUpdated, VoiceUpserted, VoiceRemoved, KeyframeRequested, VideoFeedback,
                 E2eeKey, Kicked, Pong, RoleUpserted, RoleDeleted, DmOpened, Ringing, VoiceInvite,
                 CallDeclined, MoveTo, GroupUpserted, GroupRemoved, SoundPlayed, Handshake, Vouches,
                 Readers, KeyShares, KeysWanted, Unknown>;

// Writes one event: {"type":<tag>, then its fields in table order}. Never fails.
void write_json(json::Writer& w, const Event& event);

// The tag of an event, e.g. "message_created".
std::string_view tag_of(const Event& event);

}  // namespace qev::events
