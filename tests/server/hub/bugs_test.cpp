/*
 * Drives report_bug from many addresses and checks what reaches the bug inbox, what is refused and
 * with which words. Reports pass through the send helper, and the results are read back from the
 * database, from the log and from an owner's event queue. The limits are counted per hub and on
 * the fixture's hand-moved clock, so each test starts with nothing used up and no hour passes
 * unless the test advances it.
 */
#include "server/hub/bugs.hpp"

#include "db/inbox.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// The kind is bug, so the limit tests can send the same text over and over: equal ideas would be
// folded into one entry instead.
records::BugReport bug(std::string title, std::string body = "It broke.") {
  return {std::move(title), std::move(body), "0.13.18", "Linux", "log", records::ReportKind::bug};
}

class HubBugsTest : public HubTest {
 protected:
  void SetUp() override { ASSERT_TRUE(db::meta_set(hub().db, db::key::bug_reports, "1")); }
  // An error is a refusal; success holds nothing when the report was stored as a new entry, or the
  // title of the idea it joined.
  Result<std::optional<std::string>, std::string> send(const char* from, records::BugReport report = bug("Crash")) {
    return report_bug(hub(), ip(from), std::move(report));
  }
  void expect_taken(const char* from) {
    const auto taken = send(from);
    EXPECT_TRUE(taken && !*taken) << from << ": " << (taken ? "" : taken.error());
  }
  void expect_refused(const char* from, const std::string& why, records::BugReport report = bug("Crash")) {
    const auto refused = send(from, std::move(report));
    ASSERT_FALSE(refused) << from;
    EXPECT_EQ(refused.error(), why);
  }
  std::vector<records::BugEntry> stored() { return db::bug_reports(hub().db, 5000); }

  // The limit per network and the limit for the whole server refuse with the same words, so a test
  // tells them apart only by the addresses it picks.
  const std::string busy = "Lots of reports just now. Please try again in a while.";
};

TEST_F(HubBugsTest, OnlyTheSettingOneOpensTheInboxAndAClosedOneCountsNothing) {
  for (const char* setting : {"0", "true", " 1"}) {
    SCOPED_TRACE(setting);
    ASSERT_TRUE(db::meta_set(hub().db, db::key::bug_reports, setting));
    // Six tries per setting is more than the five an hour allowed, so the five accepted below
    // would fail if a closed inbox counted them.
    for (int i = 0; i < 6; ++i) expect_refused("10.0.0.1", "This server doesn't collect bug reports.");
  }
  ASSERT_TRUE(db::meta_set(hub().db, db::key::bug_reports, "1"));
  for (int i = 0; i < 5; ++i) expect_taken("10.0.0.1");
  EXPECT_EQ(stored().size(), 5u);
}

TEST_F(HubBugsTest, FiveAnHourFromOneNetwork) {
  for (int i = 0; i < 3; ++i) expect_taken("2001:db8:1:2::1");
  clock().advance(10min);
  expect_taken("2001:db8:1:2::99");  // the same /64
  expect_taken("2001:db8:1:2:ffff::5");
  expect_refused("2001:db8:1:2::7", busy);
  expect_taken("2001:db8:1:3::1");  // another /64

  for (int i = 0; i < 5; ++i) expect_taken("10.0.0.1");
  expect_refused("::ffff:10.0.0.1", busy);  // an IPv4-mapped address is the IPv4 address

  // The two reports sent at ten minutes still count, which leaves room for three. The refusal made
  // then took no place, or the third here would be turned away.
  clock().advance(50min);  // an hour after the first three
  for (int i = 0; i < 3; ++i) expect_taken("2001:db8:1:2::1");
  expect_refused("2001:db8:1:2::1", busy);
}

TEST_F(HubBugsTest, SixtyAnHourInAll) {
  // Each address sends once, so the limit of five per network plays no part and the sixty-first is
  // stopped by the total alone.
  for (int i = 0; i < 60; ++i) expect_taken(("10.1.0." + std::to_string(i)).c_str());
  expect_refused("10.2.0.1", busy);
  clock().advance(1h);
  expect_taken("10.2.0.1");
}

TEST_F(HubBugsTest, RefusedReportsStillCountAgainstTheLimits) {
  for (int i = 0; i < 3; ++i) expect_refused("10.0.0.1", "The report is empty.", bug(" \t", ""));
  // Fills the inbox straight through SQL, which touches no limit.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO bug_reports (created_at, title, body) SELECT 0, 'old', 'report' FROM n");
  // Three empty reports and these two make five, so the sixth meets the limit and not the full
  // inbox: the limit has to be checked first.
  for (int i = 0; i < 2; ++i) expect_refused("10.0.0.1", "The bug inbox is full right now.");
  expect_refused("10.0.0.1", busy);
}

TEST_F(HubBugsTest, TextsAreCleanedAndCutToTheirBytes) {
  std::string title;
  for (int i = 0; i < 200; ++i) title += "é";  // two bytes each
  records::BugReport report = bug(title, "line one\r\nline\ttwo\x01\u0085");
  report.app_version = std::string(39, 'v') + "é";  // 41 bytes: the last character goes whole
  report.os = "\x7f" "Linux";
  expect_taken("10.0.0.1");  // an earlier one
  ASSERT_TRUE(send("10.0.0.2", report));
  // The newest entry comes first, though the clock has not moved between the two reports.
  const auto entries = stored();
  ASSERT_EQ(entries.size(), 2u);
  const records::BugReport& got = entries[0].report;
  // 150 bytes are 75 of the two-byte characters.
  EXPECT_EQ(got.title, title.substr(0, 150));
  // The carriage return and both control characters go, while the line feed and the tab stay.
  EXPECT_EQ(got.body, "line one\nline\ttwo");
  EXPECT_EQ(got.app_version, std::string(39, 'v'));
  EXPECT_EQ(got.os, "Linux");

  expect_refused("10.0.0.3", "The report is empty.", bug("   ", ""));
  ASSERT_TRUE(send("10.0.0.3", bug("   ", "x")));
  EXPECT_EQ(stored()[0].report.title, "   ") << "white space is kept as sent";
}

TEST_F(HubBugsTest, ARepeatedIdeaJoinsTheOneAlreadyThere) {
  records::BugReport idea = bug("Dark mode for the chat window", "Please add a dark mode for the chat window.");
  idea.kind = records::ReportKind::idea;
  ASSERT_TRUE(send("10.0.0.1", idea));
  const std::int64_t first = stored().at(0).id;

  add_member("owner", records::MemberRole::owner);
  // The quiet login drops the frames that the login itself queued, so whatever the owner receives
  // later comes from the reports.
  FakeSession& owner = login_quiet("owner");
  LogCapture log;
  records::BugReport again = idea;
  again.title = "Dark mode for chat window";
  const auto joined = send("10.0.0.2", again);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, std::optional<std::string>("Dark mode for the chat window"));
  EXPECT_TRUE(log.contains("idea asked for again id=" + std::to_string(first)));
  const auto entries = stored();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].asked, 2u);
  EXPECT_TRUE(owner.frames().empty()) << "the count of new reports did not change";

  // The same text as the idea, but sent as a bug: it gets its own entry, and now the owner is
  // told.
  ASSERT_TRUE(send("10.0.0.3", bug("Dark mode for the chat window", "Please add a dark mode for the chat window.")));
  EXPECT_EQ(stored().size(), 2u) << "a bug is never folded";
  EXPECT_EQ(owner.types(), Strings{"server_updated"});
  EXPECT_TRUE(log.contains("bug report received id="));
}

TEST_F(HubBugsTest, NetworksAreKeyedByTheirIPv4AddressOrIPv6Prefix) {
  EXPECT_EQ(intake_key(ip("10.0.0.1")), intake_key(ip("::ffff:10.0.0.1")));
  EXPECT_NE(intake_key(ip("10.0.0.1")), intake_key(ip("10.0.0.2")));
  EXPECT_EQ(intake_key(ip("2001:db8::1")), intake_key(ip("2001:db8::ffff:1")));
  EXPECT_NE(intake_key(ip("2001:db8::1")), intake_key(ip("2001:db8:0:1::1")));
  // Both addresses are all zero bits, so the key must also tell IPv4 from IPv6.
  EXPECT_NE(intake_key(ip("0.0.0.0")), intake_key(ip("::")));
}

}  // namespace
}  // namespace qev::hub
