/*
 * Compares the JSON of the events with exact expected text, so field names, field order and the
 * choice between omitting a field and writing null or an empty value are all fixed. Most tests
 * fill a table of Golden rows; check turns each event into JSON through text and names the failing
 * row. Shared records sit next to their JSON in constants, which j joins into longer expectations.
 * The last test fixes positions within the Event variant.
 */
#include "proto/events.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qev::events {
namespace {

// Taking an Event lets callers pass a concrete event struct, which converts to the variant, so the
// type tag is written as well.
std::string text(Event e) { return json::to_json(e); }

struct Golden {
  const char* what;
  Event event;
  std::string expected;
};

void check(const std::vector<Golden>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text(c.event), c.expected);
  }
}

// kAnn and kAnnJson describe the same member and must change together; the same goes for the pairs
// below.
const records::MemberInfo kAnn{"u1", "Ann", records::MemberRole::admin, true, 5};
const char* kAnnJson = R"({"user_id":"u1","name":"Ann","role":"admin","online":true,"joined_at":5})";
const sealed::MessageKey kKey{"U", "K", "S"};
const char* kKeyJson = R"({"user":"U","key":"K","sig":"S"})";
// new_ needs its underscore because new is a C++ keyword. The JSON name is plain "new".
const records::SubmissionSummary kSub{1, 2, records::SubmissionStatus::new_, "n", "addon", "v",
                                      "s", "a", "c", "av", 1, 9};
const char* kSubJson =
    R"({"id":1,"created_at":2,"status":"new","name":"n","kind":"addon","version":"v",)"
    R"("summary":"s","author":"a","contact":"c","app_version":"av","files":1,"size":9})";
// Just the first three fields are set. The flags, tracks and key texts keep their defaults and are
// still written, as false, [] and "".
const records::VoiceParticipant kPart{4, "u1", 3};
const char* kPartJson =
    R"({"session":4,"user_id":"u1","channel_id":3,"self_mute":false,"self_deaf":false,)"
    R"("tracks":[],"e2ee_pub":"","e2ee_sig":""})";

// Joins the pieces in order. The views need to live only until the call returns, as the result is
// a copy.
std::string j(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

TEST(Events, FieldlessEventsHaveOnlyTheirType) {
  check({
      {"ok", Ok{}, R"({"type":"ok"})"},
      {"unknown", Unknown{}, R"({"type":"unknown"})"},
  });
}

TEST(Events, SessionAndErrors) {
  Bytes nonce(32, 0xAB);
  const std::string nonce_text = text(Hello{1, "Den", nonce});
  // The rows show four ways of writing a value. Quotes in a name are escaped, nonce bytes become
  // base64url (FB FF is "-_8"), the largest 64-bit number keeps all its digits, and a json::Raw
  // message is inserted as an object, not as a quoted string.
  check({
      {"hello", Hello{1, "Den \"home\"", {0xFB, 0xFF}},
       R"({"type":"hello","proto":1,"server_name":"Den \"home\"","nonce":"-_8"})"},
      {"error", Error{ErrorCode::rate_limited, "Slow down a little."},
       R"({"type":"error","code":"rate_limited","message":"Slow down a little."})"},
      {"kicked", Kicked{"removed"}, R"({"type":"kicked","reason":"removed"})"},
      {"pong", Pong{std::numeric_limits<std::uint64_t>::max()},
       R"({"type":"pong","t":18446744073709551615})"},
      {"poker carries its message as written",
       Poker{json::Raw{R"({"op":"closed","table":3})"}},
       R"({"type":"poker","msg":{"op":"closed","table":3}})"},
  });
  // 32 bytes of nonce are 43 characters of base64url.
  const auto at = nonce_text.find(R"("nonce":")") + 9;
  // The search text is 9 characters long, so at points to the first character of the value.
  // Base64url has no quote character, so the next quote ends it, and the distance is the encoded
  // length.
  EXPECT_EQ(nonce_text.find('"', at) - at, 43u);
}

TEST(Events, ErrorCodesWriteTheirNames) {
  const char* names[] = {"bad_request",    "unauthorized", "forbidden",
                         "not_found",      "invite_invalid", "banned",
                         "rate_limited",   "version_mismatch", "internal"};
  // The index is cast to ErrorCode, so the names must stand in the order of the enumerators,
  // counted from 0. Moving or inserting an enumerator means changing this list as well.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(text(Error{ErrorCode(i), ""}),
              j({R"({"type":"error","code":")", names[i], R"(","message":""})"}));
  }
}

TEST(Events, ReadyLeavesOutEmptyOptionalLists) {
  Ready bare{kAnn, {"Den", "", "fp"}};
  // bare gives just the member and the server; full adds one entry to each list. Empty channels,
  // members and voice are still written as [], while empty roles, features, dms, relations and
  // groups are left out. Inside an entry, an unset last_message is null, but the group's empty
  // name disappears.
  Ready full = bare;
  full.channels = {{1, records::ChannelKind::text, "general"}};
  full.members = {kAnn};
  full.voice = {kPart};
  full.roles = {{2, "Mods", 0, 1, 8, false}};
  full.features = {"casino"};
  full.dms = {{4, "u2"}};
  full.relations = {{"u2", records::RelationKind::friend_}};
  full.groups = {{5, {"u1"}, "", "u1"}};
  const std::string head =
      j({R"({"type":"ready","me":)", kAnnJson,
         R"(,"server":{"name":"Den","description":"","fingerprint":"fp"})"});
  check({
      {"ready, nothing optional", bare, head + R"(,"channels":[],"members":[],"voice":[]})"},
      {"ready, everything", full,
       j({head,
          R"(,"channels":[{"id":1,"kind":"text","name":"general","topic":"","position":0}],)",
          R"("members":[)", kAnnJson, R"(],"voice":[)", kPartJson, "],",
          R"("roles":[{"id":2,"name":"Mods","color":0,"position":1,"perms":8,"hoist":false}],)",
          R"("features":["casino"],"dms":[{"id":4,"with":"u2","last_message":null}],)",
          R"("relations":[{"user_id":"u2","kind":"friend"}],)",
          R"("groups":[{"id":5,"members":["u1"],"owner":"u1","last_message":null}]})"})},
  });
}

TEST(Events, InboxesAndSubmissions) {
  records::BugEntry bug{7, 8, records::BugStatus::approved, {"t"}};
  // Optional parts show up only when set: "more" is missing without entries, although "files" is
  // written even when empty, and "offset" and "size" are missing for a whole file. Ids are signed,
  // as -3 shows. The vouch signature 1, 2, 3 is written as base64url, "AQID".
  check({
      {"idea_joined", IdeaJoined{"Dark mode"}, R"({"type":"idea_joined","title":"Dark mode"})"},
      {"bugs", Bugs{{bug}},
       R"({"type":"bugs","reports":[{"id":7,"created_at":8,"status":"approved",)"
       R"("report":{"title":"t","body":"","app_version":"","os":"","log":""}}]})"},
      {"plugin_submissions", PluginSubmissions{{kSub}},
       j({R"({"type":"plugin_submissions","list":[)", kSubJson, "]}"})},
      {"plugin_submission without more", PluginSubmission{kSub, {{"a", "AA"}}},
       j({R"({"type":"plugin_submission","entry":)", kSubJson,
          R"(,"files":[{"path":"a","data":"AA"}]})"})},
      {"plugin_submission with more", PluginSubmission{kSub, {}, {{"b", 2, "ff"}}},
       j({R"({"type":"plugin_submission","entry":)", kSubJson,
          R"(,"files":[],"more":[{"path":"b","size":2,"sha256":"ff"}]})"})},
      {"submitted", Submitted{-3}, R"({"type":"submitted","id":-3})"},
      {"my_submissions", MySubmissions{}, R"({"type":"my_submissions","list":[]})"},
      {"submission_file, whole file", SubmissionFile{1, "p", "AA"},
       R"({"type":"submission_file","id":1,"path":"p","data":"AA"})"},
      {"submission_file, a slice", SubmissionFile{1, "p", "AA", 10, 20},
       R"({"type":"submission_file","id":1,"path":"p","data":"AA","offset":10,"size":20})"},
      {"vouches", Vouches{{{"a", "b", {1, 2, 3}}}},
       R"({"type":"vouches","vouches":[{"by":"a","for":"b","sig":"AQID"}]})"},
  });
}

TEST(Events, MessagesAndChannels) {
  records::MessageInfo msg{10, 2, "u1", "hi", 100};
  const char* msg_json = R"({"id":10,"channel_id":2,"author":"u1","content":"hi","created_at":100})";
  // The same message JSON is nested in three events: within a list for history, and as a single
  // object for message_created and message_updated. A deletion carries ids alone.
  check({
      {"history", History{2, {msg}, true},
       j({R"({"type":"history","channel_id":2,"messages":[)", msg_json, R"(],"complete":true})"})},
      {"message_created", MessageCreated{msg, "n-1"},
       j({R"({"type":"message_created","message":)", msg_json, R"(,"nonce":"n-1"})"})},
      {"message_updated", MessageUpdated{msg},
       j({R"({"type":"message_updated","message":)", msg_json, "}"})},
      {"message_deleted", MessageDeleted{2, 10},
       R"({"type":"message_deleted","channel_id":2,"message_id":10})"},
      {"typing", Typing{2, "u1"}, R"({"type":"typing","channel_id":2,"user_id":"u1"})"},
      {"channel_upserted", ChannelUpserted{{1, records::ChannelKind::voice, "v"}},
       R"({"type":"channel_upserted","channel":{"id":1,"kind":"voice","name":"v","topic":"",)"
       R"("position":0}})"},
      {"channel_deleted", ChannelDeleted{1}, R"({"type":"channel_deleted","channel_id":1})"},
  });
}

TEST(Events, MembersRolesAndServer) {
  // When a relation is gone, kind is written as null and not left out, so a reader can tell that
  // it was removed.
  check({
      {"member_upserted", MemberUpserted{kAnn},
       j({R"({"type":"member_upserted","member":)", kAnnJson, "}"})},
      {"member_removed", MemberRemoved{"u1"}, R"({"type":"member_removed","user_id":"u1"})"},
      {"server_updated", ServerUpdated{{"Den", "d", "fp"}},
       R"({"type":"server_updated","server":{"name":"Den","description":"d","fingerprint":"fp"}})"},
      {"role_upserted", RoleUpserted{{2, "M", 1, 0, 0, true}},
       R"({"type":"role_upserted","role":{"id":2,"name":"M","color":1,"position":0,"perms":0,)"
       R"("hoist":true}})"},
      {"role_deleted", RoleDeleted{2}, R"({"type":"role_deleted","role_id":2})"},
      {"relation_updated", RelationUpdated{"u2", records::RelationKind::incoming},
       R"({"type":"relation_updated","user_id":"u2","kind":"incoming"})"},
      {"relation_updated, relation gone", RelationUpdated{"u2"},
       R"({"type":"relation_updated","user_id":"u2","kind":null})"},
  });
}

TEST(Events, Invites) {
  InviteCreated minimal{"abcd", "qev://h/abcd/fp"};
  InviteCreated full{"abcd", "qev://h/abcd/fp", "s.l/x", "busy", 99, 5, 3, "den", "qev://h/den/fp"};
  // Sets uses and nothing else optional, to show that it appears without expires_at or max_uses.
  InviteCreated used = minimal;
  used.uses = 3;
  // A new invite leaves out the optional fields that are not set, uses included, whereas an entry
  // in the invites list writes "uses":0. For the list itself, short_links is written even when
  // false, but vanity and short_links_problem are left out when empty.
  check({
      {"invite_created, bare", minimal,
       R"({"type":"invite_created","code":"abcd","link":"qev://h/abcd/fp"})"},
      {"invite_created, uses alone", used,
       R"({"type":"invite_created","code":"abcd","link":"qev://h/abcd/fp","uses":3})"},
      {"invite_created, all set", full,
       R"({"type":"invite_created","code":"abcd","link":"qev://h/abcd/fp","short":"s.l/x",)"
       R"("short_problem":"busy","expires_at":99,"max_uses":5,"uses":3,"vanity":"den",)"
       R"("vanity_link":"qev://h/den/fp"})"},
      {"invites, bare", Invites{},
       R"({"type":"invites","invites":[],"short_links":false})"},
      {"invites, all set", Invites{{{"c", "u", 1}}, "den", true, "offline"},
       R"({"type":"invites","invites":[{"code":"c","created_by":"u","created_at":1,"uses":0}],)"
       R"("vanity":"den","short_links":true,"short_links_problem":"offline"})"},
  });
}

TEST(Events, VoiceAndMedia) {
  // JSON has no way to write infinity, so the last row expects null for such a volume.
  constexpr float inf = std::numeric_limits<float>::infinity();
  check({
      {"voice_ready without before", VoiceReady{4, {kPart}},
       j({R"({"type":"voice_ready","session":4,"participants":[)", kPartJson, "]}"})},
      {"voice_ready with before", VoiceReady{4, {}, records::VoiceFlags{true, false}},
       R"({"type":"voice_ready","session":4,"participants":[],)"
       R"("before":{"self_mute":true,"self_deaf":false}})"},
      {"voice_upserted", VoiceUpserted{kPart},
       j({R"({"type":"voice_upserted","participant":)", kPartJson, "}"})},
      {"voice_removed", VoiceRemoved{4, "u1", 3},
       R"({"type":"voice_removed","session":4,"user_id":"u1","channel_id":3})"},
      {"keyframe_requested", KeyframeRequested{2}, R"({"type":"keyframe_requested","track":2})"},
      {"video_feedback", VideoFeedback{2, {{4, 1, 2, 3, 4, 5, 6}}},
       R"({"type":"video_feedback","track":2,"viewers":[{"session":4,"rtt_ms":1,"queue_ms":2,)"
       R"("late_ms":3,"kbps":4,"loss_pm":5,"shed":6}]})"},
      {"e2ee_key", E2eeKey{4, 65535, {0, 1}, {}},
       R"({"type":"e2ee_key","from":4,"epoch":65535,"nonce":"AAE","ct":""})"},
      {"sound_played", SoundPlayed{4, 3, "builtin:horn", "Horn", "📯", 0.5f},
       R"({"type":"sound_played","session":4,"channel_id":3,"sound":"builtin:horn",)"
       R"("name":"Horn","emoji":"📯","volume":0.5})"},
      {"sound_played, volume not finite", SoundPlayed{4, 3, "s", "", "", inf},
       R"({"type":"sound_played","session":4,"channel_id":3,"sound":"s","name":"","emoji":"",)"
       R"("volume":null})"},
  });
}

TEST(Events, CallsAndConversations) {
  // The conversation here has a last message and its sender; in the ready event, where neither is
  // set, last_message is null and last_from is missing. moved_from appears only for a call that
  // was moved, and the group's name is written because it is not empty.
  check({
      {"dm_opened", DmOpened{{4, "u2", 8, "u2"}},
       R"({"type":"dm_opened","dm":{"id":4,"with":"u2","last_message":8,"last_from":"u2"}})"},
      {"ringing", Ringing{3, "u1", true},
       R"({"type":"ringing","channel_id":3,"from":"u1","video":true})"},
      {"ringing, moved", Ringing{3, "u1", false, 6},
       R"({"type":"ringing","channel_id":3,"from":"u1","video":false,"moved_from":6})"},
      {"voice_invite", VoiceInvite{3, "u1"}, R"({"type":"voice_invite","channel_id":3,"from":"u1"})"},
      {"call_declined", CallDeclined{3, "u2"},
       R"({"type":"call_declined","channel_id":3,"by":"u2"})"},
      {"move_to", MoveTo{3, "u2"}, R"({"type":"move_to","channel_id":3,"by":"u2"})"},
      {"group_upserted", GroupUpserted{{5, {"a"}, "G", "a"}},
       R"({"type":"group_upserted","group":{"id":5,"members":["a"],"name":"G","owner":"a",)"
       R"("last_message":null}})"},
      {"group_removed", GroupRemoved{5}, R"({"type":"group_removed","channel_id":5})"},
      {"handshake", Handshake{"u1", "blob"}, R"({"type":"handshake","from":"u1","data":"blob"})"},
  });
}

TEST(Events, EncryptionKeys) {
  // keyless is left out when empty, while more is written even when false. In key_shares the nonce
  // and ct are already text and pass through unchanged: "N" stays "N", unlike the e2ee_key event,
  // whose byte fields are encoded.
  check({
      {"readers, all keyed", Readers{2, {kKey}, {}, false},
       j({R"({"type":"readers","channel_id":2,"readers":[)", kKeyJson, R"(],"more":false})"})},
      {"readers, some keyless", Readers{2, {}, {"u3"}, true},
       R"({"type":"readers","channel_id":2,"readers":[],"keyless":["u3"],"more":true})"},
      {"key_shares", KeyShares{2, {{{"O", "I"}, kKey, "N", "C"}}},
       j({R"({"type":"key_shares","channel_id":2,"shares":[{"key":{"owner":"O","id":"I"},)",
          R"("from":)", kKeyJson, R"(,"nonce":"N","ct":"C"}]})"})},
      {"keys_wanted", KeysWanted{2, kKey, {{"O", "I"}}},
       j({R"({"type":"keys_wanted","channel_id":2,"by":)", kKeyJson,
          R"(,"keys":[{"owner":"O","id":"I"}]})"})},
  });
}

TEST(Events, TagsFollowTheCatalogueOrder) {
  // 49 alternatives have the indexes 0 to 48, with unknown as the last. Adding an event changes
  // the count and shifts the ones behind it, so these numbers must be updated together.
  // in_place_index builds a default event at that position, which is enough for tag_of.
  EXPECT_EQ(alternative_count<Event>, 49u);
  EXPECT_EQ(tag_of(Event(std::in_place_index<0>)), "poker");
  EXPECT_EQ(tag_of(Event(std::in_place_index<3>)), "ok");
  EXPECT_EQ(tag_of(Event(std::in_place_index<11>)), "error");
  EXPECT_EQ(tag_of(Event(std::in_place_index<48>)), "unknown");
}

}  // namespace
}  // namespace qev::events
