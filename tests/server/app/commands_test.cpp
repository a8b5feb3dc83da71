/*
 * Runs the invite and bug-report commands against a real database in a temporary folder and reads
 * the results back from it. The fixture supplies the settings, the folder and a stream for notes;
 * a test calls the command, then opens qev.db itself to compare the stored row with what came
 * back. Failures are provoked through the data: a trigger that aborts an update, a key file with
 * the wrong bytes, a plain file where a folder is needed. Triggers are planted in inner blocks, so
 * that the connection is closed before the command opens the same database.
 */
#include "server/app/commands.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "db/inbox.hpp"
#include "db/invites.hpp"
#include "db/open.hpp"
#include "platform/files.hpp"
#include "support/captured.hpp"
#include "support/temp_dir.hpp"

namespace qev::app {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;

using test::read_all;

// Milliseconds since the Unix epoch, the unit expires_at is kept in. The commands take no time
// argument, so tests read this clock before and after a call and check a range.
std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class CommandsTest : public ::testing::Test {
 protected:
  ~CommandsTest() override { std::fclose(notes_); }

  // The invite of a link "qev://host/code/fingerprint" as stored.
  db::InviteRow stored(const std::string& link) {
    const auto end = link.rfind('/');
    const auto start = link.rfind('/', end - 1) + 1;
    auto db = db::open(dir_ / "qev.db");
    EXPECT_TRUE(db);
    auto row = db::invite(*db, link.substr(start, end - start));
    EXPECT_TRUE(row) << link;
    // A missing row has already failed the test; the empty row only lets the caller finish its
    // comparisons.
    return row.value_or(db::InviteRow{});
  }
  Result<std::string> invite(bool owner, std::optional<std::uint32_t> uses = std::nullopt,
                             std::optional<std::uint64_t> hours = std::nullopt) {
    return create_invite_link(cli_, dir_.path(), owner, uses, hours, notes_);
  }

  test::TempDir dir_{"qev-commands"};
  Cli cli_ = [] {
    Cli cli;
    // With "off" the invite is stored unlisted, and making a link needs no home service. The test
    // about listing replaces this with an address.
    cli.directory = "off";
    return cli;
  }();
  std::FILE* notes_ = std::tmpfile();
};

TEST_F(CommandsTest, InvitesKeepTheirLimitsAndExpiryCappedAtTenYears) {
  // Ten years are 10 * 365 * 24 = 87'600 hours, so 87'601 is cut by one hour. UINT64_MAX hours
  // would overflow if turned into milliseconds before the cap. Zero is a real limit, not "none":
  // that invite expires the moment it is made.
  struct Case {
    std::optional<std::uint32_t> uses;
    std::optional<std::uint64_t> hours;
    std::optional<std::int64_t> lifetime_ms;  // none: never expires
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {0, 0, 0},
      {5, 87'600, 87'600 * kHourMs},
      {std::nullopt, 87'601, 87'600 * kHourMs},
      {std::nullopt, UINT64_MAX, 87'600 * kHourMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours ? std::to_string(*c.hours) : "no hours");
    const std::int64_t before = wall_ms();
    auto link = invite(false, c.uses, c.hours);
    ASSERT_TRUE(link) << link.error();
    // The invite was made between before and after, so its expiry must lie between those two plus
    // the lifetime, however slow the machine is.
    const std::int64_t after = wall_ms();
    const db::InviteRow row = stored(*link);
    EXPECT_EQ(row.code.size(), 8u);
    EXPECT_EQ(row.created_by, "server");
    EXPECT_EQ(row.grants_role, records::MemberRole::member);
    EXPECT_EQ(row.max_uses, c.uses);
    EXPECT_FALSE(row.listed);
    // Must stop the test on a mismatch, because expires_at is dereferenced below.
    ASSERT_EQ(row.expires_at.has_value(), c.lifetime_ms.has_value());
    if (c.lifetime_ms) {
      EXPECT_GE(*row.expires_at, before + *c.lifetime_ms);
      EXPECT_LE(*row.expires_at, after + *c.lifetime_ms);
    }
  }
  EXPECT_EQ(read_all(notes_), "");
}

TEST_F(CommandsTest, OwnerInviteWorksOnceForAWeek) {
  const std::int64_t before = wall_ms();
  auto link = invite(true);
  ASSERT_TRUE(link) << link.error();
  const db::InviteRow row = stored(*link);
  EXPECT_TRUE(row.code.starts_with("owner-"));
  // The prefix "owner-" takes 6 characters, which leaves 16 for the rest of the code; a member's
  // code has 8 in all.
  EXPECT_EQ(row.code.size(), 22u);
  EXPECT_EQ(row.max_uses, 1u);
  EXPECT_EQ(row.grants_role, records::MemberRole::owner);
  // One week: 7 * 24 * 3'600'000 = 604'800'000 ms. Neither uses nor hours were given, so both
  // limits are the command's own defaults for owners.
  EXPECT_GE(*row.expires_at, before + 604'800'000);
  EXPECT_LE(*row.expires_at, wall_ms() + 604'800'000);
}

TEST_F(CommandsTest, InviteOnAFolderThatCannotBeMadeSaysWhich) {
  const auto blocker = dir_ / "file";
  // The temporary stream creates an empty file and closes it at once. No folder can be made
  // beneath a regular file, so the command fails at its first step.
  std::ofstream{blocker};
  auto link = create_invite_link(cli_, blocker / "data", false, std::nullopt, std::nullopt, notes_);
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().chain().starts_with("creating " + platform::utf8_text(blocker / "data") + ": "))
      << link.error().chain();
}

// A run that fails on the way to the home service leaves no invite behind
// that nobody was shown.
TEST_F(CommandsTest, AnInviteThatCannotBeListedIsNotLeftBehind) {
  ASSERT_TRUE(invite(false));  // the identity and the database, and one invite
  cli_.directory = "https://home.invalid";
  cli_.public_host = "example.org";
  // Opens the database anew for each count, so it sees what the command committed. The invite made
  // above keeps the expected count at 1 rather than 0.
  const auto invites = [&] {
    auto db = db::open(dir_ / "qev.db");
    EXPECT_TRUE(db);
    return db::live_invites(*db, std::nullopt, wall_ms()).size();
  };

  {
    // A trigger stands in for a write that fails when the invite is marked listed.
    auto db = db::open(dir_ / "qev.db");
    ASSERT_TRUE(db);
    auto conn = db->lock();
    ASSERT_TRUE(conn.exec_batch(
        "CREATE TRIGGER broken BEFORE UPDATE ON invites BEGIN SELECT RAISE(ABORT, 'the disk is on fire'); END;"));
  }
  auto unmarked = invite(false);
  ASSERT_FALSE(unmarked);
  EXPECT_NE(unmarked.error().chain().find("the disk is on fire"), std::string::npos) << unmarked.error().chain();
  EXPECT_EQ(invites(), 1u);

  {
    auto db = db::open(dir_ / "qev.db");
    ASSERT_TRUE(db);
    auto conn = db->lock();
    // Without the trigger, the next failure can only come from the key file.
    ASSERT_TRUE(conn.exec_batch("DROP TRIGGER broken;"));
  }
  std::ofstream(dir_ / "server-key.der", std::ios::binary) << "not a key";
  auto unsigned_ = invite(false);
  ASSERT_FALSE(unsigned_);
  EXPECT_EQ(invites(), 1u);
}

TEST_F(CommandsTest, MarkFixedReportsWhatItChangedBeforeAFailure) {
  {
    auto db = db::open(dir_ / "qev.db");
    ASSERT_TRUE(db);
    // Ids are handed out from 1 in the new table, so the reports are 1, 2 and 3 and the trigger
    // hits the middle one.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(db::add_bug_report(*db, {"t", "b"}, 1));
    auto conn = db->lock();
    ASSERT_TRUE(conn.exec_batch(
        "CREATE TRIGGER broken BEFORE UPDATE ON bug_reports WHEN OLD.id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'the disk is on fire'); END;"));
  }
  std::FILE* out = std::tmpfile();
  const std::int64_t ids[] = {1, 2, 3};
  Status status = mark_fixed(dir_.path(), ids, out);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().chain().find("the disk is on fire"), std::string::npos) << status.error().chain();
  // Report 1 was marked: that is said, and nothing about the ones after.
  EXPECT_EQ(read_all(out), "Bug report #1: marked fixed\n");
  std::fclose(out);

  auto db = db::open(dir_ / "qev.db");
  ASSERT_TRUE(db);
  // The mark on report 1 outlives the failure on report 2, so the ids are not handled as one
  // all-or-nothing change. Report 3 shows that the loop ended at the error.
  EXPECT_EQ(db::bug_report_status(*db, 1), records::BugStatus::fixed);
  EXPECT_EQ(db::bug_report_status(*db, 3), records::BugStatus::new_);
}

}  // namespace
}  // namespace qev::app
