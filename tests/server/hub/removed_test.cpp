// A kicked or banned member's sessions stay registered until their
// connections close; from the removal on they are in no voice channel or
// call: no join of theirs is admitted, nothing of theirs is relayed, and
// neither the others' voice nor their call keys reach them. A join in
// flight when the member is removed is in voice before the removal and
// taken out by it.
#include <algorithm>
#include <set>
#include <utility>

#include "db/members.hpp"
#include "proto/media.hpp"
#include "server/conn/media_relay.hpp"
#include "server/hub/login.hpp"
#include "server/hub/send.hpp"
#include "server/hub/tracks.hpp"
#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

struct Removal {
  const char* name;
  bool ban;
  friend void PrintTo(const Removal& r, std::ostream* os) { *os << r.name; }
};

// ann, bob and cid logged in, each once; a public voice channel.
class HubRemovedTest : public ThreeInVoiceTest, public ::testing::WithParamInterface<Removal> {
 protected:
  void SetUp() override {
    ThreeInVoiceTest::SetUp();
    lounge = add_channel("lounge", records::ChannelKind::voice).id;
  }

  // The member's removal as the kick and ban requests make it: stored, then
  // applied to the hub.
  void remove(const std::string& user) {
    const auto store = [&] { return db::remove_member(hub().db, user, GetParam().ban, clock().unix_ms()); };
    ASSERT_TRUE(remove_now(user, store));
  }

  // What the join's refusal says, or "voice_ready".
  std::string joining(FakeSession& s, std::int64_t channel) {
    const auto ready = join(s, channel);
    if (ready) return "voice_ready";
    return ready.error().message();
  }

  // The sessions an audio datagram sent from voice number `from` reaches
  // through the connection's relay.
  std::set<std::string> relayed_to(std::uint32_t from) {
    Bytes d(40, 0x55);
    d[0] = media::kAudioMagic;
    d[1] = media::kMic;
    conn::DatagramRelay relay(clock().now());
    std::set<std::string> out;
    if (!relay.relay(hub(), from, d, clock().now())) return out;
    for (FakeSession* s : {ann, bob, cid}) {
      const auto& to = relay.receivers();
      if (std::find(to.begin(), to.end(), s->link) != to.end()) out.insert(s->user);
    }
    return out;
  }

  std::int64_t lounge = 0;
};

INSTANTIATE_TEST_SUITE_P(KickAndBan, HubRemovedTest, ::testing::Values(Removal{"kick", false}, Removal{"ban", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HubRemovedTest, InTheWindowTheSessionIsInNoCallAndNothingOfACallReachesIt) {
  const std::int64_t call = dm(ann_id, bob_id);
  const std::uint32_t a = value(joined(*ann, lounge));
  const std::uint32_t b = value(joined(*bob, lounge));
  const std::uint32_t c = value(joined(*cid, lounge));
  ASSERT_EQ(relayed_to(a), (std::set<std::string>{bob_id, cid_id})) << "heard until removed";

  remove(ann_id);
  drain();
  ASSERT_TRUE(ann->link->closes().empty()) << "still in the window";

  const std::string refused = "You are not a member of this server.";
  EXPECT_EQ(joining(*ann, lounge), refused);
  EXPECT_EQ(joining(*ann, call), refused);
  EXPECT_EQ(ann->voice_cell->load(), 0u);
  EXPECT_FALSE(voice_channel_of(hub(), ann->id).has_value());

  // Her datagrams, stamped with the number she had a moment ago or with the
  // cell's 0, go nowhere; bob's reach cid only.
  EXPECT_TRUE(relayed_to(a).empty());
  EXPECT_TRUE(relayed_to(ann->voice_cell->load()).empty());
  EXPECT_EQ(relayed_to(b), std::set<std::string>{cid_id});

  // bob's call key for her old number is dropped; cid's arrives.
  const std::vector<requests::WrappedKey> keys{{.to = a, .nonce = {1}, .ct = {2}}, {.to = c, .nonce = {3}, .ct = {4}}};
  ASSERT_TRUE(voice_e2ee_keys(hub(), bob->id, 1, keys));
  EXPECT_EQ(cid->types(), Strings{"e2ee_key"});
  EXPECT_TRUE(ann->types().empty());
  EXPECT_TRUE(bob->types().empty()) << "her refused joins told nobody";
}

// A join that has read where it goes when the member is removed: the
// removal marks her session before it waits for the admission the join
// holds, so the join finds the mark and is refused; she ends in no voice
// and nobody hears of her. (A join sent as her request runs in an act of
// the session, which the removal waits for: it lands first and is taken
// out, as the connection tests show.)
TEST_P(HubRemovedTest, AJoinInFlightFindsTheMarkAndLeavesNoPresence) {
  const std::uint32_t b = value(joined(*bob, lounge));
  joined(*cid, lounge);
  drain();

  ChangeWhileReading racing(hub(), [&] { remove(ann_id); });
  const auto ready = join(*ann, lounge);
  racing.finish();
  ASSERT_TRUE(racing.started());
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().message(), "You are not a member of this server.");

  EXPECT_EQ(ann->voice_cell->load(), 0u);
  EXPECT_FALSE(voice_channel_of(hub(), ann->id).has_value());
  EXPECT_EQ(voice_members_of(hub(), lounge), (std::set<std::string>{bob_id, cid_id}));
  EXPECT_EQ(relayed_to(b), std::set<std::string>{cid_id});
  EXPECT_EQ(ann->types(), (Strings{"kicked", "member_removed"}));
  EXPECT_EQ(bob->types(), (Strings{"member_removed"}));
}

// A private voice channel's roster: in the window she hears nothing of it,
// and once back (a kick) with no roles her `ready` shows no one there and
// she hears nothing of it after, though bob's presence took its audience,
// with her in it, before she was removed.
TEST_P(HubRemovedTest, APrivateVoiceChannelIsHiddenInTheWindowAndAfterAReturn) {
  const std::int64_t crew = add_role("crew");
  give_roles(ann_id, {crew});
  give_roles(bob_id, {crew});
  const std::int64_t hideout = add_channel("hideout", records::ChannelKind::voice, true, {crew}).id;
  joined(*bob, hideout);
  drain();
  ASSERT_TRUE(voice_state(hub(), bob->id, true, false));
  ASSERT_EQ(ann->types(), Strings{"voice_upserted"}) << "she sees it until removed";

  remove(ann_id);
  drain();
  ASSERT_TRUE(voice_state(hub(), bob->id, false, false));
  EXPECT_TRUE(ann->types().empty()) << "nothing in the window";
  if (GetParam().ban) return;

  add_member(ann_id);
  FakeSession& back = login(ann_id);
  const auto bodies = back.bodies();
  ASSERT_FALSE(bodies.empty());
  EXPECT_EQ(bodies[0].find(R"("channel_id":)" + std::to_string(hideout)), std::string::npos) << bodies[0];
  ASSERT_TRUE(voice_state(hub(), bob->id, true, false));
  EXPECT_TRUE(back.types().empty()) << "nothing of it after";
  EXPECT_EQ(cid->types(), Strings{}) << "cid never saw it";
}

// In the window her sessions hear nothing more of the community, not even
// what every session hears, while the answers to her own requests (her
// refusals among them) still reach her.
TEST_P(HubRemovedTest, InTheWindowOnlyAnswersReachHer) {
  remove(ann_id);
  ASSERT_EQ(ann->types(), (Strings{"kicked", "member_removed"}));
  ASSERT_EQ(bob->types(), Strings{"member_removed"});
  ASSERT_TRUE(ann->link->closes().empty()) << "still in the window";

  broadcast(hub(), events::MemberRemoved{"someone"});
  send_to_user(hub(), ann_id, events::MemberRemoved{"someone"});
  EXPECT_TRUE(ann->types().empty());
  EXPECT_EQ(bob->types(), Strings{"member_removed"});

  EXPECT_TRUE(send_reply(ann->outbox, encode_event(events::MemberRemoved{"an answer"}, 7)));
  EXPECT_EQ(ann->types(), Strings{"member_removed"});
}

// A login that has read the member when the removal is stored and applied:
// the removal finds no session of the login's to mark, so the login, once
// its session is registered, reads the member again and refuses itself.
TEST_P(HubRemovedTest, ALoginThatReadTheMemberBeforeTheRemovalIsRefused) {
  bool removed = false;
  hub().after_login_read = [&] {
    if (std::exchange(removed, true)) return;
    remove(ann_id);
  };
  FakeSession* late = nullptr;
  const Status done = try_login(ann_id, {}, late);
  hub().after_login_read = nullptr;
  ASSERT_TRUE(removed);
  ASSERT_FALSE(done) << "a removed member's login was admitted";
  EXPECT_EQ(done.error().message(), "You are not a member of this server.");
  drain();
  EXPECT_TRUE(late->types().empty()) << "no ready, nothing else";
  // Her first session, which the removal marked, is left alone; the late
  // one is not registered, so nothing of the community reaches it.
  StateLock state(hub().state);
  EXPECT_EQ(session_count(*state, ann_id), 1u);
  EXPECT_EQ(state->sessions.find(late->id), state->sessions.end());
}

// A removal whose store fails takes back its own marks only: alone, it
// leaves her a member whose sessions act and hear the community and who
// may log in again; beside one that landed, before or after it, whichever
// of the two ends first, the landed one's mark, notice and seal stay.
TEST_P(HubRemovedTest, AFailedRemovalUndoesOnlyItself) {
  enum class Beside { nothing, after_one_landed, begun_before_and_ended_first, begun_before_and_ended_last };
  struct Case {
    const char* name;
    Beside beside;
  } cases[] = {{"alone", Beside::nothing},
               {"after one that landed", Beside::after_one_landed},
               {"begun before one that landed, and ended first", Beside::begun_before_and_ended_first},
               {"begun before one that landed, and ended last", Beside::begun_before_and_ended_last}};
  const auto fails = [] { return Result<db::Removed>(fail(Error("the disk is full"))); };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dee = member("dee" + std::to_string(++n));
    FakeSession& hers = login_quiet(dee);
    const auto standing = standing_of(hub(), hers.id);
    const auto stores = [&] { return db::remove_member(hub().db, dee, GetParam().ban, clock().unix_ms()); };
    switch (c.beside) {
      case Beside::nothing:
        EXPECT_FALSE(remove_now(dee, fails));
        break;
      case Beside::after_one_landed:
        ASSERT_TRUE(remove_now(dee, stores));
        EXPECT_FALSE(remove_now(dee, fails));
        break;
      case Beside::begun_before_and_ended_first:
      case Beside::begun_before_and_ended_last: {
        // Both wait for her request; each lands on its own tasks, in the
        // order the case says.
        Standing::Act act = standing->act();
        asio::io_context failing_on, landing_on;
        const Removing failing = start_removal(dee, fails, std::make_shared<Standing>(), &failing_on);
        const Removing landing = start_removal(dee, stores, std::make_shared<Standing>(), &landing_on);
        act.end();
        const bool failing_first = c.beside == Beside::begun_before_and_ended_first;
        (failing_first ? failing_on : landing_on).poll();
        (failing_first ? landing_on : failing_on).poll();
        ASSERT_TRUE(failing.landed() && landing.landed());
        EXPECT_FALSE(**failing.outcome);
        EXPECT_TRUE(**landing.outcome);
        break;
      }
    }
    const bool removed = c.beside != Beside::nothing;
    EXPECT_EQ(standing->removed(), removed);
    EXPECT_EQ(static_cast<bool>(standing->act()), !removed);
    {
      StateLock state(hub().state);
      EXPECT_FALSE(state->removing.contains(dee)) << "no removal is under way";
      EXPECT_EQ(state->sessions.at(hers.id).removed, removed);
    }
    drain();
    broadcast(hub(), events::MemberRemoved{"someone"});
    EXPECT_EQ(hers.types(), removed ? Strings{} : Strings{"member_removed"}) << "sealed only when told";
    if (!removed) {
      FakeSession* again = nullptr;
      EXPECT_TRUE(try_login(dee, {}, again)) << "she may log in again";
    }
  }
}

// A removal counts once among the member's removals under way, however
// many sessions it marks: with two sessions, one that fails (at once, or
// after waiting for her request, a login refused meanwhile) leaves the
// count where it was, so that her next login is admitted and the next
// removal's accounting starts from nothing.
TEST_P(HubRemovedTest, ARemovalCountsOnceWhateverItsSessions) {
  const std::string dee = member("dee");
  FakeSession& first = login_quiet(dee);
  login_quiet(dee);
  const auto fails = [] { return Result<db::Removed>(fail(Error("the disk is full"))); };
  const auto under_way = [&] {
    StateLock state(hub().state);
    const auto it = state->removing.find(dee);
    return it == state->removing.end() ? 0 : it->second;
  };
  FakeSession* again = nullptr;

  EXPECT_FALSE(remove_now(dee, fails));
  EXPECT_EQ(under_way(), 0);
  EXPECT_TRUE(try_login(dee, {}, again)) << "her next login is admitted";

  Standing::Act act = standing_of(hub(), first.id)->act();
  const Removing waiting = start_removal(dee, fails);
  run_tasks();
  EXPECT_EQ(under_way(), 1);
  EXPECT_FALSE(try_login(dee, {}, again)) << "admitted while her removal waits";
  act.end();
  run_tasks();
  ASSERT_TRUE(waiting.landed());
  EXPECT_FALSE(**waiting.outcome);
  EXPECT_EQ(under_way(), 0);
  EXPECT_TRUE(try_login(dee, {}, again)) << "her next login is admitted";

  const auto stores = [&] { return db::remove_member(hub().db, dee, GetParam().ban, clock().unix_ms()); };
  ASSERT_TRUE(remove_now(dee, stores));
  EXPECT_EQ(under_way(), 0) << "the removal that landed counted once too";
}

// A login while a removal waits for the member's request is refused: a
// session registered then would escape the mark and act after the removal.
TEST_P(HubRemovedTest, ALoginWhileARemovalWaitsIsRefused) {
  Standing::Act act = standing_of(hub(), ann->id)->act();
  const auto stores = [&] { return db::remove_member(hub().db, ann_id, GetParam().ban, clock().unix_ms()); };
  const Removing removal = start_removal(ann_id, stores);
  run_tasks();
  ASSERT_FALSE(removal.landed());

  FakeSession* late = nullptr;
  const Status login = try_login(ann_id, {}, late);
  ASSERT_FALSE(login) << "admitted while her removal waits";
  EXPECT_EQ(login.error().message(), "You are not a member of this server.");
  act.end();
  run_tasks();
  ASSERT_TRUE(removal.landed());
  EXPECT_TRUE(**removal.outcome);
  EXPECT_TRUE(late->types().empty());
  StateLock state(hub().state);
  EXPECT_EQ(state->sessions.find(late->id), state->sessions.end());
}

// Her last act may end where its thread holds a lock of its own, here the
// database's: its end hands the removal on and stores nothing there.
TEST_P(HubRemovedTest, TheLastActsEndHandsTheRemovalOn) {
  Standing::Act act = standing_of(hub(), ann->id)->act();
  const auto stores = [&] { return db::remove_member(hub().db, ann_id, GetParam().ban, clock().unix_ms()); };
  const Removing removal = start_removal(ann_id, stores);
  {
    auto held = hub().db.lock();
    EXPECT_NO_THROW(act.end());
  }
  EXPECT_FALSE(removal.landed());
  run_tasks();
  ASSERT_TRUE(removal.landed());
  EXPECT_TRUE(**removal.outcome);
}

// Work posted for a removal and dropped unrun, as when the runtime stops,
// still answers the remover.
TEST_P(HubRemovedTest, ARemovalWhoseWorkIsDroppedIsAnswered) {
  Removing removal;
  remove_member(hub_, hub::Removal{.user = ann_id,
                                   .reason = "Be nice.",
                                   .remover = std::make_shared<Standing>(),
                                   .store = stored_nothing,
                                   .post = [](std::function<void()>) {},
                                   .done = [out = removal.outcome](Result<db::Removed> s) { *out = std::move(s); }});
  ASSERT_TRUE(removal.landed());
  ASSERT_FALSE(**removal.outcome);
  EXPECT_EQ((*removal.outcome)->error().message(), "the removal was called off");
}

// A call's audience is its conversation's: a login while a direct or group
// call is under way sees its presences in `ready`, and so does a member
// kicked and back by an invite, whose direct messages and groups are hers
// again.
TEST_P(HubRemovedTest, ACallsPresencesReachALoginAndOneBackAfterAKick) {
  const std::int64_t direct = dm(ann_id, bob_id);
  const std::int64_t crew = group(bob_id, {ann_id, cid_id});
  joined(*bob, direct);
  joined(*cid, crew);
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "back after a kick" : "a login");
    if (back) {
      if (GetParam().ban) return;
      remove(ann_id);
      add_member(ann_id);
    }
    FakeSession& again = login(ann_id);
    const auto bodies = again.bodies();
    ASSERT_FALSE(bodies.empty());
    const Json ready(bodies[0]);
    std::set<std::int64_t> calls;
    for (const auto& p : Json::at(ready.root(), "ev", "voice").as_array()) {
      calls.insert(static_cast<std::int64_t>(Json::at(p, "channel_id").as_unsigned()));
    }
    EXPECT_EQ(calls, (std::set<std::int64_t>{direct, crew})) << bodies[0];
  }
}

}  // namespace
}  // namespace qev::hub
