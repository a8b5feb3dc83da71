#include "db/invites.hpp"

#include <gtest/gtest.h>

#include "db/settings.hpp"
#include "fixture.hpp"

namespace qev::db {
namespace {

using records::MemberRole;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kDayMs;
using testing::kHourMs;
using testing::kNow;

class InvitesTest : public DbTest {
 protected:
  void make(NewInvite invite, std::int64_t at = kNow) {
    auto s = create_invite(db, invite, at);
    ASSERT_TRUE(s.ok()) << s.error();
  }
  std::vector<std::string> codes(const std::vector<InviteRow>& rows) {
    std::vector<std::string> out;
    for (const InviteRow& r : rows) out.push_back(r.code);
    return out;
  }
};

TEST_F(InvitesTest, AnInviteReadsBackAsMade) {
  make({"abc", kAnn, 3u, kNow + kDayMs, MemberRole::admin});
  auto row = invite(db, "abc");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (InviteRow{"abc", kAnn, kNow, 0, 3u, kNow + kDayMs, MemberRole::admin, false, false}));
  EXPECT_FALSE(create_invite(db, {"abc", kAnn, {}, {}, MemberRole::member}, kNow).ok());
  EXPECT_EQ(invite(db, "zzz"), std::nullopt);

  ASSERT_TRUE(create_bot_invite(db, "bot1", kAnn, kNow + kHourMs, kNow).ok());
  EXPECT_TRUE(invite_is_bot(db, "bot1"));
  EXPECT_FALSE(invite_is_bot(db, "abc"));
  EXPECT_EQ(invite(db, "bot1")->max_uses, 1u);
}

TEST_F(InvitesTest, StoredCountsBelowZeroReadAsZero) {
  make({"neg", kAnn, 1u, {}, MemberRole::member});
  sql("UPDATE invites SET uses = -3, max_uses = -1, grants_role = 5");
  auto row = invite(db, "neg");
  EXPECT_EQ(row->uses, 0u);
  EXPECT_EQ(row->max_uses, 0u);
  EXPECT_EQ(row->grants_role, MemberRole::member);
}

TEST_F(InvitesTest, RedeemingUsesUpTheInviteAndRefusesWhatIsGone) {
  make({"once", kAnn, 1u, {}, MemberRole::admin});
  make({"zero", kAnn, 0u, {}, MemberRole::member});
  make({"edge", kAnn, {}, kNow, MemberRole::member});
  make({"old", kAnn, {}, kNow - 1, MemberRole::member});
  struct Case {
    const char* code;
    std::optional<MemberRole> role;
    RedeemError error = RedeemError::missing;
  } cases[] = {
      {"once", MemberRole::admin},
      {"once", {}, RedeemError::used_up},
      {"zero", {}, RedeemError::used_up},
      {"edge", MemberRole::member},  // expiring at this very millisecond
      {"old", {}, RedeemError::expired},
      {"nope", {}, RedeemError::missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto r = redeem_invite(db, c.code, kNow);
    ASSERT_EQ(r.ok(), c.role.has_value());
    if (c.role) EXPECT_EQ(*r, *c.role);
    else EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(invite(db, "once")->uses, 1u);
  EXPECT_EQ(invite_grant_role(db, "once", kNow), std::nullopt);
}

TEST_F(InvitesTest, AUseThatCannotBeCountedIsNotGiven) {
  make({"owner-x", "server", 1u, {}, MemberRole::owner});
  testing::fail_on(db, "boom", "UPDATE ON invites");
  auto r = redeem_invite(db, "owner-x", kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), RedeemError::failed);
  sql("DROP TRIGGER boom");
  EXPECT_EQ(*redeem_invite(db, "owner-x", kNow), MemberRole::owner);
  EXPECT_EQ(redeem_invite(db, "owner-x", kNow).error(), RedeemError::used_up);
}

TEST_F(InvitesTest, TheRoleOfALiveInvite) {
  make({"own", "server", 1u, {}, MemberRole::owner}, kNow - 2);
  make({"own2", "server", {}, {}, MemberRole::owner}, kNow - 1);
  make({"full", "server", 3u, {}, MemberRole::admin});
  EXPECT_EQ(invite_grant_role(db, "own", kNow), MemberRole::owner);
  EXPECT_EQ(invite_code_for_role(db, MemberRole::owner, kNow), "own");
  sql("UPDATE invites SET uses = 2 WHERE code = 'full'");
  EXPECT_EQ(invite_grant_role(db, "full", kNow), MemberRole::admin);
  sql("UPDATE invites SET uses = 3 WHERE code = 'full'");
  EXPECT_EQ(invite_grant_role(db, "full", kNow), std::nullopt);
  EXPECT_EQ(invite_code_for_role(db, MemberRole::admin, kNow), std::nullopt);
  sql("UPDATE invites SET grants_role = 5 WHERE code = 'own'");
  EXPECT_EQ(invite_grant_role(db, "own", kNow), MemberRole::member);
}

TEST_F(InvitesTest, TheLiveListsLeaveOutWhatTheyMust) {
  ASSERT_TRUE(meta_set(db, "vanity", "ours").ok());
  make({"a-member", kAnn, {}, {}, MemberRole::member}, kNow - 10);
  make({"b-admin", kAnn, {}, {}, MemberRole::admin}, kNow - 9);
  make({"c-owner", kAnn, {}, {}, MemberRole::owner}, kNow - 8);
  make({"d-bob", kBob, {}, {}, MemberRole::member}, kNow - 7);
  make({"ours", kAnn, {}, {}, MemberRole::member}, kNow - 6);
  make({"e-edge", kAnn, {}, kNow, MemberRole::member}, kNow - 5);
  ASSERT_TRUE(create_bot_invite(db, "f-bot", kAnn, kNow + 1, kNow - 4).ok());
  for (const char* code : {"a-member", "b-admin", "c-owner", "ours", "f-bot"}) {
    ASSERT_TRUE(set_invite_listed(db, code, true).ok());
  }
  EXPECT_TRUE(set_invite_listed(db, "no-such-code", true).ok());

  EXPECT_EQ(codes(live_invites(db, std::nullopt, kNow)),
            (std::vector<std::string>{"f-bot", "ours", "d-bob", "b-admin", "a-member"}));
  EXPECT_EQ(codes(live_invites(db, kBob, kNow)), std::vector<std::string>{"d-bob"});
  EXPECT_EQ(codes(listed_invites(db, kNow)), std::vector<std::string>{"a-member"});
  EXPECT_EQ(*count_live_invites_by(db, kAnn, kNow), 5);

  sql("UPDATE invites SET grants_role = 'x' WHERE code = 'd-bob'");  // one unreadable row
  EXPECT_TRUE(live_invites(db, std::nullopt, kNow).empty());
}

TEST_F(InvitesTest, AFailedCountBehindTheLimitIsAnError) {
  sql("ALTER TABLE invites RENAME TO gone");
  EXPECT_FALSE(count_live_invites_by(db, kAnn, kNow).ok());
}

TEST_F(InvitesTest, DeletingSaysWhetherARowWent) {
  make({"x", kAnn, {}, {}, MemberRole::member});
  EXPECT_TRUE(*delete_invite(db, "x"));
  EXPECT_FALSE(*delete_invite(db, "x"));
}

TEST_F(InvitesTest, AReusableInviteMatchesWhatTheCreateAsks) {
  constexpr std::int64_t kDay = kDayMs;
  ASSERT_TRUE(meta_set(db, "vanity", "vanity").ok());
  // Made a day ago for a day and a half: 12 h left.
  make({"day", kAnn, {}, kNow - kDay / 2 + kDay, MemberRole::member}, kNow - kDay / 2);
  make({"forever", kAnn, {}, {}, MemberRole::member}, kNow - 100);
  make({"five", kAnn, 5u, {}, MemberRole::member}, kNow - 200);
  make({"vanity", kAnn, 7u, {}, MemberRole::member}, kNow - 300);
  make({"year", kAnn, {}, kNow + 365 * kDay, MemberRole::member}, kNow);
  struct Case {
    const char* name;
    ReuseQuery query;
    std::optional<std::string> found;
  } cases[] = {
      {"a day, half of it left", {kAnn, {}, true, 24 * 3600, false}, "day"},
      {"25 hours is another lifetime", {kAnn, {}, true, 25 * 3600, false}, std::nullopt},
      {"no expiry", {kAnn, {}, false, 0, false}, "forever"},
      {"a maximum of 5", {kAnn, 5u, false, 0, false}, "five"},
      {"another maximum", {kAnn, 4u, false, 0, false}, std::nullopt},
      {"listed", {kAnn, {}, false, 0, true}, std::nullopt},
      {"the vanity code is never handed out", {kAnn, 7u, false, 0, false}, std::nullopt},
      {"beyond a year counts as a year", {kAnn, {}, true, 10ull * 365 * 24 * 3600, false}, "year"},
      {"someone else's", {kBob, {}, false, 0, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_reusable_invite(db, c.query, kNow);
    EXPECT_EQ(found ? std::optional<std::string>(found->code) : std::nullopt, c.found);
  }
  // With less than half its lifetime left, "day" is not handed out.
  EXPECT_EQ(find_reusable_invite(db, {kAnn, {}, true, 24 * 3600, false}, kNow + 1), std::nullopt);
}

}  // namespace
}  // namespace qev::db
