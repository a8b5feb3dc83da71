#include "db/keys.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::db {
namespace {

using sealed::KeyRef;
using sealed::KeyShare;
using sealed::MessageKey;
using sealed::NewShare;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kCat;
using testing::kDan;
using testing::kEve;
using testing::kNow;

constexpr std::int64_t kChannel = 7;
const KeyRef kKey{kAnn, "key-one"};

class KeysTest : public DbTest {
 protected:
  std::vector<NewShare> give(const std::string& giver, const std::string& to, std::int64_t at = kNow,
                             KeyRef key = kKey) {
    const NewShare share{key, to, "nonce-" + giver, "ct-" + giver};
    auto stored = give_key_share(db, kChannel, giver, std::span(&share, 1), at);
    EXPECT_TRUE(stored.ok());
    return stored.ok() ? *stored : std::vector<NewShare>{};
  }
  void publish(const std::string& user) { ASSERT_TRUE(set_message_key(db, {user, "k-" + user, "s-" + user}).ok()); }
};

TEST_F(KeysTest, TheOwnerHoldsItsKeyWithoutAShare) {
  EXPECT_TRUE(has_key_share(db, kChannel, kKey, kAnn));
  EXPECT_FALSE(has_key_share(db, kChannel, kKey, kBob));
  give(kAnn, kBob);
  EXPECT_TRUE(has_key_share(db, kChannel, kKey, kBob));
  EXPECT_FALSE(has_key_share(db, kChannel + 1, kKey, kBob));
}

TEST_F(KeysTest, ARecipientGetsAKeyFromItsOwnerAndAtMostFourOthers) {
  for (const std::string& giver : {kBob, kCat, kDan, kEve}) EXPECT_EQ(give(giver, "R").size(), 1u);
  EXPECT_TRUE(give("F", "R").empty());  // a fifth other giver is skipped without an error
  EXPECT_EQ(give(kBob, "R").size(), 1u);  // one of the four may give again
  EXPECT_EQ(give(kAnn, "R").size(), 1u);  // the owner always may
  EXPECT_EQ(count("SELECT COUNT(*) FROM key_shares WHERE recipient = 'R'"), 5);
}

TEST_F(KeysTest, HoldersComeOwnerFirstThenByTheirEarliestShare) {
  give(kBob, kCat, kNow + 1);
  give(kCat, kDan, kNow + 2);
  give(kDan, kCat, kNow + 3);  // a second share for kCat: listed once
  give(kAnn, kAnn, kNow + 4);
  EXPECT_EQ(key_share_recipients(db, kChannel, kKey), (std::vector<std::string>{kAnn, kCat, kDan}));
}

TEST_F(KeysTest, SharesComeWithTheirGiversPublishedKeyTheOwnersFirst) {
  publish(kAnn);
  publish(kBob);
  give(kBob, kCat, kNow);
  give(kAnn, kCat, kNow + 5);
  give(kDan, kCat, kNow + 1);  // kDan published no key: left out
  auto shares = key_shares_for(db, kChannel, kCat, std::vector<KeyRef>{kKey, {kBob, "none"}});
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0], (KeyShare{kKey, MessageKey{kAnn, "k-" + kAnn, "s-" + kAnn}, "nonce-" + kAnn, "ct-" + kAnn}));
  EXPECT_EQ(shares[1].from.user, kBob);
}

TEST_F(KeysTest, PublishingReplacesTheKeyAndLookupsLeaveOutWhoHasNone) {
  publish(kAnn);
  ASSERT_TRUE(set_message_key(db, {kAnn, "second", "sig2"}).ok());
  auto keys = message_key(db, std::vector<std::string>{kAnn, kBob, kAnn});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.at(kAnn), (MessageKey{kAnn, "second", "sig2"}));
}

TEST_F(KeysTest, RequestsAreCappedAndAnsweredByHolders) {
  const KeyRef other{kBob, "key-two"};
  ASSERT_TRUE(want_key(db, kChannel, kCat, std::vector<KeyRef>{kKey, other}, kNow).ok());
  ASSERT_TRUE(want_key(db, kChannel, kCat, std::vector<KeyRef>{kKey}, kNow + 9).ok());  // again: no change
  ASSERT_TRUE(want_key(db, kChannel, kDan, std::vector<KeyRef>{kKey}, kNow + 1).ok());
  EXPECT_EQ(count("SELECT at FROM key_wants WHERE user_id = '" + kCat + "' AND key_id = 'key-one'"), kNow);
  give(kAnn, kDan);  // kDan's request is answered: it goes
  EXPECT_EQ(count("SELECT COUNT(*) FROM key_wants WHERE user_id = '" + kDan + "'"), 0);
  give(kAnn, kEve);
  // kEve holds key-one: kCat's request for it can be answered by kEve, oldest first.
  EXPECT_EQ(answerable_key_wants(db, kEve, 500), (std::vector<KeyWant>{{kChannel, kCat, kKey}}));
  EXPECT_TRUE(answerable_key_wants(db, kCat, 500).empty());  // never one's own requests
  ASSERT_TRUE(clear_key_wants(db, kChannel, kCat).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM key_wants"), 0);
}

TEST_F(KeysTest, TheCapIsCheckedInsideTheQuery) {
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
      "INSERT INTO key_wants SELECT 1, 'o', 'k' || i, '" + kCat + "', 0 FROM n");
  std::vector<KeyRef> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({kAnn, "new" + std::to_string(i)});
  ASSERT_TRUE(want_key(db, kChannel, kCat, ten, kNow).ok());  // 4,999: still below
  EXPECT_EQ(count("SELECT COUNT(*) FROM key_wants"), 5009);
  ASSERT_TRUE(want_key(db, kChannel, kCat, std::vector<KeyRef>{{kAnn, "more"}}, kNow).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM key_wants"), 5009);
}

TEST_F(KeysTest, HandingOverIsAllOrNothing) {
  testing::fail_on(db, "boom", "INSERT ON key_shares WHEN NEW.recipient = 'two'");
  const NewShare shares[] = {{kKey, "one", "n", "c"}, {kKey, "two", "n", "c"}};
  EXPECT_FALSE(give_key_share(db, kChannel, kBob, shares, kNow).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM key_shares"), 0);
}

TEST_F(KeysTest, VouchesAreReplacedWholeAndListedNewestFirst) {
  const records::Vouch v1{"ignored", kBob, {1, 2, 3}}, v2{kAnn, kCat, {4}};
  ASSERT_TRUE(replace_vouches(db, kAnn, std::vector<records::Vouch>{v1, v2}, kNow).ok());
  sql("UPDATE vouches SET at = at + 1 WHERE for_uid = '" + kCat + "'");
  ASSERT_TRUE(replace_vouches(db, kDan, std::vector<records::Vouch>{{kDan, kBob, {9}}}, kNow).ok());
  EXPECT_EQ(vouches_by(db, std::vector<std::string>{kAnn, kDan}, 2000),
            (std::vector<records::Vouch>{{kAnn, kCat, {4}}, {kAnn, kBob, {1, 2, 3}}, {kDan, kBob, {9}}}));
  EXPECT_EQ(vouches_by(db, std::vector<std::string>{kAnn, kDan}, 1).size(), 1u);  // the limit is over all
  const auto for_bob = vouches_for(db, kBob, 10);
  ASSERT_EQ(for_bob.size(), 2u);
  EXPECT_EQ(for_bob[0].for_, kBob);

  sql("UPDATE vouches SET sig = '***' WHERE by = '" + kDan + "'");
  EXPECT_EQ(vouches_for(db, kBob, 10).size(), 1u);  // a signature that does not decode is left out
  ASSERT_TRUE(replace_vouches(db, kAnn, {}, kNow).ok());
  EXPECT_TRUE(vouches_by(db, std::vector<std::string>{kAnn}, 10).empty());
}

TEST_F(KeysTest, AFailedVouchReplacementKeepsTheOldVouches) {
  ASSERT_TRUE(replace_vouches(db, kAnn, std::vector<records::Vouch>{{kAnn, kBob, {1}}}, kNow).ok());
  testing::fail_on(db, "boom", "INSERT ON vouches");
  EXPECT_FALSE(replace_vouches(db, kAnn, std::vector<records::Vouch>{{kAnn, kCat, {1}}}, kNow).ok());
  EXPECT_EQ(vouches_by(db, std::vector<std::string>{kAnn}, 10).size(), 1u);
}

}  // namespace
}  // namespace qev::db
