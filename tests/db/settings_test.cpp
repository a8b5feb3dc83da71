/*
 * Checks the key and value settings, the rules that turn a setting's text into on or off, and the
 * pruning of invites. Settings can be read in two ways: meta_get gives nothing both for a missing
 * key and for a failed read, while meta_read reports the failure as an error. The pruning test
 * runs the same call three times on one set of invites, changing only whether an owner exists.
 */
#include "db/settings.hpp"

#include <gtest/gtest.h>

#include "db/invites.hpp"
#include "db/members.hpp"
#include "fixture.hpp"

namespace qev::db {
namespace {

using testing::DbTest;
using testing::kAnn;
using testing::kDayMs;
using testing::kNow;

TEST_F(DbTest, SettingsAreStoredReplacedAndReadBack) {
  EXPECT_EQ(meta_get(db, "name"), std::nullopt);
  ASSERT_TRUE(meta_set(db, "name", "One").ok());
  ASSERT_TRUE(meta_set(db, "name", "Two").ok());
  EXPECT_EQ(meta_get(db, "name"), "Two");
  EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key = 'name'"), 1);
  auto read = meta_read(db, "nothing");
  // A missing key is a successful read without a value, which is how a caller tells it from a
  // failed one.
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, std::nullopt);
}

TEST_F(DbTest, AFailedSettingReadIsAnErrorForMetaReadAndNoneForMetaGet) {
  sql("INSERT INTO meta VALUES ('jackpot', x'01')");  // not text
  EXPECT_EQ(meta_get(db, "jackpot"), std::nullopt);
  EXPECT_FALSE(meta_read(db, "jackpot").ok());
  sql("ALTER TABLE meta RENAME TO gone");
  EXPECT_FALSE(meta_read(db, "name").ok());
  EXPECT_EQ(meta_get(db, "name"), std::nullopt);
  EXPECT_FALSE(meta_set(db, "name", "x").ok());
}

// The two rules differ in their default: short_links_on is off only for "0", so unset or unknown
// text means on, while only_one_is_on takes nothing but "1" as on.
TEST(SettingRules, OnAndOff) {
  EXPECT_TRUE(short_links_on(std::nullopt));
  EXPECT_TRUE(short_links_on("yes"));
  EXPECT_TRUE(short_links_on("1"));
  EXPECT_FALSE(short_links_on("0"));
  EXPECT_TRUE(only_one_is_on("1"));
  EXPECT_FALSE(only_one_is_on("true"));
  EXPECT_FALSE(only_one_is_on(""));
  EXPECT_FALSE(only_one_is_on(std::nullopt));
}

TEST_F(DbTest, PruningRemovesExpiredInvitesAndOwnerInvitesOnceAnOwnerExists) {
  const auto invite = [&](std::string code, std::optional<std::int64_t> expires, records::MemberRole role) {
    ASSERT_TRUE(create_invite(db, {std::move(code), "server", {}, expires, role}, kNow).ok());
  };
  // An invite goes once its expiry lies before the given time: kNow - 1 is removed, kNow itself
  // stays.
  invite("past", kNow - 1, records::MemberRole::member);
  invite("now", kNow, records::MemberRole::member);
  invite("later", kNow + kDayMs, records::MemberRole::member);
  invite("owner-forever", std::nullopt, records::MemberRole::owner);
  invite("owner-week", kNow + 7 * kDayMs, records::MemberRole::owner);

  ASSERT_TRUE(prune_invites(db, kNow).ok());
  EXPECT_FALSE(invite_is_bot(db, "x"));
  // The db:: prefix is needed because the local lambda of the same name hides the function.
  EXPECT_EQ(db::invite(db, "past"), std::nullopt);
  EXPECT_TRUE(db::invite(db, "now"));  // expiring at this very millisecond
  EXPECT_TRUE(db::invite(db, "owner-forever"));  // no owner yet

  // A banned owner is no owner.
  ASSERT_TRUE(upsert_member(db, kAnn, "Ann", records::MemberRole::owner, false, kNow).ok());
  sql("UPDATE users SET banned = 1");
  ASSERT_TRUE(prune_invites(db, kNow).ok());
  EXPECT_TRUE(db::invite(db, "owner-forever"));

  sql("UPDATE users SET banned = 0");
  // With the ban lifted, Ann counts as an owner, so the owner invite without an expiry goes. The
  // one that ends in a week stays, as does the member invite.
  ASSERT_TRUE(prune_invites(db, kNow).ok());
  EXPECT_EQ(db::invite(db, "owner-forever"), std::nullopt);
  EXPECT_TRUE(db::invite(db, "owner-week"));
  EXPECT_TRUE(db::invite(db, "later"));
}

}  // namespace
}  // namespace qev::db
