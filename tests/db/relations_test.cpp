/*
 * Checks relations between members, which are stored as directed rows: one member, the other, and
 * a kind. The same pair can have several kinds at once, in either direction, and the queries turn
 * these rows into the single relation that the asking member sees. Tests add rows through the
 * fixture's helpers, then compare both members' views, and count rows directly where the views
 * would not show them.
 */
#include "db/relations.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::db {
namespace {

using records::RelationKind;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kCat;
using testing::kDan;
using testing::kNow;

class RelationsTest : public DbTest {
 protected:
  // A failed ASSERT leaves only this helper, so the test that called it goes on, though marked as
  // failed.
  void add(const std::string& a, const std::string& b, StoredRelation kind) {
    ASSERT_TRUE(add_relation(db, a, b, kind, kNow).ok());
  }
  // A friendship is two rows, one from each side, while a request or a block is a single row from
  // the member who made it.
  void befriend(const std::string& a, const std::string& b) {
    add(a, b, StoredRelation::friends);
    add(b, a, StoredRelation::friends);
  }
};

TEST_F(RelationsTest, EachMemberSeesTheRelationFromTheirOwnSide) {
  befriend(kAnn, kBob);
  add(kAnn, kBob, StoredRelation::blocked);
  add(kCat, kAnn, StoredRelation::asked);
  // Ann has both a friend row and a block towards Bob, and the block wins. Bob has only his friend
  // row, so he still sees a friend.
  EXPECT_EQ(relation_between(db, kAnn, kBob), RelationKind::blocked);
  EXPECT_EQ(relation_between(db, kBob, kAnn), RelationKind::friend_);
  EXPECT_EQ(relation_between(db, kCat, kAnn), RelationKind::outgoing);
  EXPECT_EQ(relation_between(db, kAnn, kCat), RelationKind::incoming);
  EXPECT_EQ(relation_between(db, kAnn, kDan), std::nullopt);
  EXPECT_TRUE(*blocked_either(db, kAnn, kBob));
  EXPECT_TRUE(*blocked_either(db, kBob, kAnn));
  EXPECT_FALSE(*blocked_either(db, kAnn, kCat));
  // A request counts for the member who sent it, so Cat has one and Ann, who received it, has
  // none.
  EXPECT_EQ(*count_outgoing_requests(db, kCat), 1);
  EXPECT_EQ(*count_outgoing_requests(db, kAnn), 0);

  const auto related = [&](const std::string& id) {
    // Sorting by id keeps the comparison independent of the order in which the rows come back.
    auto list = related_users(db, id);
    std::sort(list.begin(), list.end(), [](auto& x, auto& y) { return x.user_id < y.user_id; });
    return list;
  };
  EXPECT_EQ(related(kAnn), (std::vector<records::Relation>{{kBob, RelationKind::blocked},
                                                           {kCat, RelationKind::incoming}}));
  EXPECT_EQ(related(kBob), (std::vector<records::Relation>{{kAnn, RelationKind::friend_}}));
}

TEST_F(RelationsTest, ABlockedMemberGetsNoRelationForTheBlock) {
  add(kAnn, kBob, StoredRelation::blocked);
  // Bob isn't told of the block through his relations; blocked_either is the check that finds it
  // from both sides.
  EXPECT_EQ(relation_between(db, kBob, kAnn), std::nullopt);
  EXPECT_TRUE(related_users(db, kBob).empty());
}

TEST_F(RelationsTest, RemovingTakesBothDirectionsAndUnblockingOnlyOne) {
  befriend(kAnn, kBob);
  // This request runs from Bob to Ann, against the order of the arguments below, so it goes only
  // if the removal covers both directions.
  add(kBob, kAnn, StoredRelation::asked);
  add(kAnn, kBob, StoredRelation::blocked);
  add(kBob, kAnn, StoredRelation::blocked);
  const StoredRelation kinds[] = {StoredRelation::asked, StoredRelation::friends};
  ASSERT_TRUE(remove_relation(db, kAnn, kBob, kinds).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM relations WHERE kind != 2"), 0);
  // Bob's own block must outlast this, or Ann could lift a block that he set.
  ASSERT_TRUE(unblock(db, kAnn, kBob).ok());
  EXPECT_EQ(relation_between(db, kBob, kAnn), RelationKind::blocked);
  EXPECT_EQ(relation_between(db, kAnn, kBob), std::nullopt);
}

TEST_F(RelationsTest, AddingAgainKeepsTheFirstTime) {
  add(kAnn, kBob, StoredRelation::asked);
  // The repeat succeeds but changes nothing: the stored time stays kNow, not kNow + 5.
  ASSERT_TRUE(add_relation(db, kAnn, kBob, StoredRelation::asked, kNow + 5).ok());
  EXPECT_EQ(count("SELECT created_at FROM relations"), kNow);
}

TEST_F(RelationsTest, ChecksBehindRefusalsFailClosed) {
  add(kAnn, kBob, StoredRelation::blocked);
  sql("ALTER TABLE relations RENAME TO gone");
  EXPECT_FALSE(blocked_either(db, kAnn, kBob).ok());  // never "not blocked"
  // A count of 0 here would look like a member with no open requests, so the failure has to stay
  // visible.
  EXPECT_FALSE(count_outgoing_requests(db, kAnn).ok());
}

}  // namespace
}  // namespace qev::db
