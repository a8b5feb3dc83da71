/*
 * Drives join() against a hub's database and checks both halves of an outcome: the status the
 * caller gets and what was left in the invite's use count and the user's row. A test creates
 * invites, joins users through join_as and reads the rows back. Two limits run on the fixture's
 * clock, wrong codes counted by address and a bucket of joins that all newcomers draw on, so tests
 * advance the clock instead of waiting. A refused join has to leave its invite as it was.
 */
#include "server/hub/join.hpp"

#include "db/invites.hpp"
#include "directory_probe.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::MemberRole;

class HubJoinTest : public HubTest {
 protected:
  void invite(const std::string& code, std::optional<std::uint32_t> max_uses = std::nullopt,
              MemberRole role = MemberRole::member, std::optional<std::int64_t> expires_at = std::nullopt) {
    // An ASSERT in a helper leaves only the helper: if the invite can't be created the failure is
    // recorded, but the calling test goes on.
    ASSERT_TRUE(db::create_invite(hub().db, {code, "server", max_uses, expires_at, role}, clock().unix_ms()));
  }
  // Joins come from one default address unless a test names another, so wrong codes within a test
  // add up.
  Status join_as(const std::string& user, std::optional<std::string_view> code, const char* from = "192.0.2.1") {
    return join(hub(), user, user + " the joiner", code, asio::ip::make_address(from));
  }
  // Reads the count afresh from the database. The invite has to exist, as the result is
  // dereferenced unchecked.
  std::uint32_t uses(const std::string& code) { return db::invite(hub().db, code)->uses; }
  // Code and message become one string, so a single comparison covers both and a failing test
  // prints the actual reason.
  static std::string refusal(const Status& s) {
    return s ? "ok" : std::string(code_name(s.error().code())) + ": " + s.error().message();
  }
};

TEST_F(HubJoinTest, ANewMemberJoinsByInvite) {
  LogCapture log("info");
  DirectoryProbe dir;
  // Set before the join, so that the request it causes is counted.
  hub().directory.set(dir.handle);
  invite("welcome", 5);
  EXPECT_EQ(refusal(join_as("ann", "welcome")), "ok");
  EXPECT_EQ(uses("welcome"), 1u);
  const auto row = db::user(hub().db, "ann");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "ann the joiner");
  EXPECT_EQ(row->role, MemberRole::member);
  EXPECT_TRUE(log.contains("qev_server::hub: new member joined uid=ann name=ann the joiner role=member bot=false"));
  EXPECT_EQ(dir.requests(), 1) << "the home service hears of the new member";
}

TEST_F(HubJoinTest, AnExistingMemberIsRaisedOnlyByAnInviteThatGrantsMore) {
  add_member("ann");
  invite("plain", 5);
  // Grants owner, which is more than ann's member role, so joining with it counts a use: 0 becomes
  // 1.
  invite("crown", 1, MemberRole::owner);
  EXPECT_EQ(refusal(join_as("ann", "plain")), "ok");
  EXPECT_EQ(uses("plain"), 0u) << "an invite that grants nothing new is not used";
  EXPECT_EQ(refusal(join_as("ann", "crown")), "ok");
  EXPECT_EQ(uses("crown"), 1u);
  EXPECT_EQ(db::user(hub().db, "ann")->role, MemberRole::owner);
  // Joining renames her even though she was a member before. Which of the two joins did so isn't
  // told apart here.
  EXPECT_EQ(db::user(hub().db, "ann")->name, "ann the joiner");
  EXPECT_EQ(refusal(join_as("ann", "not-a-code")), "ok") << "a member needs no valid invite";
}

TEST_F(HubJoinTest, Refusals) {
  add_member("banned");
  ASSERT_TRUE(db::remove_member(hub().db, "banned", true, clock().unix_ms()));
  // One millisecond before the clock's time, so it has expired by the time it is tried.
  invite("old", std::nullopt, MemberRole::member, clock().unix_ms() - 1);
  invite("once", 1);
  // Takes the only use, which the last case below needs.
  ASSERT_EQ(refusal(join_as("first", "once")), "ok");
  // The banned user brings no code and still hears of the ban, so the ban is looked at before the
  // missing invite.
  struct Case {
    const char* user;
    std::optional<std::string_view> code;
    std::string expected;
  } cases[] = {
      {"banned", std::nullopt, "banned: You are banned from this server."},
      {"new", std::nullopt, "invite_invalid: You need an invite link to join this server."},
      {"new", "nope", "invite_invalid: That invite doesn't exist."},
      {"new", "old", "invite_invalid: That invite has expired."},
      {"new", "once", "invite_invalid: That invite has already been used."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The cases share one address but stay below the ten wrong codes that would turn a later
    // refusal into rate_limited.
    EXPECT_EQ(refusal(join_as(c.user, c.code, "198.51.100.1")), c.expected);
  }
}

TEST_F(HubJoinTest, WrongInvitesFromOneAddressAreCutOffForTenMinutes) {
  invite("good");
  // A different user tries each time, so the count can only hang on the address.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(refusal(join_as("guesser" + std::to_string(i), "bad")), "invite_invalid: That invite doesn't exist.");
    // The wrong codes fall at 0 s to 9 s, and the loop ends at 10 s.
    clock().advance(1s);
  }
  const std::string cut_off =
      "rate_limited: Too many wrong invite links from your address. Try again in a few minutes.";
  EXPECT_EQ(refusal(join_as("guesser", "good")), cut_off) << "refused before the code is looked at";
  EXPECT_EQ(uses("good"), 0u);
  EXPECT_EQ(refusal(join_as("neighbour", "good", "192.0.2.2")), "ok") << "another address";

  clock().advance(590s);  // 600 s after the first wrong code
  // A window measured from the last wrong code, at 9 s, would stay closed until 609 s. That this
  // one is answered at 600 s shows that it runs from the first and that the refused try at 10 s
  // didn't stretch it.
  EXPECT_EQ(refusal(join_as("guesser", "bad")), "invite_invalid: That invite doesn't exist.");
  // The window started again with a count of 1: nine more, then the cut-off.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(refusal(join_as("guesser", "bad")).substr(0, 14), "invite_invalid");
  EXPECT_EQ(refusal(join_as("guesser", "good")), cut_off);
}

TEST_F(HubJoinTest, TheJoinRateBucketRefusesWithoutSpendingTheInvite) {
  invite("open");
  invite("once", 1);
  // The clock stands still, so thirty joins empty the bucket with nothing flowing back.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(refusal(join_as("m" + std::to_string(i), "open")), "ok") << i;
  // Uses the limited invite because its count would show a use taken before the bucket was asked.
  EXPECT_EQ(refusal(join_as("late", "once")),
            "rate_limited: Lots of people are joining right now. Try again in a few minutes.");
  EXPECT_EQ(uses("once"), 0u) << "a refused join leaves the invite unused";
  EXPECT_FALSE(db::user(hub().db, "late"));

  clock().advance(30s);  // 120 an hour: one more
  EXPECT_EQ(refusal(join_as("late", "once")), "ok");
  // The 30 s brought back one join and "late" took it, so the next newcomer is refused again.
  EXPECT_EQ(refusal(join_as("later", "open")).substr(0, 12), "rate_limited");
}

TEST_F(HubJoinTest, OwnerAndBotInvitesSkipTheBucket) {
  invite("open");
  // The bucket has to be empty first, or the two joins below would pass without showing that they
  // skip it.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(refusal(join_as("m" + std::to_string(i), "open")), "ok");
  invite("crown", 1, MemberRole::owner);
  ASSERT_TRUE(db::create_bot_invite(hub().db, "robot", "m0", clock().unix_ms() + 60'000, clock().unix_ms()));
  EXPECT_EQ(refusal(join_as("boss", "crown")), "ok");
  EXPECT_EQ(db::user(hub().db, "boss")->role, MemberRole::owner);
  EXPECT_EQ(refusal(join_as("beep", "robot")), "ok");
  const auto bot = db::user(hub().db, "beep");
  // join_as says nothing about bots: the code alone makes the new member one.
  EXPECT_TRUE(bot->bot);
  EXPECT_EQ(bot->role, MemberRole::member);
}

TEST_F(HubJoinTest, AJoinThatCannotBeStoredGivesTheUseBack) {
  invite("once", 1);
  // A ban of this very id lands between the read and the insert.
  sql("CREATE TRIGGER ban_on_redeem AFTER UPDATE OF uses ON invites BEGIN "
      "INSERT OR IGNORE INTO users(id, name, role, banned, joined_at) VALUES ('ann', '', 0, 1, 0); END;");
  // The trigger fires while the use is being counted, after join has found no user "ann". The
  // insert then meets a banned row, and the use goes back from 1 to 0.
  EXPECT_EQ(refusal(join_as("ann", "once")), "banned: You are banned from this server.");
  EXPECT_EQ(uses("once"), 0u);

  // The first trigger has to go: its own insert into users would set off the new one during the
  // redeem, before bob's row is tried.
  sql("DROP TRIGGER ban_on_redeem;"
      "CREATE TRIGGER full_disk BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  const Status failed = join_as("bob", "once");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), Code::internal);
  EXPECT_EQ(uses("once"), 0u);
}

TEST_F(HubJoinTest, AMemberRowThatCannotBeReadIsNotTakenForANewcomer) {
  invite("once", 1);
  // With the table away the read fails instead of finding no row. Taking the failure for "no such
  // user" would go on to spend the invite.
  sql("ALTER TABLE users RENAME TO users_away");
  const Status s = join_as("ann", "once");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code(), Code::internal);
  sql("ALTER TABLE users_away RENAME TO users");
  EXPECT_EQ(uses("once"), 0u);
}

}  // namespace
}  // namespace qev::hub
