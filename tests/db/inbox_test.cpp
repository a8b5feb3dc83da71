#include "db/inbox.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.hpp"
#include "proto/encoding.hpp"
#include "proto/similarity.hpp"

namespace qev::db {
namespace {

using records::BugReport;
using records::BugStatus;
using records::ReportKind;
using records::SourceFile;
using records::SubmissionStatus;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kNow;

BugReport idea(std::string title, std::string body) {
  return BugReport{std::move(title), std::move(body), "1.2", "linux", "", ReportKind::idea};
}

class InboxTest : public DbTest {
 protected:
  std::int64_t report(BugReport r, std::int64_t at = kNow) {
    auto id = add_bug_report(db, r, at);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : 0;
  }
  std::int64_t submit(std::string name, std::string kind, std::string author_id = "") {
    NewSubmission s;
    s.name = std::move(name);
    s.kind = std::move(kind);
    s.files = "[]";
    s.author_id = std::move(author_id);
    auto id = add_plugin_submission(db, s, kNow);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : 0;
  }
};

TEST_F(InboxTest, ReportsListNewOnesFirst) {
  const auto a = report({"a", "body", "1.0", "os", "log"});
  const auto b = report(idea("b", "x"));
  const auto c = report({"c", ""});
  ASSERT_TRUE(*set_bug_status(db, c, BugStatus::rejected, kNow + 5));
  EXPECT_FALSE(*set_bug_status(db, 999, BugStatus::fixed, kNow));
  const auto list = bug_reports(db, 500);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, b);
  EXPECT_EQ(list[0].report.kind, ReportKind::idea);
  EXPECT_EQ(list[1].id, a);
  EXPECT_EQ(list[1].report, (BugReport{"a", "body", "1.0", "os", "log"}));
  EXPECT_EQ(list[1].asked, 1u);
  EXPECT_EQ(list[2].status, BugStatus::rejected);
  EXPECT_EQ(count_new_bug_reports(db), 2u);
  EXPECT_EQ(bug_reports(db, 1).size(), 1u);
}

TEST_F(InboxTest, StatusWordsReadExactly) {
  const auto id = report({"t", "b"});
  sql("UPDATE bug_reports SET status = 'Fixed', kind = 'IDEA'");
  EXPECT_EQ(bug_report_status(db, id), std::nullopt);  // no status: the word is not one of the four
  EXPECT_EQ(bug_reports(db, 10)[0].status, BugStatus::new_);
  EXPECT_EQ(bug_reports(db, 10)[0].report.kind, ReportKind::bug);
  sql("UPDATE bug_reports SET status = 'approved'");
  EXPECT_EQ(bug_report_status(db, id), BugStatus::approved);
  EXPECT_EQ(bug_report_status(db, 999), std::nullopt);
}

TEST_F(InboxTest, MarkingFixedChangesOnlyNewAndApprovedReports) {
  const auto fresh = report({"new", ""}), rejected = report({"r", ""}), fixed = report({"f", ""});
  ASSERT_TRUE(*set_bug_status(db, rejected, BugStatus::rejected, kNow));
  ASSERT_TRUE(*set_bug_status(db, fixed, BugStatus::fixed, kNow));
  const std::int64_t ids[] = {fresh, rejected, fixed, 999};
  auto marked = mark_reports_fixed(db, ids, kNow + 1);
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ(*marked, (std::vector<MarkedReport>{{fresh, BugStatus::new_},
                                                {rejected, BugStatus::rejected},
                                                {fixed, BugStatus::fixed},
                                                {999, std::nullopt}}));
  EXPECT_EQ(bug_report_status(db, fresh), BugStatus::fixed);
  EXPECT_EQ(bug_report_status(db, rejected), BugStatus::rejected);
  EXPECT_EQ(count("SELECT status_at FROM bug_reports WHERE id = " + std::to_string(fresh)), kNow + 1);
}

TEST_F(InboxTest, ASimilarIdeaIsTheBestOpenOneAndTheOlderOnATie) {
  const auto older = report(idea("dark mode for the app", "please add a dark theme"));
  const auto newer = report(idea("dark mode for the app", "please add a dark theme"));
  const auto bug = report({"dark mode for the app", "please add a dark theme"});
  const auto rejected = report(idea("dark mode for the app please", "add a dark theme"));
  ASSERT_TRUE(*set_bug_status(db, rejected, BugStatus::rejected, kNow));
  report(idea("volume slider", "a slider for the volume"));
  const BugReport asked = idea("dark mode for the app", "please add a dark theme");
  auto match = similar_idea(db, asked);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->id, older);
  EXPECT_EQ(match->title, "dark mode for the app");
  EXPECT_FLOAT_EQ(match->score, 1.0f);
  (void)newer;
  (void)bug;
  EXPECT_EQ(similar_idea(db, idea("completely unrelated", "words here")), std::nullopt);
  EXPECT_EQ(idea_score(asked, 5, "dark mode for the app", "please add a dark theme"),
            (IdeaMatch{5, 1.0f, "dark mode for the app"}));
}

TEST_F(InboxTest, AnIdeaIsTheSameFromAScoreOf0Point6) {
  struct Case {
    const char* stored;
    const char* asked;
    bool same;
  } cases[] = {
      {"alpha beta gamma delta", "alpha beta", true},           // 2/3
      {"alpha beta gamma delta epsilon", "alpha beta", false},  // (0.8 + 1) / 3 in floats: just below 0.6
      {"alpha beta gamma delta epsilon zeta", "alpha beta", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    sql("DELETE FROM bug_reports");
    report(idea(c.stored, ""));
    const float score = control::text_similarity({c.asked, ""}, {c.stored, ""});
    EXPECT_EQ(score >= kSameIdea, c.same) << score;
    EXPECT_EQ(similar_idea(db, idea(c.asked, "")).has_value(), c.same);
  }
}

TEST_F(InboxTest, MergingCountsTheAskAndAppendsWhileThereIsRoom) {
  const auto id = report(idea("title", "stored body"));
  ASSERT_TRUE(merge_bug_report(db, id, {"  Again  ", "  more words \n", "2.0"}, 32000).ok());
  ASSERT_TRUE(merge_bug_report(db, id, {"Third", "   ", "3.0"}, 32000).ok());
  const std::string expected =
      "stored body\n\n\xE2\x80\x94 Also asked (2.0):\nAgain\nmore words\n\n\xE2\x80\x94 Also asked (3.0):\nThird";
  auto entry = bug_reports(db, 1)[0];
  EXPECT_EQ(entry.report.body, expected);
  EXPECT_EQ(entry.asked, 3u);
  ASSERT_TRUE(merge_bug_report(db, id, {"x", "y", "4.0"}, expected.size() + 5).ok());  // no room
  entry = bug_reports(db, 1)[0];
  EXPECT_EQ(entry.report.body, expected);
  EXPECT_EQ(entry.asked, 4u);
  EXPECT_TRUE(merge_bug_report(db, 999, {"x"}, 100).error().is(Code::not_found));
}

TEST_F(InboxTest, SubmissionsListAndReadBack) {
  const auto a = submit("a", "plugin", kAnn);
  const auto b = submit("b", "skin", kAnn);
  const auto c = submit("c", "skin");
  ASSERT_TRUE(*set_submission_status(db, b, SubmissionStatus::listed, "nice", kNow + 1));
  EXPECT_EQ(count_new_submissions(db, true), 1u);
  EXPECT_EQ(count_new_submissions(db, false), 1u);
  auto list = plugin_submissions(db, 1000);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, c);
  EXPECT_EQ(list[1].id, a);
  EXPECT_EQ(list[2].status, SubmissionStatus::listed);
  EXPECT_EQ(list[2].note, "nice");
  auto mine = submissions_by_author(db, kAnn, 50);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].id, b);
  EXPECT_TRUE(submissions_by_author(db, "", 50).empty());
  auto stored = plugin_submission(db, a);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->files, "[]");
  EXPECT_EQ(stored->summary.author_id, kAnn);
  sql("UPDATE plugin_submissions SET status = 'pending'");
  EXPECT_EQ(plugin_submission(db, a)->summary.status, SubmissionStatus::new_);
  EXPECT_EQ(plugin_submission(db, 999), std::nullopt);
}

TEST_F(InboxTest, AnAuthorNameStaysWithItsFirstClaimant) {
  EXPECT_TRUE(*claim_author_name(db, "ann", "Ann", kAnn, kNow));
  EXPECT_FALSE(*claim_author_name(db, "ann", "ANN", kBob, kNow));
  EXPECT_TRUE(*claim_author_name(db, "ann", "Ann again", kAnn, kNow));
  EXPECT_EQ(author_name(db, "ann"), (AuthorName{"Ann", kAnn}));
  EXPECT_EQ(author_name(db, "bob"), std::nullopt);
}

TEST(SkinAuthor, TheFirstSkinJsonAtTheTopDecides) {
  const auto file = [](std::string path, std::string_view text) {
    return SourceFile{std::move(path), encoding::base64url_encode(text)};
  };
  struct Case {
    const char* name;
    std::vector<SourceFile> files;
    std::string author;
  } cases[] = {
      {"the manifest's author", {file("a.png", "x"), file("skin.json", R"({"name":"n","author":"Ann"})")}, "Ann"},
      {"only the first skin.json", {file("skin.json", "{}"), file("skin.json", R"({"author":"B"})")}, ""},
      {"not in a folder", {file("theme/skin.json", R"({"author":"C"})")}, ""},
      {"a number is no author", {file("skin.json", R"({"author":5})")}, ""},
      {"not JSON", {file("skin.json", "{author")}, ""},
      {"not an object", {file("skin.json", R"(["author"])")}, ""},
      {"data that does not decode", {SourceFile{"skin.json", "***"}}, ""},
      {"white space around the data", {SourceFile{"skin.json", " " + encoding::base64url_encode(R"({"author":"D"})") + "\n"}}, "D"},
      {"no files", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skin_author(c.files), c.author);
  }
}

}  // namespace
}  // namespace qev::db
