/*
 * Checks who is asked to pass on a sealed key. ask_for_keys starts from a member who lacks keys
 * and looks for online holders; offer_pending_keys starts from a holder and looks for stored waits
 * it can answer. The helpers write shares, message keys and waits straight to the database,
 * sessions then log in quietly, and the frames they get are compared with KeysWanted bodies built
 * here. The helpers step the clock between writes, so that stored times give an order to check.
 */
#include "server/hub/keys.hpp"

#include "db/dms.hpp"
#include "db/keys.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;

// A group of seven; ann owns the key K and hands it out.
class HubKeysTest : public HubTest {
 protected:
  void SetUp() override {
    for (const char* id : {"ann", "bob", "cid", "dan", "eve", "fay", "gil"}) add_member(id);
    const std::string others[] = {"bob", "cid", "dan", "eve", "fay", "gil"};
    group = *db::create_group(hub().db, "ann", others, clock().unix_ms());
  }
  // ann shares `key` with each member in turn, a second apart.
  void share(const sealed::KeyRef& key, std::vector<std::string> to) {
    // One call for each member, so bob's share is dated 0 s, cid's 1 s, dan's 2 s and so on.
    for (const auto& member : to) {
      const sealed::NewShare s{key, member, "nonce", "ct"};
      ASSERT_TRUE(db::give_key_share(hub().db, group, "ann", std::span(&s, 1), clock().unix_ms()));
      clock().advance(1s);
    }
  }
  // Gives the member a message key, which an offer needs to name whom the key is for.
  void publish(const std::string& member) {
    ASSERT_TRUE(db::set_message_key(hub().db, key_of(member)));
  }
  void want(const std::string& member, std::vector<sealed::KeyRef> keys) {
    // The keys of one call share one time; the step after it dates the next member's wait a second
    // later.
    ASSERT_TRUE(db::want_key(hub().db, group, member, keys, clock().unix_ms()));
    clock().advance(1s);
  }
  static sealed::MessageKey key_of(const std::string& member) { return {member, member + "-key", member + "-sig"}; }

  std::int64_t group = 0;
  const sealed::KeyRef k{"ann", "k1"};
};

TEST_F(HubKeysTest, AtMostThreeOnlineHoldersAreAsked) {
  share(k, {"bob", "cid", "dan", "eve", "fay"});
  // bob is online twice but counts as one holder. If sessions were counted, his two would leave
  // room for only one more and dan wouldn't be asked.
  FakeSession& bob1 = login_quiet("bob");
  FakeSession& bob2 = login_quiet("bob");
  std::map<std::string, FakeSession*> s;
  for (const char* id : {"cid", "dan", "eve", "fay", "gil"}) s[id] = &login_quiet(id);

  const sealed::KeyRef keys[] = {k};
  ask_for_keys(hub(), group, key_of("gil"), keys);
  const std::string asked = body_of(events::KeysWanted{group, key_of("gil"), {k}});
  EXPECT_EQ(bob1.bodies(), std::vector<std::string>{asked});
  EXPECT_EQ(bob2.bodies(), std::vector<std::string>{asked}) << "every session of an asked holder";
  EXPECT_EQ(s["cid"]->bodies(), std::vector<std::string>{asked});
  EXPECT_EQ(s["dan"]->bodies(), std::vector<std::string>{asked});
  // eve and fay hold the key but were given it fourth and fifth, past the limit of three. gil is
  // the one asking.
  for (const char* id : {"eve", "fay", "gil"}) EXPECT_TRUE(s[id]->frames().empty()) << id;
}

TEST_F(HubKeysTest, OfflineHoldersAndTheRequesterItselfAreNotAsked) {
  share(k, {"bob", "cid"});
  FakeSession& bob = login_quiet("bob");
  const sealed::KeyRef keys[] = {k};
  ask_for_keys(hub(), group, key_of("bob"), keys);  // bob holds it, cid is offline
  EXPECT_TRUE(bob.frames().empty());

  FakeSession& dan = login_quiet("dan");
  const sealed::KeyRef k2{"ann", "k2"};
  share(k2, {"dan"});
  // Two keys with different holders in one request: bob is asked for k alone and dan for k2 alone,
  // each in one frame. cid holds k too but is still offline.
  const sealed::KeyRef both[] = {k, k2};
  ask_for_keys(hub(), group, key_of("gil"), both);
  EXPECT_EQ(bob.bodies(), std::vector<std::string>{body_of(events::KeysWanted{group, key_of("gil"), {k}})});
  EXPECT_EQ(dan.bodies(), std::vector<std::string>{body_of(events::KeysWanted{group, key_of("gil"), {k2}})});
}

TEST_F(HubKeysTest, APublisherIsOfferedTheWaitsItCanAnswer) {
  share(k, {"bob"});
  publish("cid");
  publish("dan");
  want("cid", {k});
  want("dan", {k});
  want("eve", {k});  // eve has no message key: skipped, and her wait stays
  FakeSession& bob1 = login_quiet("bob");
  FakeSession& bob2 = login_quiet("bob");

  offer_pending_keys(hub(), "bob", bob1.id);
  // One frame for each waiting member, cid's first, as that wait is a second older.
  EXPECT_EQ(bob1.bodies(), (std::vector<std::string>{body_of(events::KeysWanted{group, key_of("cid"), {k}}),
                                                      body_of(events::KeysWanted{group, key_of("dan"), {k}})}));
  EXPECT_TRUE(bob2.frames().empty()) << "only the publishing session";
  // An offer is not an answer: all three waits stay stored, those just offered included.
  EXPECT_EQ(db::answerable_key_wants(hub().db, "bob", 10).size(), 3u);
}

TEST_F(HubKeysTest, AWaitingMemberWhoLostAccessLosesItsWaits) {
  share(k, {"bob"});
  publish("dan");
  want("dan", {k});
  // dan has to leave after asking: the wait was made by a member and outlives the membership.
  ASSERT_TRUE(db::leave_group(hub().db, group, "dan"));
  FakeSession& bob = login_quiet("bob");
  offer_pending_keys(hub(), "bob", bob.id);
  EXPECT_TRUE(bob.frames().empty());
  // The offer not only skips this wait, it leaves none behind, unlike eve's above, which is kept
  // for when she has a key.
  EXPECT_TRUE(db::answerable_key_wants(hub().db, "bob", 10).empty());
}

TEST_F(HubKeysTest, AtMostFiveHundredWaitsAreOffered) {
  std::vector<sealed::KeyRef> keys;
  std::vector<sealed::NewShare> shares;
  for (int i = 0; i < 600; ++i) {
    keys.push_back({"ann", "k" + std::to_string(i)});
    // bob is given all 600 keys, so he could answer the whole wait and only the limit can shorten
    // the offer.
    shares.push_back({keys.back(), "bob", "nonce", "ct"});
  }
  ASSERT_TRUE(db::give_key_share(hub().db, group, "ann", shares, clock().unix_ms()));
  publish("cid");
  want("cid", keys);
  FakeSession& bob = login_quiet("bob");
  offer_pending_keys(hub(), "bob", bob.id);
  const auto got = bob.bodies();
  // One member waits in one group, so the keys travel in a single frame, 500 of the 600.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Json::at(Json(got[0]).root(), "ev", "keys").as_array().size(), 500u);
}

}  // namespace
}  // namespace qev::hub
