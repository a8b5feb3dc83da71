/*
 * Checks how a server's owner handles bug reports and plugins sent in. The first tests call the
 * rules directly: which bugs fit one reply, how a status note is cleaned, and which files are sent
 * inline. The others ask through a session, where even an admin is refused, and check the stored
 * switches and statuses. Submitted files are kept as base64url text inside JSON, and the last test
 * reads them back in pieces and with damaged contents.
 */
#include "server/conn/arms/inbox.hpp"

#include "../fixture.hpp"
#include "db/inbox.hpp"
#include "db/settings.hpp"
#include "proto/json/writer.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

// Only the body is filled, so an entry's cost varies with the number of bytes and with whether the
// fill has to be escaped.
records::BugEntry entry_with_text(std::size_t bytes, char fill = 'x') {
  records::BugEntry e;
  e.report.body = std::string(bytes, fill);
  return e;
}

TEST(ConnInboxRules, TheBugListFitsOneReplyCountingEscapes) {
  // 2,000 plain bytes cost 2,300: 311 fit within 716,800, 312 do not.
  std::vector<records::BugEntry> plain(500, entry_with_text(2000));
  // 311 entries cost 715,300 bytes; one more would make 717,600.
  EXPECT_EQ(fit_bug_list(plain).size(), 311u);
  // Quotes are sent escaped: each costs two bytes, so half as many fit.
  std::vector<records::BugEntry> quoted(500, entry_with_text(2000, '"'));
  const auto kept = fit_bug_list(quoted);
  // 4,000 for the escaped body and 300 on top. 166 entries cost 713,800, and a 167th would make
  // 718,100.
  EXPECT_EQ(kept.size(), 166u);  // 4,300 each
  // Measures the real JSON as well, so the estimated costs are held against the actual size of the
  // reply.
  EXPECT_LE(json::to_json(events::Bugs{kept}).size(), 1'048'576u);
  // The first entry stays whatever it costs.
  EXPECT_EQ(fit_bug_list({entry_with_text(900'000), entry_with_text(1)}).size(), 1u);
}

TEST(ConnInboxRules, StatusNotes) {
  // The tab and carriage return are dropped and the ends trimmed, but the newline stays.
  EXPECT_EQ(clean_status_note(" a\tb\nc\r "), "ab\nc");
  std::string long_note;
  while (long_note.size() < 1500) long_note += "\u00e9";  // two bytes each
  long_note += "x";
  // The cut at 1,000 bytes falls between two characters here, after 500 of two bytes each.
  const auto kept = clean_status_note(long_note);
  EXPECT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept, long_note.substr(0, 1000));
  // The extra "a" shifts the characters by one byte, so byte 1,000 would be the first half of one.
  // The cut moves back to 1 + 499 × 2 = 999.
  EXPECT_EQ(clean_status_note("a" + long_note).size(), 999u);  // never half a character
}

TEST(ConnInboxRules, InlineFilesWithinTheBudget) {
  auto file = [](std::string path, std::size_t bytes) {
    return records::SourceFile{std::move(path), encoding::base64url_encode(Bytes(bytes, 1))};
  };
  // The second file does not fit after the first, but the smaller third one does: a file that is
  // too big is passed over and the search goes on.
  const auto split = inline_files({file("a", 400'000), file("b", 300'000), file("c", 100'000)});
  ASSERT_EQ(split.files.size(), 2u);
  EXPECT_EQ(split.files[0].path, "a");
  EXPECT_EQ(split.files[1].path, "c");
  ASSERT_EQ(split.more.size(), 1u);
  EXPECT_EQ(split.more[0].path, "b");
  // The size is that of the decoded file, not of its base64url text, which is 400,000 characters
  // long.
  EXPECT_EQ(split.more[0].size, 300'000u);
}

class ConnInboxTest : public ConnTest {
 protected:
  // Stores the text as given, without checking that it is JSON, which lets a test plant a damaged
  // submission.
  std::int64_t submission_with(std::string files_json) {
    db::NewSubmission s{.name = "p", .kind = "plugin", .files = std::move(files_json)};
    return *db::add_plugin_submission(hub().db, s, 0);
  }
};

TEST_F(ConnInboxTest, OnlyTheOwner) {
  Member& admin = member(MemberRole::admin);
  EXPECT_EQ(said(admin, ListBugs{}), "forbidden: Only the server's owner can read bug reports.");
  EXPECT_EQ(said(admin, SetBugStatus{1, records::BugStatus::fixed}),
            "forbidden: Only the server's owner can approve bug reports.");
  EXPECT_EQ(said(admin, SetBugReports{true}), "forbidden: Only the server's owner can do that.");
  EXPECT_EQ(said(admin, SetPluginSubmissions{true}), "forbidden: Only the server's owner can do that.");
  EXPECT_EQ(said(admin, ListPluginSubmissions{}), "forbidden: Only the server's owner can see plugins sent in.");
  EXPECT_EQ(said(admin, GetPluginSubmission{1}), "forbidden: Only the server's owner can see plugins sent in.");
  EXPECT_EQ(said(admin, SetPluginSubmissionStatus{1, records::SubmissionStatus::listed}),
            "forbidden: Only the server's owner can approve plugins.");
  EXPECT_EQ(said(admin, GetSubmissionFile{1, "a"}), "forbidden: Only the server's owner can see what's sent in.");
}

TEST_F(ConnInboxTest, SwitchesAndStatuses) {
  Member& owner = member(MemberRole::owner);
  EXPECT_EQ(said(owner, SetBugReports{true}), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::bug_reports), "1");
  EXPECT_EQ(said(owner, SetBugReports{false}), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::bug_reports), "");
  EXPECT_EQ(said(owner, SetBugStatus{42, records::BugStatus::fixed}), "not_found: That report is gone.");
  const auto id = *db::add_bug_report(hub().db, {.title = "t"}, 0);
  EXPECT_EQ(said(owner, SetBugStatus{id, records::BugStatus::fixed}), "ok");
  EXPECT_EQ(db::bug_report_status(hub().db, id), records::BugStatus::fixed);
  EXPECT_EQ(said(owner, SetPluginSubmissionStatus{42, records::SubmissionStatus::listed}),
            "not_found: That plugin is gone.");
  const auto sub = submission_with("[]");
  // The note goes through the same cleaning as above, so its tab disappears.
  EXPECT_EQ(said(owner, SetPluginSubmissionStatus{sub, records::SubmissionStatus::listed, "ok\tgreat"}), "ok");
  EXPECT_EQ(db::plugin_submission(hub().db, sub)->summary.note, "okgreat");
}

TEST_F(ConnInboxTest, ReadingSubmissionFiles) {
  Member& owner = member(MemberRole::owner);
  const std::string data = encoding::base64url_encode(ByteView("hello world"));
  const auto id = submission_with(R"([{"path":"src/main.rs","data":")" + data + R"("}])");
  EXPECT_EQ(said(owner, GetSubmissionFile{99, "x"}), "not_found: That's gone.");
  EXPECT_EQ(said(owner, GetSubmissionFile{id, "src/lib.rs"}), "not_found: There's no such file in it.");

  auto chunk = [&](std::uint64_t offset, std::uint64_t len) {
    const auto reply = ask(owner, GetSubmissionFile{id, "src/main.rs", offset, len});
    EXPECT_TRUE(reply);
    return qev::get<events::SubmissionFile>(*reply);
  };
  // Offset 0 with length 0 asks for the whole file. Length 0 at any other offset, such as 10
  // below, gives no data.
  EXPECT_EQ(chunk(0, 0).data, data);
  // Offsets and lengths count decoded bytes: 3 bytes from offset 6 of "hello world" are "wor".
  const auto middle = chunk(6, 3);
  EXPECT_EQ(middle.data, encoding::base64url_encode(ByteView("wor")));
  EXPECT_EQ(middle.offset, 6u);
  EXPECT_EQ(middle.size, 11u);
  // An offset past the end is brought back to the file's size, 11, and the data is empty.
  const auto beyond = chunk(50, 5);
  EXPECT_EQ(beyond.data, "");
  EXPECT_EQ(beyond.offset, 11u);
  const auto empty = chunk(10, 0);
  EXPECT_EQ(empty.data, "");
  EXPECT_EQ(empty.offset, 10u);

  // "***" is not base64url. Reading a byte of it fails, but the submission can still be opened and
  // lists the file.
  const auto damaged = submission_with(R"([{"path":"a","data":"***"}])");
  EXPECT_EQ(said(owner, GetSubmissionFile{damaged, "a", 0, 1}), "internal: That file is damaged here.");
  const auto listed = ask(owner, GetPluginSubmission{damaged});
  ASSERT_TRUE(listed);
  EXPECT_EQ(qev::get<events::PluginSubmission>(*listed).files.size(), 1u);
  // When the stored text cannot be parsed, the submission still opens, with an empty list of
  // files.
  const auto unreadable = submission_with("not json");
  const auto none = ask(owner, GetPluginSubmission{unreadable});
  ASSERT_TRUE(none);
  EXPECT_TRUE(qev::get<events::PluginSubmission>(*none).files.empty());
}

}  // namespace
}  // namespace qev::conn
