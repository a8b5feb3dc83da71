// The request catalogues against the wire: every tag, in declaration order,
// selects its variant at its index; the variant's name and field count show
// in its length error; anything else is Unknown (Request) or refused
// (FileRequest).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <string_view>

#include "proto/json/tags.hpp"
#include "proto/requests/file_request.hpp"
#include "request_cases.hpp"

namespace qev::requests {
namespace {

// One variant of a catalogue: its tag, the number of fields named by its
// length error (0: no such error, the tag alone reads), and the smallest
// array body that reads, written after the tag.
struct Entry {
  // The text sent on the wire. The tests that walk the tables also derive the variant's name from
  // it through camel_case, so a row needs no separate name.
  std::string_view tag;
  // Optional fields count too: login has 7 here although four values are enough to read it. A
  // variant whose fields can all be left out, such as create_invite, has 0, because its bare tag
  // reads and gives no length error to compare.
  std::size_t fields;
  // Pasted straight after the tag's closing quote, so it brings its own leading comma unless it is
  // empty: the row for kick makes ["kick","u"], the row for voice_leave makes ["voice_leave"].
  std::string_view rest;
};

// Request, in declaration order (the index is the position).
constexpr Entry kRequests[] = {
    {"login", 7, R"(,1,"u","","n")"},
    {"send_message", 6, R"(,1,"")"},
    {"edit_message", 3, ",1"},
    {"delete_message", 1, ",1"},
    {"react", 3, R"(,1,"e",true)"},
    {"fetch_history", 3, ",1,null,50"},
    {"typing", 1, ",1"},
    {"set_idle", 1, ",true"},
    {"set_dnd", 1, ",false"},
    {"create_channel", 4, R"(,"c","text")"},
    {"update_channel", 3, ",1"},
    {"delete_channel", 1, ",1"},
    {"move_channel", 2, ",1"},
    {"set_channel_access", 5, ",1,true,[],false"},
    {"create_invite", 0, ""},
    {"list_invites", 0, ""},
    {"revoke_invite", 1, R"(,"c")"},
    {"set_vanity", 0, ""},
    {"set_short_links", 1, ",true"},
    {"create_bot_invite", 0, ""},
    {"set_role", 2, R"(,"u","admin")"},
    {"kick", 1, R"(,"u")"},
    {"ban", 1, R"(,"u")"},
    {"update_profile", 1, R"(,"n")"},
    {"update_server", 0, ""},
    {"voice_join", 5, R"(,1,"p","s",false,false)"},
    {"voice_leave", 0, ""},
    {"voice_state", 2, ",false,true"},
    {"publish", 1, R"(,[1,"mic"])"},
    {"unpublish", 1, ",1"},
    {"subscribe", 2, ",1,2"},
    {"unsubscribe", 2, ",1,2"},
    {"request_keyframe", 2, ",1,2"},
    {"e2ee_keys", 2, ",1,[]"},
    {"ping", 1, ",1"},
    {"create_role", 4, R"(,"r",0,0)"},
    {"update_role", 6, ",1"},
    {"delete_role", 1, ",1"},
    {"set_member_roles", 2, R"(,"u",[])"},
    {"set_avatar", 0, ""},
    {"add_emoji", 3, R"(,"n","f")"},
    {"add_gif", 2, R"(,"n","f")"},
    {"remove_gif", 1, R"(,"g")"},
    {"rename_gif", 2, R"(,"g","n")"},
    {"remove_emoji", 1, R"(,"e")"},
    {"rename_emoji", 2, R"(,"e","n")"},
    {"add_sound", 4, R"(,"f","n")"},
    {"edit_sound", 4, R"(,"s")"},
    {"remove_sound", 1, R"(,"s")"},
    {"play_sound", 4, R"(,"s")"},
    {"poker", 1, R"(,["lobby"])"},
    {"friend_request", 1, R"(,"u")"},
    {"friend_accept", 1, R"(,"u")"},
    {"friend_remove", 1, R"(,"u")"},
    {"block", 1, R"(,"u")"},
    {"unblock", 1, R"(,"u")"},
    {"set_server_icon", 0, ""},
    {"set_giphy_key", 1, R"(,"k")"},
    {"set_klipy_key", 1, R"(,"k")"},
    {"report_bug", 1, ",{}"},
    {"list_bugs", 0, ""},
    {"set_bug_status", 2, R"(,1,"fixed")"},
    {"set_bug_reports", 1, ",true"},
    {"set_afk", 2, ",null,5"},
    {"submit_plugin", 1, ",[]"},
    {"list_plugin_submissions", 0, ""},
    {"get_plugin_submission", 1, ",1"},
    {"set_plugin_submission_status", 3, R"(,1,"listed")"},
    {"submission_part", 1, ",[]"},
    {"my_submissions", 2, R"(,"a","s")"},
    {"get_submission_file", 4, R"(,1,"p")"},
    {"set_plugin_submissions", 1, ",false"},
    {"open_dm", 1, R"(,"u")"},
    {"server_mute", 2, R"(,"u",true)"},
    {"server_deafen", 2, R"(,"u",true)"},
    {"move_member", 2, R"(,"u",1)"},
    {"ring", 3, ",1"},
    {"invite_to_voice", 2, R"(,"u",1)"},
    {"decline_call", 1, ",1"},
    {"create_group", 1, ",[]"},
    {"add_to_group", 2, ",1,[]"},
    {"leave_group", 1, ",1"},
    {"rename_group", 2, R"(,1,"n")"},
    {"handshake", 2, R"(,"u","d")"},
    {"set_vouches", 1, ",[]"},
    {"get_vouches", 1, ",[]"},
    {"get_vouches_for_me", 0, ""},
    {"publish_message_key", 1, R"(,["u","k","s"])"},
    {"channel_readers", 2, ",1"},
    {"share_keys", 2, ",1,[]"},
    {"get_keys", 2, ",1,[]"},
};

// Each of these variants has a required field, so no row holds 0 and the test that walks this
// table can expect a length error from every tag without branching.
constexpr Entry kFileRequests[] = {
    {"get", 1, R"(,"f")"},
    {"put", 4, R"(,"avatar","a.png","image/png",2048)"},
    {"backup", 1, R"(,"database")"},
};

// "set_bug_status" → "SetBugStatus".
std::string camel_case(std::string_view tag) {
  std::string out;
  // Starts true so that the first letter is raised without an underscore before it.
  bool upper = true;
  for (char c : tag) {
    // The underscore itself is dropped; it just marks the next character for raising.
    if (c == '_') {
      upper = true;
      continue;
    }
    // std::toupper is undefined for negative values other than EOF, and plain char may be signed,
    // hence the cast to unsigned char first. Digits pass through unchanged, so e2ee_keys becomes
    // E2eeKeys.
    out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper = false;
  }
  return out;
}

std::string length_error(std::string_view family, std::string_view tag, std::size_t fields) {
  // The length is fixed at 0 because callers send an array holding the tag alone. For kick with 1
  // field the result ends in "Request::Kick with 1 element"; set_role with 2 ends in "elements".
  // No position is added, so it must be compared with a text that has none.
  return "invalid length 0, expected struct variant " + std::string(family) + "::" + camel_case(tag) +
         " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

TEST(RequestCatalogue, EveryTagSelectsItsVariantAtItsIndex) {
  constexpr std::size_t n = std::size(kRequests);
  // An assertion rather than an expectation, because the loop indexes names with the table's
  // length. It also makes a tag that is added to Request without a row here fail at once.
  ASSERT_EQ(n, json::VariantTags<Request>::names.size());
  for (std::size_t k = 0; k < n; ++k) {
    const Entry& e = kRequests[k];
    SCOPED_TRACE(e.tag);
    EXPECT_EQ(json::VariantTags<Request>::names[k], e.tag);

    // The array form is used because a row's values then need no field names.
    auto f = testing::read_request("[\"" + std::string(e.tag) + "\"" + std::string(e.rest) + "]");
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(f->req.index(), k);

    // The object form with nothing but the tag shows whether the variant has a required field,
    // which must agree with whether the row's count is 0.
    auto alone = testing::read_request("{\"op\":\"" + std::string(e.tag) + "\"}");
    if (e.fields == 0) {
      ASSERT_TRUE(alone.ok()) << alone.error().text();
      EXPECT_EQ(alone->req.index(), k);
    } else {
      ASSERT_FALSE(alone.ok());
      // The array form is read again because the length error belongs to it; an object lacking a
      // field reports a missing field instead. The message member is compared, not text(), since
      // text() appends the line and column.
      EXPECT_EQ(testing::read_request("[\"" + std::string(e.tag) + "\"]").error().message,
                length_error("Request", e.tag, e.fields));
    }
  }
}

TEST(RequestCatalogue, EveryOtherTextIsUnknownAndNumbersAreNoTags) {
  // The table above has 91 rows, at indexes 0 to 90, so the catch-all sits directly after the last
  // real tag. Adding a request moves it, and this number must move too.
  static_assert(index_of<Request, Unknown> == 91);
  // Matching is exact: a capital letter, a trailing space or the empty text falls through to the
  // catch-all, and so do its own name and a tag of the nested poker messages. Other members of the
  // object are ignored, so the text given for "t" does no harm.
  for (std::string_view req : {R"({"op":"unknown"})", R"({"op":""})", R"({"op":"Ping","t":"x"})",
                               R"(["get_keys "])", R"({"op":"lobby"})", R"({"op":"Login","proto":1})"}) {
    SCOPED_TRACE(req);
    auto f = testing::read_request(req);
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(f->req.index(), 91u);
  }
  // 34 is the position of ping in the table, so a reader that took tags by index would accept
  // this. The frame must be refused rather than read as Ping or as Unknown.
  auto by_index = read_client_frame(R"({"id":7,"req":{"op":34}})");
  ASSERT_FALSE(by_index.ok());
  EXPECT_EQ(by_index.error().message, "invalid type: integer `34`, expected variant identifier");
}

// A field a client may leave out takes the value the protocol gives it, not
// whatever the struct happens to say: each is checked against its literal
// value here, so that a wrong initialiser shows (a channel created without
// "private" is public).
TEST(RequestCatalogue, FieldsLeftOutTakeTheProtocolsValues) {
  struct Case {
    std::string_view req;
    // Each predicate picks out its own variant, so cases for different request types can share one
    // table.
    std::function<bool(const Request&)> holds;
  };
  // Each body gives the required fields and leaves out the rest. The object form is needed here,
  // since an array can drop values from its end but not from its middle.
  const Case cases[] = {
      {R"({"op":"login","proto":1,"user_id":"u","sig":"","name":"n"})",
       [](const Request& r) {
         // Absence shows in three ways: an optional without a value, an empty string and an empty
         // list.
         const auto& l = get<Login>(r);
         return !l.invite && l.client == "" && l.caps.empty();
       }},
      {R"({"op":"send_message","channel_id":1,"content":"c"})",
       [](const Request& r) {
         const auto& m = get<SendMessage>(r);
         return !m.reply_to && m.nonce == "" && m.attachments.empty() && !m.sealed;
       }},
      {R"({"op":"create_channel","name":"c","kind":"voice"})",
       [](const Request& r) {
         const auto& c = get<CreateChannel>(r);
         return c.private_ == false && c.view_roles.empty();
       }},
      {R"({"op":"set_channel_access","channel_id":1,"private":true,"read_only":true})",
       [](const Request& r) {
         // In the array form view_roles stands before the required read_only, so there it has to
         // be written out, as the [] in this request's row of the table shows.
         const auto& a = get<SetChannelAccess>(r);
         return a.view_roles.empty() && a.post_roles.empty();
       }},
      {R"({"op":"create_invite"})",
       [](const Request& r) {
         // The two limits are optionals, so a limit left out stays distinct from a limit of 0.
         const auto& i = get<CreateInvite>(r);
         return !i.max_uses && !i.expires_secs && i.reuse == false;
       }},
      {R"({"op":"create_role","name":"r","color":1,"perms":2})",
       [](const Request& r) { return get<CreateRole>(r).hoist == false; }},
      {R"({"op":"update_role","role_id":1})", [](const Request& r) { return get<UpdateRole>(r).shift == 0; }},
      {R"({"op":"ring","channel_id":1})",
       [](const Request& r) { return get<Ring>(r).video == false && !get<Ring>(r).moved_from; }},
      {R"({"op":"add_emoji","name":"e","file_id":"f"})",
       [](const Request& r) { return get<AddEmoji>(r).animated == false; }},
      {R"({"op":"add_sound","file_id":"f","name":"s"})",
       [](const Request& r) { return get<AddSound>(r).emoji == "" && get<AddSound>(r).volume == 1.0f; }},
      {R"({"op":"play_sound","sound":"f"})",
       [](const Request& r) {
         const auto& p = get<PlaySound>(r);
         // Volume falls back to 1, not to the zero a plain float would get. The exact comparison
         // is sound because 1.0f has an exact binary value.
         return p.name == "" && p.emoji == "" && p.volume == 1.0f;
       }},
      {R"({"op":"publish","track":{"id":2,"kind":"camera"}})",
       [](const Request& r) {
         const auto& t = get<Publish>(r).track;
         return t.width == 0 && t.height == 0 && t.fps == 0 && t.viewers.empty();
       }},
      {R"({"op":"report_bug","report":{}})",
       [](const Request& r) {
         const auto& b = get<ReportBug>(r).report;
         // An empty report object is accepted, so all of its texts must come out empty and its
         // kind must come out as bug.
         return b.title == "" && b.body == "" && b.app_version == "" && b.os == "" && b.log == "" &&
                b.kind == records::ReportKind::bug;
       }},
      {R"({"op":"set_plugin_submission_status","id":1,"status":"listed"})",
       [](const Request& r) { return get<SetPluginSubmissionStatus>(r).note == ""; }},
      {R"({"op":"get_submission_file","id":1,"path":"p"})",
       [](const Request& r) { return get<GetSubmissionFile>(r).offset == 0 && get<GetSubmissionFile>(r).len == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req);
    auto f = testing::read_request(c.req);
    // Stops before the predicate, which needs a request that was read.
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_TRUE(c.holds(f->req));
  }
}

TEST(FileRequestCatalogue, EveryTagSelectsItsVariantAtItsIndex) {
  for (std::size_t k = 0; k < std::size(kFileRequests); ++k) {
    const Entry& e = kFileRequests[k];
    SCOPED_TRACE(e.tag);
    EXPECT_EQ(json::VariantTags<FileRequest>::names[k], e.tag);
    auto r = read_file_request("[\"" + std::string(e.tag) + "\"" + std::string(e.rest) + "]");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->index(), k);
    // The whole text() can be compared here, unlike for Request above, because an error in the
    // body of a file request carries no position.
    EXPECT_EQ(read_file_request("[\"" + std::string(e.tag) + "\"]").error().text(),
              length_error("FileRequest", e.tag, e.fields));
  }
}

TEST(FileRequestCatalogue, UnknownTagsAndNumbersAreRefused) {
  // There is no catch-all in this family, so the refusal lists the known tags. Column 14 is the
  // closing quote of "delete", the point where the tag has been read in full.
  EXPECT_EQ(read_file_request(R"({"op":"delete","id":"f"})").error().text(),
            "unknown variant `delete`, expected one of `get`, `put`, `backup` at line 1 column 14");
  // The tag is found although it comes second, and the index of a real variant, 0 for get, is
  // still refused. Column 16 is the digit itself.
  EXPECT_EQ(read_file_request(R"({"id":"f","op":0})").error().text(),
            "invalid type: integer `0`, expected variant identifier at line 1 column 16");
}

}  // namespace
}  // namespace qev::requests
