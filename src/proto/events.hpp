// Event: everything the server sends on a control stream, one per frame,
// inside the envelope {"re", "ev"} (framing.hpp). An event is a JSON object
// whose first key "type" holds its tag; its fields follow in the order of its
// table. Each event declares its tag beside its fields (proto/json/schema.hpp);
// `Event` lists the events in their declaration order, so `Event::index()`
// numbers them.
//
// Thread safety: plain data; writing is a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/writer.hpp"
#include "proto/one_of.hpp"
#include "proto/records.hpp"
#include "proto/sealed.hpp"

namespace qev::events {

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
// The argument is unnamed because only its type matters: it selects this table for ErrorCode. A
// new enumerator needs its own row here, since the text sent is taken from the table and not from
// the C++ name.
constexpr auto wire_names(ErrorCode) {
  using enum ErrorCode;
  return json::names<ErrorCode>({{bad_request, "bad_request"},
                                 {unauthorized, "unauthorized"},
                                 {forbidden, "forbidden"},
                                 {not_found, "not_found"},
                                 {invite_invalid, "invite_invalid"},
                                 {banned, "banned"},
                                 {rate_limited, "rate_limited"},
                                 {version_mismatch, "version_mismatch"},
                                 {internal, "internal"}});
}

// A poker or casino message, already written as one JSON object whose first
// key is "op" by the casino's message writer.
struct Poker {
  // Raw text goes out as it stands, so whoever fills it must supply one complete JSON value. It is
  // nested under "msg", which keeps its "op" key apart from the envelope's "type":
  // {"type":"poker","msg":{"op":...}}.
  json::Raw msg{};
  static constexpr auto schema = json::struct_variant("poker",
      json::field<&Poker::msg>("msg"));
};

struct Hello {
  std::uint32_t proto = 0;
  std::string server_name{};
  // Raw bytes have no direct JSON form, so the schema names the Base64Url codec for this field;
  // the two fields before it use the default codec of their type.
  Bytes nonce{};  // the login nonce, written as base64url
  static constexpr auto schema = json::struct_variant("hello",
      json::field<&Hello::proto>("proto"),
      json::field<&Hello::server_name>("server_name"),
      json::field<&Hello::nonce, json::Base64Url>("nonce"));
};

// A full snapshot of the state that many of the later events change piece by piece. The first five
// fields are written even when empty. The last five carry omit_default, so an empty list leaves
// its key out and a reader must take a missing "roles" or "groups" as an empty list.
struct Ready {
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
  static constexpr auto schema = json::struct_variant("ready",
      json::field<&Ready::me>("me"),
      json::field<&Ready::server>("server"),
      json::field<&Ready::channels>("channels"),
      json::field<&Ready::members>("members"),
      json::field<&Ready::voice>("voice"),
      json::field<&Ready::roles>("roles", json::omit_default),
      json::field<&Ready::features>("features", json::omit_default),
      json::field<&Ready::dms>("dms", json::omit_default),
      json::field<&Ready::relations>("relations", json::omit_default),
      json::field<&Ready::groups>("groups", json::omit_default));
};

// Has no fields, so the whole event is {"type":"ok"}. Which request it answers can be told only
// from the envelope around it.
struct Ok {
  static constexpr auto schema = json::unit_variant("ok");
};

struct IdeaJoined {
  std::string title{};
  static constexpr auto schema = json::struct_variant("idea_joined",
      json::field<&IdeaJoined::title>("title"));
};

struct Bugs {
  std::vector<rec::BugEntry> reports{};
  static constexpr auto schema = json::struct_variant("bugs",
      json::field<&Bugs::reports>("reports"));
};

// Has the same body as MySubmissions, a "list" of SubmissionSummary; only the tag tells a reader
// which of the two it holds.
struct PluginSubmissions {
  std::vector<rec::SubmissionSummary> list{};
  static constexpr auto schema = json::struct_variant("plugin_submissions",
      json::field<&PluginSubmissions::list>("list"));
};

// Files come in two forms: `files` holds SourceFile records and `more` holds FileDigest records.
// `files` is written even when empty, while an empty `more` leaves no key.
struct PluginSubmission {
  rec::SubmissionSummary entry{};
  std::vector<rec::SourceFile> files{};
  std::vector<rec::FileDigest> more{};
  static constexpr auto schema = json::struct_variant("plugin_submission",
      json::field<&PluginSubmission::entry>("entry"),
      json::field<&PluginSubmission::files>("files"),
      json::field<&PluginSubmission::more>("more", json::omit_default));
};

// The id is signed 64-bit, the same type as SubmissionFile::id.
struct Submitted {
  std::int64_t id = 0;
  static constexpr auto schema = json::struct_variant("submitted",
      json::field<&Submitted::id>("id"));
};

struct MySubmissions {
  std::vector<rec::SubmissionSummary> list{};
  static constexpr auto schema = json::struct_variant("my_submissions",
      json::field<&MySubmissions::list>("list"));
};

// One piece of a file, placed by `offset` within `size`. Both are left out when zero, so a piece
// with offset 0 and size 4096 has "size" but no "offset", and a reader must take the missing key
// as 0.
struct SubmissionFile {
  std::int64_t id = 0;
  std::string path{};
  std::string data{};
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  static constexpr auto schema = json::struct_variant("submission_file",
      json::field<&SubmissionFile::id>("id"),
      json::field<&SubmissionFile::path>("path"),
      json::field<&SubmissionFile::data>("data"),
      json::field<&SubmissionFile::offset>("offset", json::omit_default),
      json::field<&SubmissionFile::size>("size", json::omit_default));
};

struct Error {
  // Written even when it equals the initial bad_request, because the field has no omit_default:
  // each error names its code explicitly.
  ErrorCode code = ErrorCode::bad_request;
  std::string message{};  // a sentence for the user
  static constexpr auto schema = json::struct_variant("error",
      json::field<&Error::code>("code"),
      json::field<&Error::message>("message"));
};

struct History {
  std::int64_t channel_id = 0;
  std::vector<rec::MessageInfo> messages{};
  // Written when false too, so a reader need not infer from a missing key that more messages
  // remain.
  bool complete = false;
  static constexpr auto schema = json::struct_variant("history",
      json::field<&History::channel_id>("channel_id"),
      json::field<&History::messages>("messages"),
      json::field<&History::complete>("complete"));
};

// Only `code` and `link` are certain to appear; the other seven keys are left out while they hold
// their defaults. A fresh invite with no limits is therefore just
// {"type":"invite_created","code":...,"link":...}.
struct InviteCreated {
  std::string code{};
  std::string link{};
  // The trailing underscore is there because `short` is a C++ keyword; the key sent is plain
  // "short".
  std::optional<std::string> short_{};
  std::optional<std::string> short_problem{};
  std::optional<std::int64_t> expires_at{};
  // An empty optional and a stored 0 are different values: only the empty one equals the default
  // and drops the key.
  std::optional<std::uint32_t> max_uses{};
  // Not optional, so 0 is its default and an unused invite has no "uses" key.
  std::uint32_t uses = 0;
  std::optional<std::string> vanity{};
  std::optional<std::string> vanity_link{};
  static constexpr auto schema = json::struct_variant("invite_created",
      json::field<&InviteCreated::code>("code"),
      json::field<&InviteCreated::link>("link"),
      json::field<&InviteCreated::short_>("short", json::omit_default),
      json::field<&InviteCreated::short_problem>("short_problem", json::omit_default),
      json::field<&InviteCreated::expires_at>("expires_at", json::omit_default),
      json::field<&InviteCreated::max_uses>("max_uses", json::omit_default),
      json::field<&InviteCreated::uses>("uses", json::omit_default),
      json::field<&InviteCreated::vanity>("vanity", json::omit_default),
      json::field<&InviteCreated::vanity_link>("vanity_link", json::omit_default));
};

struct Invites {
  std::vector<rec::InviteInfo> invites{};
  std::optional<std::string> vanity{};
  // Sent whether true or false, unlike the two optional fields around it, which vanish when unset.
  bool short_links = false;
  std::optional<std::string> short_links_problem{};
  static constexpr auto schema = json::struct_variant("invites",
      json::field<&Invites::invites>("invites"),
      json::field<&Invites::vanity>("vanity", json::omit_default),
      json::field<&Invites::short_links>("short_links"),
      json::field<&Invites::short_links_problem>("short_links_problem", json::omit_default));
};

struct VoiceReady {
  std::uint32_t session = 0;
  std::vector<rec::VoiceParticipant> participants{};
  // Left out when unset, so a reader must treat it as optional, while "participants" is present
  // even as an empty list.
  std::optional<rec::VoiceFlags> before{};
  static constexpr auto schema = json::struct_variant("voice_ready",
      json::field<&VoiceReady::session>("session"),
      json::field<&VoiceReady::participants>("participants"),
      json::field<&VoiceReady::before>("before", json::omit_default));
};

struct MessageCreated {
  rec::MessageInfo message{};
  std::string nonce{};  // the sender's nonce, by which it matches its own message
  static constexpr auto schema = json::struct_variant("message_created",
      json::field<&MessageCreated::message>("message"),
      json::field<&MessageCreated::nonce>("nonce"));
};

// Carries the whole message and not a list of changes, so a receiver can replace its copy. There
// is no nonce here, unlike MessageCreated.
struct MessageUpdated {
  rec::MessageInfo message{};
  static constexpr auto schema = json::struct_variant("message_updated",
      json::field<&MessageUpdated::message>("message"));
};

// Sends ids alone; a receiver finds the message by channel and message id without needing its
// content.
struct MessageDeleted {
  std::int64_t channel_id = 0;
  std::int64_t message_id = 0;
  static constexpr auto schema = json::struct_variant("message_deleted",
      json::field<&MessageDeleted::channel_id>("channel_id"),
      json::field<&MessageDeleted::message_id>("message_id"));
};

struct Typing {
  std::int64_t channel_id = 0;
  std::string user_id{};
  static constexpr auto schema = json::struct_variant("typing",
      json::field<&Typing::channel_id>("channel_id"),
      json::field<&Typing::user_id>("user_id"));
};

// Holds the full channel record and does not say whether the channel is new or changed. A receiver
// has to insert or replace by the record's identity; the other upserted events work the same way.
struct ChannelUpserted {
  rec::ChannelInfo channel{};
  static constexpr auto schema = json::struct_variant("channel_upserted",
      json::field<&ChannelUpserted::channel>("channel"));
};

struct ChannelDeleted {
  std::int64_t channel_id = 0;
  static constexpr auto schema = json::struct_variant("channel_deleted",
      json::field<&ChannelDeleted::channel_id>("channel_id"));
};

struct MemberUpserted {
  rec::MemberInfo member{};
  static constexpr auto schema = json::struct_variant("member_upserted",
      json::field<&MemberUpserted::member>("member"));
};

// Users are identified by string here, while channels, messages and roles use signed 64-bit
// integers.
struct MemberRemoved {
  std::string user_id{};
  static constexpr auto schema = json::struct_variant("member_removed",
      json::field<&MemberRemoved::user_id>("user_id"));
};

struct ServerUpdated {
  rec::ServerInfo server{};
  static constexpr auto schema = json::struct_variant("server_updated",
      json::field<&ServerUpdated::server>("server"));
};

struct RelationUpdated {
  std::string user_id{};
  // Has no omit_default on purpose of meaning: the key stays and carries null, so a removed
  // relation is stated outright. Adding the option would drop the very key that reports the
  // removal.
  std::optional<rec::RelationKind> kind{};  // null once the relation is gone
  static constexpr auto schema = json::struct_variant("relation_updated",
      json::field<&RelationUpdated::user_id>("user_id"),
      json::field<&RelationUpdated::kind>("kind"));
};

struct VoiceUpserted {
  rec::VoiceParticipant participant{};
  static constexpr auto schema = json::struct_variant("voice_upserted",
      json::field<&VoiceUpserted::participant>("participant"));
};

// Names the session as well as the user and the channel, so a receiver can match the exact voice
// session. The number has the same 32-bit type as VoiceReady::session.
struct VoiceRemoved {
  std::uint32_t session = 0;
  std::string user_id{};
  std::int64_t channel_id = 0;
  static constexpr auto schema = json::struct_variant("voice_removed",
      json::field<&VoiceRemoved::session>("session"),
      json::field<&VoiceRemoved::user_id>("user_id"),
      json::field<&VoiceRemoved::channel_id>("channel_id"));
};

struct KeyframeRequested {
  // Eight bits wide, the same as VideoFeedback::track, so track numbers run from 0 to 255.
  std::uint8_t track = 0;
  static constexpr auto schema = json::struct_variant("keyframe_requested",
      json::field<&KeyframeRequested::track>("track"));
};

struct VideoFeedback {
  std::uint8_t track = 0;
  // The rec:: prefix is required: inside this struct the bare name VideoFeedback means the struct
  // itself, not the record for one viewer.
  std::vector<rec::VideoFeedback> viewers{};
  static constexpr auto schema = json::struct_variant("video_feedback",
      json::field<&VideoFeedback::track>("track"),
      json::field<&VideoFeedback::viewers>("viewers"));
};

struct E2eeKey {
  std::uint32_t from = 0;  // the sender's voice session number
  // Sixteen bits wide, so after 65535 an incremented value wraps to 0; a plain "greater is newer"
  // comparison does not hold across that step.
  std::uint16_t epoch = 0;
  Bytes nonce{};
  // Bytes like the nonce above, and sent through the same Base64Url codec. Both sides must use
  // that codec for both fields.
  Bytes ct{};
  static constexpr auto schema = json::struct_variant("e2ee_key",
      json::field<&E2eeKey::from>("from"),
      json::field<&E2eeKey::epoch>("epoch"),
      json::field<&E2eeKey::nonce, json::Base64Url>("nonce"),
      json::field<&E2eeKey::ct, json::Base64Url>("ct"));
};

struct Kicked {
  std::string reason{};
  static constexpr auto schema = json::struct_variant("kicked",
      json::field<&Kicked::reason>("reason"));
};

// A single unsigned 64-bit number, written even when 0.
struct Pong {
  std::uint64_t t = 0;
  static constexpr auto schema = json::struct_variant("pong",
      json::field<&Pong::t>("t"));
};

struct RoleUpserted {
  rec::RoleInfo role{};
  static constexpr auto schema = json::struct_variant("role_upserted",
      json::field<&RoleUpserted::role>("role"));
};

struct RoleDeleted {
  std::int64_t role_id = 0;
  static constexpr auto schema = json::struct_variant("role_deleted",
      json::field<&RoleDeleted::role_id>("role_id"));
};

// Carries the same DmSummary record that Ready lists under "dms", so one routine can take in both.
struct DmOpened {
  rec::DmSummary dm{};
  static constexpr auto schema = json::struct_variant("dm_opened",
      json::field<&DmOpened::dm>("dm"));
};

// Differs from VoiceInvite, which has the same channel and sender, by its `video` flag and the
// optional `moved_from`. `video` is sent when false as well; `moved_from` appears only when set.
struct Ringing {
  std::int64_t channel_id = 0;
  std::string from{};
  bool video = false;
  std::optional<std::int64_t> moved_from{};
  static constexpr auto schema = json::struct_variant("ringing",
      json::field<&Ringing::channel_id>("channel_id"),
      json::field<&Ringing::from>("from"),
      json::field<&Ringing::video>("video"),
      json::field<&Ringing::moved_from>("moved_from", json::omit_default));
};

struct VoiceInvite {
  std::int64_t channel_id = 0;
  std::string from{};
  static constexpr auto schema = json::struct_variant("voice_invite",
      json::field<&VoiceInvite::channel_id>("channel_id"),
      json::field<&VoiceInvite::from>("from"));
};

// Shares its two fields with MoveTo, so the tag alone separates a declined call from a move.
struct CallDeclined {
  std::int64_t channel_id = 0;
  std::string by{};
  static constexpr auto schema = json::struct_variant("call_declined",
      json::field<&CallDeclined::channel_id>("channel_id"),
      json::field<&CallDeclined::by>("by"));
};

struct MoveTo {
  std::int64_t channel_id = 0;
  std::string by{};
  static constexpr auto schema = json::struct_variant("move_to",
      json::field<&MoveTo::channel_id>("channel_id"),
      json::field<&MoveTo::by>("by"));
};

struct GroupUpserted {
  rec::GroupInfo group{};
  static constexpr auto schema = json::struct_variant("group_upserted",
      json::field<&GroupUpserted::group>("group"));
};

// No separate group id is sent: the channel id is what identifies the group to remove.
struct GroupRemoved {
  std::int64_t channel_id = 0;
  static constexpr auto schema = json::struct_variant("group_removed",
      json::field<&GroupRemoved::channel_id>("channel_id"));
};

struct SoundPlayed {
  std::uint32_t session = 0;
  std::int64_t channel_id = 0;
  std::string sound{};
  std::string name{};
  std::string emoji{};
  // Starts at full scale 1.0 and is sent even at that value, so a receiver needs no default of its
  // own.
  float volume = 1.0f;
  static constexpr auto schema = json::struct_variant("sound_played",
      json::field<&SoundPlayed::session>("session"),
      json::field<&SoundPlayed::channel_id>("channel_id"),
      json::field<&SoundPlayed::sound>("sound"),
      json::field<&SoundPlayed::name>("name"),
      json::field<&SoundPlayed::emoji>("emoji"),
      json::field<&SoundPlayed::volume>("volume"));
};

struct Handshake {
  std::string from{};
  // A plain string with no Base64Url codec, unlike the byte fields of E2eeKey, so binary content
  // must already be text when it is stored here.
  std::string data{};
  static constexpr auto schema = json::struct_variant("handshake",
      json::field<&Handshake::from>("from"),
      json::field<&Handshake::data>("data"));
};

struct Vouches {
  std::vector<rec::Vouch> vouches{};
  static constexpr auto schema = json::struct_variant("vouches",
      json::field<&Vouches::vouches>("vouches"));
};

// Splits its answer in two: `readers` holds MessageKey records, `keyless` plain strings. "keyless"
// disappears when empty, while "readers" stays as an empty list and "more" is stated either way.
struct Readers {
  std::int64_t channel_id = 0;
  std::vector<sealed::MessageKey> readers{};
  std::vector<std::string> keyless{};
  bool more = false;
  static constexpr auto schema = json::struct_variant("readers",
      json::field<&Readers::channel_id>("channel_id"),
      json::field<&Readers::readers>("readers"),
      json::field<&Readers::keyless>("keyless", json::omit_default),
      json::field<&Readers::more>("more"));
};

struct KeyShares {
  std::int64_t channel_id = 0;
  std::vector<sealed::KeyShare> shares{};
  static constexpr auto schema = json::struct_variant("key_shares",
      json::field<&KeyShares::channel_id>("channel_id"),
      json::field<&KeyShares::shares>("shares"));
};

// `by` is one MessageKey and `keys` a list of KeyRef, so one event can ask for several keys of a
// single channel. KeyShares carries KeyShare records under the same channel id.
struct KeysWanted {
  std::int64_t channel_id = 0;
  sealed::MessageKey by{};
  std::vector<sealed::KeyRef> keys{};
  static constexpr auto schema = json::struct_variant("keys_wanted",
      json::field<&KeysWanted::channel_id>("channel_id"),
      json::field<&KeysWanted::by>("by"),
      json::field<&KeysWanted::keys>("keys"));
};

// Writes {"type":"unknown"} and nothing else. Being last of the 49 alternatives it has index 48;
// an event inserted before it shifts that number.
struct Unknown {
  static constexpr auto schema = json::unit_variant("unknown");
};

// The events in declaration order: index() numbers them.
struct Event
    : OneOf<Poker, Hello, Ready, Ok, IdeaJoined, Bugs, PluginSubmissions, PluginSubmission,
                   Submitted, MySubmissions, SubmissionFile, Error, History, InviteCreated, Invites,
                   VoiceReady, MessageCreated, MessageUpdated, MessageDeleted, Typing,
                   ChannelUpserted, ChannelDeleted, MemberUpserted, MemberRemoved, ServerUpdated,
                   RelationUpdated, VoiceUpserted, VoiceRemoved, KeyframeRequested, VideoFeedback,
                   E2eeKey, Kicked, Pong, RoleUpserted, RoleDeleted, DmOpened, Ringing, VoiceInvite,
                   CallDeclined, MoveTo, GroupUpserted, GroupRemoved, SoundPlayed, Handshake, Vouches,
                   Readers, KeyShares, KeysWanted, Unknown> {
  using OneOf::OneOf;
  // Copying, moving and destroying 49 alternatives is slow to compile, so
  // they are compiled once, in events.cpp, not in every file that sends one.
  Event();
  // `using OneOf::OneOf` does not bring in the base's copy and move constructors, and the declared
  // destructor suppresses the implicit moves, so all of these are declared together.
  Event(const Event&);
  // noexcept matters to std::vector, which on growth moves its elements only if that cannot throw
  // and otherwise copies them when it can.
  Event(Event&&) noexcept;
  Event& operator=(const Event&);
  Event& operator=(Event&&) noexcept;
  ~Event();

  // Gives the key that holds the tag; the tag's text comes from the schema of the alternative
  // held. A Pong with t = 7 becomes {"type":"pong","t":7}.
  static constexpr auto schema = json::tagged("Event", "type");
};

// Writes one event: {"type":<tag>, then its fields in table order}. Never fails.
void write_json(json::Writer& w, const Event& event);

// The tag of an event, e.g. "message_created".
std::string_view tag_of(const Event& event);

}  // namespace qev::events
