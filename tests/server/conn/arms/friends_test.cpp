/*
 * Checks friend requests, friendships and blocks between pairs of members. A relation is read from
 * one side, so a single request is "outgoing" to the asker and "incoming" to the one asked, and a
 * block shows to the blocker alone. The tests act from both sides and then read the event each
 * session got. Since last_kind() wants exactly one event, drain() comes before a step that follows
 * others.
 */
#include "server/conn/arms/friends.hpp"

#include "../fixture.hpp"
#include "db/relations.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;
using records::RelationKind;

class ConnFriendsTest : public ConnTest {
 protected:
  // The order of arguments matters: this is how `a` sees `b`. It is empty when there is nothing
  // between them.
  std::optional<RelationKind> seen_by(const Member& a, const Member& b) {
    return db::relation_between(hub().db, a.id, b.id);
  }
  // The kind of the only `relation_updated` the member got, as its text.
  std::string last_kind(Member& m) {
    const auto got = m.session->bodies();
    // Any other number of events gives a text with the count, so a failed comparison says how many
    // there were.
    if (got.size() != 1) return "events: " + std::to_string(got.size());
    const Json doc(got[0]);  // the kind is a view into it
    const auto kind = Json::at(doc.root(), "ev", "kind");
    // A relation that has ended is sent without a kind, which is reported here as "null".
    return kind.is(json::Kind::String) ? std::string(kind.as_string()) : "null";
  }
};

TEST_F(ConnFriendsTest, WhoCanBeAsked) {
  Member& ann = member();
  Member& bot = member(MemberRole::member, true);
  const std::string banned = new_member_id();
  // This id was never added as a member, yet banning it succeeds. The reply to the request says
  // they are not a member and does not mention the ban.
  ASSERT_TRUE(db::remove_member(hub().db, banned, true, 0));
  EXPECT_EQ(said(ann, FriendRequest{"x"}), "not_found: No such member.");
  EXPECT_EQ(said(ann, FriendRequest{ann.id}), "bad_request: That's you.");
  EXPECT_EQ(said(ann, FriendRequest{bot.id}), "forbidden: Bots can't be friends.");
  EXPECT_EQ(said(ann, FriendRequest{banned}), "not_found: They aren't a member of this server.");
  EXPECT_EQ(said(ann, FriendAccept{bot.id}), "bad_request: There's no friend request from them.");
}

TEST_F(ConnFriendsTest, AskingBackMakesFriendsAtOnce) {
  Member& ann = member();
  Member& bob = member();
  EXPECT_EQ(said(ann, FriendRequest{bob.id}), "ok");
  EXPECT_EQ(last_kind(ann), "outgoing");
  EXPECT_EQ(last_kind(bob), "incoming");
  EXPECT_EQ(said(ann, FriendRequest{bob.id}), "ok");  // again: nothing changes
  drain();
  // Ann's request is still waiting, so bob asking her counts as accepting it.
  EXPECT_EQ(said(bob, FriendRequest{ann.id}), "ok");
  EXPECT_EQ(last_kind(ann), "friend");
  EXPECT_EQ(last_kind(bob), "friend");
  EXPECT_EQ(said(bob, FriendRemove{ann.id}), "ok");
  // One side's removal ends the friendship for both.
  EXPECT_EQ(seen_by(ann, bob), std::nullopt);
}

TEST_F(ConnFriendsTest, AcceptingARequest) {
  Member& ann = member();
  Member& bob = member();
  ASSERT_EQ(said(ann, FriendRequest{bob.id}), "ok");
  // The one who asked cannot accept their own request; it has to come from the other side.
  EXPECT_EQ(said(ann, FriendAccept{bob.id}), "bad_request: There's no friend request from them.");
  EXPECT_EQ(said(bob, FriendAccept{ann.id}), "ok");
  EXPECT_EQ(seen_by(ann, bob), RelationKind::friend_);
  EXPECT_EQ(seen_by(bob, ann), RelationKind::friend_);
}

TEST_F(ConnFriendsTest, TwoHundredWaitingRequestsAreTheMost) {
  Member& ann = member();
  Member& bob = member();
  std::vector<std::string> asked;
  for (int i = 0; i < 200; ++i) {
    asked.push_back(add_member(new_member_id()));
    // Written directly as requests from ann. The limit counts those she has sent that are still
    // waiting.
    ASSERT_TRUE(db::add_relation(hub().db, ann.id, asked.back(), db::StoredRelation::asked, 0));
  }
  EXPECT_EQ(said(ann, FriendRequest{bob.id}), "bad_request: You have a lot of friend requests waiting already.");
  // Removing also withdraws a request not yet answered. That leaves 199, so one more fits.
  ASSERT_EQ(said(ann, FriendRemove{asked.front()}), "ok");
  EXPECT_EQ(said(ann, FriendRequest{bob.id}), "ok");
}

TEST_F(ConnFriendsTest, BlocksEndFriendshipsAndAreOneSided) {
  Member& ann = member();
  Member& bob = member();
  ASSERT_EQ(said(ann, FriendRequest{bob.id}), "ok");
  ASSERT_EQ(said(bob, FriendAccept{ann.id}), "ok");
  drain();
  EXPECT_EQ(said(ann, Block{ann.id}), "bad_request: You can't block yourself.");
  EXPECT_EQ(said(ann, Block{bob.id}), "ok");
  EXPECT_EQ(last_kind(ann), "blocked");
  // Bob learns that the friendship is gone, not that he has been blocked.
  EXPECT_EQ(last_kind(bob), "null");
  EXPECT_EQ(said(bob, FriendRequest{ann.id}), "forbidden: You can't add this person as a friend.");
  EXPECT_EQ(said(ann, Block{bob.id}), "ok");  // again: nothing changes

  ASSERT_EQ(said(bob, Block{ann.id}), "ok");
  drain();
  // With blocks both ways, this lifts ann's own and leaves bob's. She then sees no relation,
  // although blocked_either still holds for the pair.
  EXPECT_EQ(said(ann, Unblock{bob.id}), "ok");
  EXPECT_EQ(last_kind(ann), "null");
  EXPECT_EQ(last_kind(bob), "blocked");
  EXPECT_TRUE(*db::blocked_either(hub().db, ann.id, bob.id));
  EXPECT_EQ(said(ann, Unblock{ann.id}), "ok");
}

}  // namespace
}  // namespace qev::conn
