/*
 * Pins the exact JSON text written for the records, including member order, number format and
 * which members are left out. Each test builds records by positional initialization, converts them
 * with to_json and hands the texts to check, which compares them as strings. Most records appear
 * once bare and once filled, so the two texts together show which members are optional on the
 * wire. Reordering the fields of a struct therefore affects both the initializers here and what
 * they mean.
 */
#include "proto/records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "proto/sealed.hpp"

namespace qev::records {
namespace {

using json::to_json;

struct Golden {
  const char* what;
  std::string written;
  const char* expected;
};

// The list lives until the call returns, and so do temporaries made in its rows. Rows that pass
// c_str() of a temporary string depend on this; keeping such rows in a named array first would
// leave expected dangling.
void check(std::initializer_list<Golden> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.written, c.expected);
  }
}

sealed::Sealed a_sealed() { return {{"OWNER", "KEYID"}, "NONCE", "CT", "SIG"}; }

TEST(Records, UnitEnumsWriteTheirNames) {
  // The values are wrapped in a vector so that one text covers a whole enum. The trailing
  // underscore of friend_ and new_ exists because the bare words are C++ keywords, and it must not
  // reach the JSON.
  check({
      {"MemberRole", to_json(std::vector{MemberRole::member, MemberRole::admin, MemberRole::owner}),
       R"(["member","admin","owner"])"},
      {"ChannelKind", to_json(std::vector{ChannelKind::text, ChannelKind::voice}),
       R"(["text","voice"])"},
      {"TrackKind",
       to_json(std::vector{TrackKind::mic, TrackKind::camera, TrackKind::screen,
                           TrackKind::screen_audio}),
       R"(["mic","camera","screen","screen_audio"])"},
      {"RelationKind",
       to_json(std::vector{RelationKind::friend_, RelationKind::incoming, RelationKind::outgoing,
                           RelationKind::blocked}),
       R"(["friend","incoming","outgoing","blocked"])"},
      {"BugStatus",
       to_json(std::vector{BugStatus::new_, BugStatus::approved, BugStatus::rejected,
                           BugStatus::fixed}),
       R"(["new","approved","rejected","fixed"])"},
      {"ReportKind", to_json(std::vector{ReportKind::bug, ReportKind::idea}), R"(["bug","idea"])"},
      {"SubmissionStatus",
       to_json(std::vector{SubmissionStatus::new_, SubmissionStatus::approved,
                           SubmissionStatus::rejected, SubmissionStatus::listed}),
       R"(["new","approved","rejected","listed"])"},
  });
}

TEST(Records, MembersChannelsAndRoles) {
  // The order is user, name, role, online, join time, then the optional members: roles, avatar,
  // idle, bot and dnd.
  MemberInfo full{"u1", "Ann", MemberRole::owner, true, 5, {1, 2}, "av", true, true, true};
  ChannelInfo chan{7, ChannelKind::voice, "Lounge", "chat", -1, 9, "u1", true, {3}, true, {4, 5}};
  // Empty lists, an empty avatar and false flags after joined_at are left out, yet online is
  // written even when false. A channel likewise keeps an empty topic and position 0 but drops
  // last_message when there is none. The perms row uses the top bit, 9223372036854775808, which is
  // past the signed 64-bit range and so must be written as unsigned.
  check({
      {"MemberInfo, nothing optional",
       to_json(MemberInfo{"u1", "Ann", MemberRole::member, false, 5}),
       R"({"user_id":"u1","name":"Ann","role":"member","online":false,"joined_at":5})"},
      {"MemberInfo, all set", to_json(full),
       R"({"user_id":"u1","name":"Ann","role":"owner","online":true,"joined_at":5,)"
       R"("roles":[1,2],"avatar":"av","idle":true,"bot":true,"dnd":true})"},
      {"ChannelInfo, no messages", to_json(ChannelInfo{1, ChannelKind::text, "general"}),
       R"({"id":1,"kind":"text","name":"general","topic":"","position":0})"},
      {"ChannelInfo, all set", to_json(chan),
       R"({"id":7,"kind":"voice","name":"Lounge","topic":"chat","position":-1,)"
       R"("last_message":9,"last_from":"u1","private":true,"view_roles":[3],)"
       R"("read_only":true,"post_roles":[4,5]})"},
      {"RoleInfo", to_json(RoleInfo{3, "Mods", 0xFF8800, 2, 1ull << 63, true}),
       R"({"id":3,"name":"Mods","color":16746496,"position":2,)"
       R"("perms":9223372036854775808,"hoist":true})"},
  });
}

TEST(Records, MessagesAndTheirParts) {
  // The reply target is 0 on purpose: a set optional is written even when its value is zero, and
  // the plain message below shows that an unset one is omitted.
  MessageInfo full{1, 2, "u1", "line\n\"q\"", 100, 150, 0,
                   {{"👍", {"u1", "u2"}}}, {{"f1", "a.png", "image/png", 10, 640, 480}},
                   a_sealed()};
  // An empty content and an empty user list in a reaction are still written, whereas a message
  // without reactions or attachments has no such members. The quotes and the newline in the
  // content come out escaped.
  check({
      {"MessageInfo, plain", to_json(MessageInfo{1, 2, "u1", "", 100}),
       R"({"id":1,"channel_id":2,"author":"u1","content":"","created_at":100})"},
      {"MessageInfo, all set", to_json(full),
       R"({"id":1,"channel_id":2,"author":"u1","content":"line\n\"q\"","created_at":100,)"
       R"("edited_at":150,"reply_to":0,"reactions":[{"emoji":"👍","users":["u1","u2"]}],)"
       R"("attachments":[{"id":"f1","name":"a.png","mime":"image/png","size":10,)"
       R"("width":640,"height":480}],"sealed":{"key":{"owner":"OWNER","id":"KEYID"},)"
       R"("nonce":"NONCE","ct":"CT","sig":"SIG"}})"},
      {"Reaction without users", to_json(Reaction{"x", {}}), R"({"emoji":"x","users":[]})"},
  });
}

TEST(Records, Conversations) {
  // Unlike a channel, a conversation without messages writes last_message as null, so the member
  // is present either way, while last_from is omitted. A group's empty name is omitted, but its
  // empty member list is written as [].
  check({
      {"DmSummary without messages", to_json(DmSummary{4, "u2"}),
       R"({"id":4,"with":"u2","last_message":null})"},
      {"DmSummary with a message", to_json(DmSummary{4, "u2", 8, "u1"}),
       R"({"id":4,"with":"u2","last_message":8,"last_from":"u1"})"},
      {"GroupInfo unnamed, no messages", to_json(GroupInfo{5, {"a", "b"}, "", "a"}),
       R"({"id":5,"members":["a","b"],"owner":"a","last_message":null})"},
      {"GroupInfo named", to_json(GroupInfo{5, {}, "Crew", "a", 9, "b"}),
       R"({"id":5,"members":[],"name":"Crew","owner":"a","last_message":9,"last_from":"b"})"},
      {"Relation", to_json(Relation{"u3", RelationKind::blocked}),
       R"({"user_id":"u3","kind":"blocked"})"},
  });
}

TEST(Records, Invites) {
  // A use count of 0 is written, but a missing maximum, expiry or short form is omitted, so a
  // reader can tell an unlimited invite from one with a limit.
  check({
      {"InviteInfo without limits", to_json(InviteInfo{"abcd", "u1", 10}),
       R"({"code":"abcd","created_by":"u1","created_at":10,"uses":0})"},
      {"InviteInfo, all set", to_json(InviteInfo{"abcd", "u1", 10, 2, 5, 99, "q.ev/x", true}),
       R"({"code":"abcd","created_by":"u1","created_at":10,"uses":2,"max_uses":5,)"
       R"("expires_at":99,"short":"q.ev/x","bot":true})"},
      {"InviteCreated, code only", to_json(InviteCreated{"abcd"}), R"({"code":"abcd"})"},
      {"InviteCreated, all set", to_json(InviteCreated{"abcd", 99, "u1"}),
       R"({"code":"abcd","expires_at":99,"inviter":"u1"})"},
  });
}

TEST(Records, ServerAndExpressions) {
  // Each list holds one entry, which is enough to fix the nested member order as well as the outer
  // one.
  ServerInfo full{"Den", "d", "fp", "ic", {{"e1", "wave", true, "u1"}},
                  {{"s1", "boom", "💥", 0.5f, "u1", 1200}}, {{"g1", "cat", 320, 200, "u2"}},
                  true, 3, true, 4, 5, "gk", "kk", 11, 15};
  constexpr float inf = std::numeric_limits<float>::infinity();
  // In the bare record even the empty lists, zero counts and false flags are gone, leaving three
  // members. A whole-number float keeps its fraction, 1.0 and not 1. JSON has no infinity, so a
  // volume that is not finite is written as null, which a float member refuses when read back.
  check({
      {"ServerInfo, bare", to_json(ServerInfo{"Den", "", "fp"}),
       R"({"name":"Den","description":"","fingerprint":"fp"})"},
      {"ServerInfo, all set", to_json(full),
       R"({"name":"Den","description":"d","fingerprint":"fp","icon":"ic",)"
       R"("emojis":[{"id":"e1","name":"wave","animated":true,"by":"u1"}],)"
       R"("sounds":[{"id":"s1","name":"boom","emoji":"💥","volume":0.5,"by":"u1","length_ms":1200}],)"
       R"("gifs":[{"id":"g1","name":"cat","width":320,"height":200,"by":"u2"}],)"
       R"("bug_reports":true,"new_bug_reports":3,"plugin_submissions":true,)"
       R"("new_plugin_submissions":4,"new_skin_submissions":5,"giphy_key":"gk",)"
       R"("klipy_key":"kk","afk_channel":11,"afk_minutes":15})"},
      {"SoundInfo volume 1", to_json(SoundInfo{"s", "n", "", 1.0f, "u", 20}),
       R"({"id":"s","name":"n","emoji":"","volume":1.0,"by":"u","length_ms":20})"},
      {"SoundInfo volume not finite", to_json(SoundInfo{"s", "n", "", inf, "u", 20}),
       R"({"id":"s","name":"n","emoji":"","volume":null,"by":"u","length_ms":20})"},
  });
}

TEST(Records, Voice) {
  VoiceParticipant bare{9, "u1", 3};
  VoiceParticipant full{9, "u1", 3, true, true, true, true,
                        {{1, TrackKind::screen, 1920, 1080, 30, {4, 5}}}, "PUB", "SIG"};
  // The participant's own mute and deafen flags are written when false, but those set by the
  // server appear only when true. Empty tracks and empty key texts stay in the output, while a
  // track without viewers drops that list.
  check({
      {"VoiceParticipant without key or tracks", to_json(bare),
       R"({"session":9,"user_id":"u1","channel_id":3,"self_mute":false,"self_deaf":false,)"
       R"("tracks":[],"e2ee_pub":"","e2ee_sig":""})"},
      {"VoiceParticipant, all set", to_json(full),
       R"({"session":9,"user_id":"u1","channel_id":3,"self_mute":true,"self_deaf":true,)"
       R"("server_mute":true,"server_deaf":true,"tracks":[{"id":1,"kind":"screen",)"
       R"("width":1920,"height":1080,"fps":30,"viewers":[4,5]}],"e2ee_pub":"PUB","e2ee_sig":"SIG"})"},
      {"TrackInfo without viewers", to_json(TrackInfo{255, TrackKind::mic}),
       R"({"id":255,"kind":"mic","width":0,"height":0,"fps":0})"},
      {"VoiceFlags", to_json(VoiceFlags{true, false}), R"({"self_mute":true,"self_deaf":false})"},
      {"VideoFeedback", to_json(VideoFeedback{1, 2, 3, 4, 5, 6, 7}),
       R"({"session":1,"rtt_ms":2,"queue_ms":3,"late_ms":4,"kbps":5,"loss_pm":6,"shed":7})"},
  });
}

TEST(Records, InboxesAndVouches) {
  SubmissionSummary sub{1, 2, SubmissionStatus::listed, "Neon", "skin", "1.0", "s", "A", "c",
                        "0.9", 3, 4096};
  // Starting from a copy keeps the shared members identical, so both expected texts can begin with
  // the same head and differ just in the four members set below.
  SubmissionSummary sub_update = sub;
  sub_update.author_id = "AID";
  sub_update.update_of = 17;
  sub_update.changes = "ch";
  sub_update.note = "ok";
  // The closing brace is left off so that the new submission can add it alone and the update can
  // add its extra members first.
  const char* sub_head =
      R"({"id":1,"created_at":2,"status":"listed","name":"Neon","kind":"skin","version":"1.0",)"
      R"("summary":"s","author":"A","contact":"c","app_version":"0.9","files":3,"size":4096)";
  // The signature bytes 0xFB 0xFF split into the six-bit groups 62, 63 and 60, written as -, _ and
  // 8 in the URL-safe alphabet, with no padding. A report's kind is omitted for a bug, the
  // default, and written for an idea. An entry's asked value is omitted unless it is set.
  check({
      {"Vouch, signature as base64url", to_json(Vouch{"a", "b", {0xFB, 0xFF}}),
       R"({"by":"a","for":"b","sig":"-_8"})"},
      {"Vouch, empty signature", to_json(Vouch{"a", "b", {}}), R"({"by":"a","for":"b","sig":""})"},
      {"BugReport of a bug", to_json(BugReport{"t", "b", "1.2", "linux", "log"}),
       R"({"title":"t","body":"b","app_version":"1.2","os":"linux","log":"log"})"},
      {"BugReport of an idea", to_json(BugReport{"t", "", "", "", "", ReportKind::idea}),
       R"({"title":"t","body":"","app_version":"","os":"","log":"","kind":"idea"})"},
      {"BugEntry never asked", to_json(BugEntry{1, 2, BugStatus::fixed, {"t"}}),
       R"({"id":1,"created_at":2,"status":"fixed","report":{"title":"t","body":"",)"
       R"("app_version":"","os":"","log":""}})"},
      {"BugEntry asked", to_json(BugEntry{1, 2, BugStatus::new_, {}, 4}),
       R"({"id":1,"created_at":2,"status":"new","report":{"title":"","body":"",)"
       R"("app_version":"","os":"","log":""},"asked":4})"},
      {"SubmissionSummary, new", to_json(sub), (std::string(sub_head) + "}").c_str()},
      {"SubmissionSummary, update", to_json(sub_update),
       (std::string(sub_head) + R"(,"author_id":"AID","update_of":17,"changes":"ch","note":"ok"})")
           .c_str()},
      {"SourceFile", to_json(SourceFile{"a/b.lua", "AAEC"}), R"({"path":"a/b.lua","data":"AAEC"})"},
      {"FileDigest", to_json(FileDigest{"a", 3, "ba78"}), R"({"path":"a","size":3,"sha256":"ba78"})"},
  });
}

TEST(Records, EncryptionRecords) {
  sealed::MessageKey mk{"U", "K", "S"};
  // The sender inside a key share is written as a nested object with its user, key and signature,
  // not shortened to a reference such as the one under "key".
  check({
      {"KeyRef", to_json(sealed::KeyRef{"O", "I"}), R"({"owner":"O","id":"I"})"},
      {"Sealed", to_json(a_sealed()),
       R"({"key":{"owner":"OWNER","id":"KEYID"},"nonce":"NONCE","ct":"CT","sig":"SIG"})"},
      {"MessageKey", to_json(mk), R"({"user":"U","key":"K","sig":"S"})"},
      {"KeyShare carries the full message key",
       to_json(sealed::KeyShare{{"O", "I"}, mk, "N", "C"}),
       R"({"key":{"owner":"O","id":"I"},"from":{"user":"U","key":"K","sig":"S"},)"
       R"("nonce":"N","ct":"C"})"},
  });
}

}  // namespace
}  // namespace qev::records
