// A field that is left out "when none" is left out only when it holds
// nothing: a present 0, empty text or all-false record is still written.
// A field left out "when 0" or "when empty" is written for any other value,
// negative numbers included.
#include <gtest/gtest.h>

#include <string>

#include "proto/events.hpp"
#include "proto/records.hpp"

namespace qev {
namespace {

using json::to_json;

struct Case {
  const char* what;
  // Filled while the case list is being built, so all the writing is done before check compares
  // anything. The comparison is of the exact text, which makes key order part of what is tested.
  std::string written;
  const char* expected;
};

void check(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.written, c.expected);
  }
}

// Taking an events::Event turns each concrete event into the general type before it is written, so
// the expected texts begin with the "type" key.
std::string event(const events::Event& e) { return to_json(e); }

// Two kinds of zero meet here. In invite_created, max_uses and expires_at are optionals holding 0
// and are written, while uses is a plain count and is left out at 0. In submission_file, offset is
// likewise dropped at 0, though size stays. Fields such as session and short_links are written
// even at 0 or false.
TEST(WriterPresence, OptionalsHoldingZeroOrEmptyAreWrittenInEvents) {
  check({
      {"invite_created with max_uses 0, expires_at 0 and empty texts",
       event(events::InviteCreated{.code = "c",
                                   .link = "l",
                                   .short_ = "",
                                   .short_problem = "",
                                   .expires_at = 0,
                                   .max_uses = 0,
                                   .uses = 0,
                                   .vanity = "",
                                   .vanity_link = ""}),
       R"({"type":"invite_created","code":"c","link":"l","short":"","short_problem":"",)"
       R"("expires_at":0,"max_uses":0,"vanity":"","vanity_link":""})"},
      {"invites with an empty vanity and problem",
       event(events::Invites{.invites = {}, .vanity = "", .short_links = false, .short_links_problem = ""}),
       R"({"type":"invites","invites":[],"vanity":"","short_links":false,"short_links_problem":""})"},
      {"voice_ready with before holding two false flags",
       event(events::VoiceReady{.session = 0, .participants = {}, .before = records::VoiceFlags{}}),
       R"({"type":"voice_ready","session":0,"participants":[],"before":{"self_mute":false,"self_deaf":false}})"},
      {"ringing moved from channel 0",
       event(events::Ringing{.channel_id = 3, .from = "u", .video = true, .moved_from = 0}),
       R"({"type":"ringing","channel_id":3,"from":"u","video":true,"moved_from":0})"},
      {"submission_file at offset 0 of a 7-byte file",
       event(events::SubmissionFile{.id = -1, .path = "p", .data = "", .offset = 0, .size = 7}),
       R"({"type":"submission_file","id":-1,"path":"p","data":"","size":7})"},
  });
}

TEST(WriterPresence, OptionalsHoldingZeroOrEmptyAreWrittenInRecords) {
  // Each record sets a few identifying fields and gives its optionals a present 0 or empty text.
  // The rest keep their defaults, which is where "role":"member" and "kind":"text" in the expected
  // texts come from. Unlike the invite_created event, InviteInfo writes its uses even at 0.
  records::MemberInfo member{.user_id = "u", .avatar = ""};
  records::ChannelInfo channel{.id = 1, .last_message = 0, .last_from = ""};
  records::MessageInfo message{.id = 1, .channel_id = 2, .edited_at = 0, .reply_to = 0};
  records::DmSummary dm{.id = 1, .with = "w", .last_message = 0, .last_from = ""};
  records::GroupInfo group{.id = 1, .owner = "o", .last_message = 0, .last_from = ""};
  records::InviteInfo invite{.code = "c", .max_uses = 0, .expires_at = 0, .short_ = ""};
  records::InviteCreated listed{.code = "c", .expires_at = 0, .inviter = ""};
  records::ServerInfo server{.icon = "", .afk_channel = 0};
  check({
      {"MemberInfo with an empty avatar id", to_json(member),
       R"({"user_id":"u","name":"","role":"member","online":false,"joined_at":0,"avatar":""})"},
      {"ChannelInfo whose newest message is 0", to_json(channel),
       R"({"id":1,"kind":"text","name":"","topic":"","position":0,"last_message":0,"last_from":""})"},
      {"MessageInfo edited at 0 in reply to 0", to_json(message),
       R"({"id":1,"channel_id":2,"author":"","content":"","created_at":0,"edited_at":0,"reply_to":0})"},
      {"DmSummary whose newest message is 0", to_json(dm),
       R"({"id":1,"with":"w","last_message":0,"last_from":""})"},
      {"GroupInfo whose newest message is 0", to_json(group),
       R"({"id":1,"members":[],"owner":"o","last_message":0,"last_from":""})"},
      {"InviteInfo limited to 0 uses, expiring at 0", to_json(invite),
       R"({"code":"c","created_by":"","created_at":0,"uses":0,"max_uses":0,"expires_at":0,"short":""})"},
      {"listed invite expiring at 0 with an empty inviter", to_json(listed),
       R"({"code":"c","expires_at":0,"inviter":""})"},
      {"ServerInfo with an empty icon and AFK channel 0", to_json(server),
       R"({"name":"","description":"","fingerprint":"","icon":"","afk_channel":0})"},
  });
}

// A test for "greater than 0" in place of "not 0" would drop update_of here, since it is -5.
TEST(WriterPresence, FieldsLeftOutWhenZeroAreWrittenWhenNegative) {
  records::SubmissionSummary update{.id = -3, .created_at = -4, .update_of = -5};
  const std::string text = to_json(update);
  // Only the start and the end of the text are pinned, so the status value and whatever follows it
  // up to size can change without breaking this test. The full text is printed on failure.
  EXPECT_TRUE(text.starts_with(R"({"id":-3,"created_at":-4,"status":)")) << text;
  // Comparing from size to the end also proves that update_of comes last and directly after it. If
  // size were not written, find would return npos and substr would throw, which still fails the
  // test.
  EXPECT_EQ(text.substr(text.find(R"(,"size")")), R"(,"size":0,"update_of":-5})");
}

}  // namespace
}  // namespace qev
