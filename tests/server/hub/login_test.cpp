/*
 * Exercises log_in and session_ended through fake sessions and reads what those were sent. A login
 * that works gives the new session one `ready` with the hub as that member may see it, and tells
 * others only if their view of the member changes; a refused one leaves the member offline. An
 * ending session leaves voice first and then changes presence, while a removal tells the sessions
 * at once and closes their links later. Quiet logins and drain() clear the frames, so that a check
 * reads just what the step before it caused.
 */
#include "server/hub/login.hpp"

#include <map>

#include "db/dms.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "server/hub/presence.hpp"
#include "server/hub/views.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::ChannelKind;
using records::MemberRole;

class HubLoginTest : public HubTest {
 protected:
  // Builds the Login by hand and returns the Status unchecked, so that a test can look at a
  // refusal. The fake's user and id are filled in first, because the Login is made from them.
  Status try_login(const std::string& user, FakeSession& s, std::uint64_t re = 1) {
    s.user = user;
    s.id = hub().take_session_id();
    return log_in(hub(), Login{s.id, user, s.link, s.outbox, s.voice_cell, re, true, false, false, 15});
  }
  // ann online twice, and bob watching.
  struct TwoAndOne {
    // References only: the sessions belong to the fixture, so this may be returned and unpacked
    // freely.
    FakeSession& bob;
    FakeSession& a1;
    FakeSession& a2;
  };
  TwoAndOne ann_twice_and_bob() {
    add_member("ann");
    add_member("bob");
    // bob is online before ann and would hear her arrive, yet starts with no frames, because the
    // quiet logins leave none.
    FakeSession& bob = login_quiet("bob");
    FakeSession& a1 = login_quiet("ann");
    return {bob, a1, login_quiet("ann")};
  }
  // The one `ready` the session got.
  Json ready_of(FakeSession& s) {
    auto bodies = s.bodies();
    // EXPECT and not ASSERT, which can't be used in a function that returns a value. If nothing
    // was sent, at(0) below throws instead of reading past the end.
    EXPECT_EQ(bodies.size(), 1u);
    EXPECT_EQ(type_of(bodies.at(0)), "ready");
    return Json(std::move(bodies.at(0)));
  }
};

TEST_F(HubLoginTest, ReadyCarriesWhatTheMemberMaySee) {
  // The last argument is how long ago the member joined: ann two hours, bob one, cid just now.
  // That gives the order checked below.
  add_member("ann", MemberRole::owner, 2h);
  add_member("bob", MemberRole::member, 1h);
  add_member("cid");
  const auto r = add_role("R");
  give_roles("bob", {r});
  // Three channels for three answers: "pub" is open, "priv" is open to bob through R, and "staff"
  // is private with no role, so his `ready` must leave it out.
  add_channel("pub");
  add_channel("priv", ChannelKind::text, true, {r});
  const auto staff = add_channel("staff", ChannelKind::voice, true);
  ASSERT_TRUE(db::meta_set(hub().db, db::key::name, "Lounge"));
  ASSERT_TRUE(db::open_dm(hub().db, "ann", "bob", clock().unix_ms()));
  const std::string others[] = {"cid"};
  // bob's group with cid; the conversation above is his with ann. He should find one of each.
  ASSERT_TRUE(db::create_group(hub().db, "bob", others, clock().unix_ms()));
  FakeSession& ann = login_quiet("ann");
  // ann sits in the staff channel with herself as the only one who may know. Her entry must not
  // reach bob's voice roster.
  put_in_voice(ann, staff.id, std::vector<std::string>{"ann"});
  FakeSession& cid = login_quiet("cid");
  const VoiceNumber open_voice = put_in_voice(cid, 424242);

  // `true` asks for groups, and 7 is the request number that `ready` has to carry back as `re`.
  FakeSession& bob = login("bob", true, 15, 7);
  const Json ready = ready_of(bob);
  const json::Value ev = Json::at(ready.root(), "ev");
  EXPECT_EQ(Json::at(ready.root(), "re").as_unsigned(), 7u);
  EXPECT_EQ(Json::at(ev, "me", "user_id").as_string(), "bob");
  EXPECT_TRUE(Json::at(ev, "me", "online").as_bool());
  EXPECT_EQ(Json::texts(Json::at(ev, "channels"), "name"), (std::vector<std::string>{"pub", "priv"}));
  EXPECT_EQ(Json::texts(Json::at(ev, "members"), "user_id"), (std::vector<std::string>{"ann", "bob", "cid"}))
      << "members in the order they joined";
  // bob is among them: his own login already counts in the `ready` it produces.
  for (const auto& m : Json::at(ev, "members").as_array()) EXPECT_TRUE(Json::at(m, "online").as_bool());
  EXPECT_EQ(Json::at(ev, "server", "name").as_string(), "Lounge");
  EXPECT_TRUE(Json::at(ev, "server", "new_bug_reports").is(json::Kind::Null)) << "not an owner";
  ASSERT_EQ(Json::at(ev, "voice").as_array().size(), 1u) << "the voice roster bob may know of";
  EXPECT_EQ(Json::at(Json::at(ev, "voice").as_array()[0], "session").as_unsigned(), value(open_voice));
  EXPECT_EQ(Json::texts(Json::at(ev, "roles"), "name"), std::vector<std::string>{"R"});
  const auto features = Json::at(ev, "features").as_array();
  // Length and both ends are pinned, so adding a feature means changing the count here, and the
  // last name too if it goes at the end.
  ASSERT_EQ(features.size(), 54u);
  EXPECT_EQ(features.front().as_string(), "roles");
  EXPECT_EQ(features.back().as_string(), "dm-files-2gb");
  EXPECT_EQ(Json::texts(Json::at(ev, "dms"), "with"), std::vector<std::string>{"ann"});
  EXPECT_EQ(Json::at(ev, "groups").as_array().size(), 1u);

  // The others hear that bob came online.
  EXPECT_EQ(ann.types(), std::vector<std::string>{"member_upserted"});
  EXPECT_EQ(cid.types(), std::vector<std::string>{"member_upserted"});
  EXPECT_TRUE(bob.frames().empty()) << "not to its own new session";

  // A client without groups gets none, and the owner's view keeps the counts.
  FakeSession& cid2 = login("cid", false, 15, 8);
  EXPECT_TRUE(Json::at(Json::at(ready_of(cid2).root(), "ev"), "groups").is(json::Kind::Null));
}

TEST_F(HubLoginTest, RefusesStrangersBannedMembersAndASeventhSession) {
  add_member("ann");
  add_member("out");
  ASSERT_TRUE(db::remove_member(hub().db, "out", true, clock().unix_ms()));
  // A stranger and a banned member get the same code and words, so the answer doesn't tell which
  // of the two it was.
  for (const char* who : {"nobody", "out"}) {
    FakeSession s;
    const Status st = try_login(who, s);
    ASSERT_FALSE(st) << who;
    EXPECT_EQ(st.error().code(), Code::banned);
    EXPECT_EQ(st.error().message(), "You are not a member of this server.");
  }
  // Six sessions are allowed for one member; the quiet logins fill them all.
  for (int i = 0; i < 6; ++i) login_quiet("ann");
  FakeSession seventh;
  const Status st = try_login("ann", seventh);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), Code::rate_limited);
  EXPECT_EQ(st.error().message(), "You're connected from too many places at once.");
}

TEST_F(HubLoginTest, OthersHearOfALoginOnlyWhenTheMemberWasAwayOrIdle) {
  for (const char* id : {"ann", "bob", "cid"}) add_member(id);
  FakeSession& bob = login_quiet("bob");
  // ann: one session idle, one active; cid: both idle.
  FakeSession& a1 = login_quiet("ann");
  login_quiet("ann");
  FakeSession& c1 = login_quiet("cid");
  FakeSession& c2 = login_quiet("cid");
  for (FakeSession* s : {&a1, &c1, &c2}) set_idle(hub(), s->id, true);
  // Drops whatever the idle changes sent, so that the frames below come from the logins alone.
  drain();

  // The new session is active, but so was one of ann's before. What others see of her stays the
  // same and nothing is sent.
  login("ann");
  EXPECT_TRUE(bob.frames().empty()) << "one of ann's sessions was active";
  // cid was idle on both sessions and now has an active one, so the view changes from idle to
  // active.
  login("cid");
  EXPECT_EQ(bob.types(), std::vector<std::string>{"member_upserted"});
  EXPECT_EQ(c1.types(), std::vector<std::string>{"member_upserted"}) << "the member's other sessions too";
}

TEST_F(HubLoginTest, ReadyShowsEachMembersPresenceOverAllTheirSessions) {
  for (const char* id : {"ann", "bob", "cid", "dan", "eve"}) add_member(id);
  // ann: one session idle, one active; cid: both idle; dan: one of two on
  // do-not-disturb; eve: away.
  FakeSession& a1 = login_quiet("ann");
  login_quiet("ann");
  FakeSession& c1 = login_quiet("cid");
  FakeSession& c2 = login_quiet("cid");
  FakeSession& d1 = login_quiet("dan");
  login_quiet("dan");
  for (FakeSession* s : {&a1, &c1, &c2}) set_idle(hub(), s->id, true);
  set_dnd(hub(), d1.id, true);
  drain();

  FakeSession& bob = login("bob");
  // The `ready` is the first frame, and its member list already sums up the sessions.
  const auto got = bob.bodies();
  ASSERT_FALSE(got.empty());
  const Json ready(got.front());
  std::map<std::string, std::string> flags;
  for (const auto& m : Json::at(ready.root(), "ev", "members").as_array()) {
    // Turns a flag into its first letter, or "-" if it is false, null or not there, so that three
    // flags read as one short word.
    const auto flag = [&](std::string_view key) {
      const json::Value v = Json::at(m, key);
      return v.is(json::Kind::Bool) && v.as_bool() ? std::string(key.substr(0, 1)) : std::string("-");
    };
    flags[std::string(Json::at(m, "user_id").as_string())] = flag("online") + flag("idle") + flag("dnd");
  }
  // Idle needs all sessions idle: cid has both, ann only one of two. Do-not-disturb needs just
  // one, so dan shows it. eve has no session and gets no flag at all.
  const std::map<std::string, std::string> expected = {
      {"ann", "o--"}, {"bob", "o--"}, {"cid", "oi-"}, {"dan", "o-d"}, {"eve", "---"}};
  EXPECT_EQ(flags, expected);
}

TEST_F(HubLoginTest, ABigReadyLeavesOutTheOldestOfflineMembers) {
  // 12,000 offline members of 100-character names: about 1.9 MB of members.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
      "INSERT INTO users(id, name, role, banned, joined_at, last_seen) "
      "SELECT printf('old%05d', i), printf('%0100d', i), 0, 0, i, 0 FROM n;");
  // The old members joined at 1 to 12,000, and ann and bob join at the clock's time, so these two
  // stand at the end of the list.
  add_member("ann");
  add_member("bob");
  login_quiet("ann");
  FakeSession& bob = login("bob");
  auto bodies = bob.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_LE(bodies[0].size() + 4, kReadyTarget);
  const Json ready(std::move(bodies[0]));
  const auto ids = Json::texts(Json::at(ready.root(), "ev", "members"), "user_id");
  // More than ann and bob means that some offline members were kept; fewer than 12,000 + 2 means
  // that some were left out.
  ASSERT_GT(ids.size(), 2u);
  EXPECT_LT(ids.size(), 12'002u);
  EXPECT_EQ(ids[ids.size() - 2], "ann") << "online members stay";
  EXPECT_EQ(ids.back(), "bob");
  EXPECT_EQ(ids[ids.size() - 3], "old12000") << "the newest offline member stays";
  EXPECT_NE(ids.front(), "old00001") << "the oldest go first";
}

TEST_F(HubLoginTest, AReadyThatCannotBeSentRefusesTheLoginAndShowsNobodyOnline) {
  add_member("ann");
  add_member("bob");
  // Someone has to be online to show that no word of bob's failed logins gets out.
  FakeSession& ann = login_quiet("ann");
  // Channels are never left out of `ready`: 1,200 topics of 1,000 characters.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
      "INSERT INTO channels(kind, name, topic, position, created_at) "
      "SELECT 0, printf('c%d', i), printf('%01000d', i), i, 0 FROM n;");
  LogCapture log;
  FakeSession big;
  // The topics alone are 1,200 × 1,000 characters, about 1.2 MB, and can't be trimmed the way
  // members can.
  const Status st = try_login("bob", big);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code(), Code::internal);
  EXPECT_EQ(st.error().message(), "That reply was too big to send.");
  EXPECT_TRUE(log.contains("not sending a control frame that's too big for clients"));
  // The session must not stay registered after the refusal, or bob would count as online without
  // ever having had a `ready`.
  EXPECT_FALSE(is_online(hub(), "bob"));
  EXPECT_TRUE(ann.frames().empty()) << "nobody was told bob came online";

  // The channels go first, so that the second refusal can't come from the size again.
  sql("DELETE FROM channels WHERE name LIKE 'c%'");
  FakeSession gone;
  gone.reader.reset();  // the writer is gone before `ready` could be queued
  const Status lost = try_login("bob", gone);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().code(), Code::internal);
  EXPECT_FALSE(is_online(hub(), "bob"));
  EXPECT_TRUE(ann.frames().empty());
}

TEST_F(HubLoginTest, TheLastSessionEndingTakesTheMemberOffline) {
  auto [bob, a1, a2] = ann_twice_and_bob();
  // The voice entry belongs to ann's first session, not to ann as a whole, so it ends with that
  // session.
  const VoiceNumber n = put_in_voice(a1, 77);

  session_ended(hub(), a1.id);
  EXPECT_FALSE(in_voice(n));
  EXPECT_EQ(bob.types(), std::vector<std::string>{"voice_removed"}) << "ann is still online elsewhere";

  session_ended(hub(), a2.id);
  const auto got = bob.bodies();
  // The last session ends in member_upserted with online false, not member_removed: ann is away
  // but still a member.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(type_of(got[0]), "member_upserted");
  EXPECT_NE(got[0].find(R"("user_id":"ann")"), std::string::npos);
  EXPECT_NE(got[0].find(R"("online":false)"), std::string::npos);
  EXPECT_FALSE(is_online(hub(), "ann"));

  session_ended(hub(), a2.id);  // an unknown id does nothing
  EXPECT_TRUE(bob.frames().empty());
}

TEST_F(HubLoginTest, AnEndingSessionThatLeavesOnlyIdleOnesShowsTheMemberIdle) {
  auto [bob, idle, active] = ann_twice_and_bob();
  // ann still shows as active here, because her other session is.
  set_idle(hub(), idle.id, true);
  drain();
  // Ending the active session leaves only the idle one. No session changed its own state, yet the
  // sum over them did, so bob has to be told.
  session_ended(hub(), active.id);
  const auto got = bob.bodies();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(member_flag(got[0], "idle"));
}

TEST_F(HubLoginTest, ARemovedMemberIsToldAndDisconnectedShortlyAfter) {
  auto [bob, a1, a2] = ann_twice_and_bob();
  const VoiceNumber n = put_in_voice(a2, 77);

  ASSERT_TRUE(remove_now("ann"));
  EXPECT_FALSE(in_voice(n));
  // Order matters to a client: the voice entry goes, then the reason arrives, then the member. a1
  // hears of the voice entry too, though a2 was the one in voice.
  EXPECT_EQ(a1.bodies(), (std::vector<std::string>{body_of(events::VoiceRemoved{value(n), "ann", 77}),
                                                   body_of(events::Kicked{"Be nice."}),
                                                   body_of(events::MemberRemoved{"ann"})}));
  EXPECT_EQ(a2.types(), (std::vector<std::string>{"voice_removed", "kicked", "member_removed"}));
  // The reason is for ann's sessions alone; bob gets just the two changes.
  EXPECT_EQ(bob.types(), (std::vector<std::string>{"voice_removed", "member_removed"}));

  // The links close 400 ms after the removal: nothing at 399 ms, both at 400 ms. Until then the
  // frames above can still go out.
  clock().advance(399ms);
  EXPECT_TRUE(a1.link->closes().empty());
  clock().advance(1ms);
  const std::vector<std::pair<std::uint64_t, std::string>> removed{{4, "removed"}};
  EXPECT_EQ(a1.link->closes(), removed);
  EXPECT_EQ(a2.link->closes(), removed);
  EXPECT_TRUE(bob.link->closes().empty());
  // A removal doesn't unregister sessions. That is left to session_ended, which hasn't been called
  // here.
  EXPECT_TRUE(is_online(hub(), "ann")) << "registered until the connections end";
}

}  // namespace
}  // namespace qev::hub
