/*
 * Tests muting and deafening across the server and moving members between voice channels.
 * server_mute_deafen keeps the user ids of a flag as a JSON list in the meta table and brings
 * those now in voice channels into line; a later join reads the list again. Checks therefore look
 * at the stored text and at the live participant. A move only sends the target's app a request to
 * join, after checking that both members can see the channel. ann and bob are logged in
 * beforehand, with apps that can be moved.
 */
#include "server/hub/moderation.hpp"

#include "db/settings.hpp"
#include "server/hub/roster.hpp"
#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

class HubModerationTest : public VoiceTest {
 protected:
  void SetUp() override {
    ann_id = member("ann");
    bob_id = member("bob");
    ann = &login_as(ann_id, {.move = true});
    bob = &login_as(bob_id, {.move = true});
    lounge = add_channel("lounge", records::ChannelKind::voice).id;
    drain();
  }
  // Returns the raw text, so that tests can check its exact form; nullopt means that nothing was
  // ever written.
  std::optional<std::string> stored(ServerFlag flag) {
    return db::meta_get(hub().db, flag == ServerFlag::mute ? db::key::server_muted : db::key::server_deafened);
  }
  std::pair<bool, bool> server_flags(VoiceNumber n) {
    // The lock has to be held while `p` refers into the state. The two flags are copied out before
    // it is released, and at() throws if the participant is gone.
    auto state = hub().state.lock();
    const Participant& p = state->participants.at(n);
    return {p.server_mute, p.server_deaf};
  }

  std::string ann_id, bob_id;
  FakeSession *ann = nullptr, *bob = nullptr;
  std::int64_t lounge = 0;
};

TEST_F(HubModerationTest, MutingSomeoneInACallStoresItAndLeavesTheCallAlone) {
  // A call between two members, not a server channel, so the stored mute must not reach it: the
  // flags stay off and neither side gets a frame.
  const VoiceNumber call = joined(*ann, dm(ann_id, bob_id));
  drain();
  ASSERT_TRUE(server_mute_deafen(hub(), ServerFlag::mute, ann_id, true));
  EXPECT_EQ(stored(ServerFlag::mute), "[\"" + ann_id + "\"]");
  EXPECT_EQ(server_flags(call), std::make_pair(false, false));
  EXPECT_TRUE(ann->frames().empty());
  EXPECT_TRUE(bob->frames().empty());

  const VoiceNumber channel = joined(*ann, lounge);
  EXPECT_EQ(server_flags(channel), std::make_pair(true, false)) << "a voice channel is joined muted";
}

TEST_F(HubModerationTest, UnmutingSomeoneNotInTheSetStillClearsTheirPresence) {
  const VoiceNumber a = joined(*ann, lounge);
  // Set behind the hub's back: the participant is muted while the stored set is empty. The lock
  // lasts for this statement only, so the call below can take it.
  hub().state.lock()->participants.at(a).server_mute = true;
  drain();
  ASSERT_TRUE(server_mute_deafen(hub(), ServerFlag::mute, ann_id, false));
  // Taking out an id that isn't in the set changes nothing, so the key is still absent and not an
  // empty list.
  EXPECT_EQ(stored(ServerFlag::mute), std::nullopt) << "nothing written";
  EXPECT_EQ(server_flags(a), std::make_pair(false, false));
  EXPECT_EQ(bob->types(), Strings{"voice_upserted"});

  ASSERT_TRUE(server_mute_deafen(hub(), ServerFlag::mute, ann_id, false));
  EXPECT_TRUE(bob->frames().empty()) << "nothing differs: nothing is sent";
}

TEST_F(HubModerationTest, TheSetsAreStoredSortedAndOutlastARestart) {
  // "zed" and "Abe" never became members and are stored all the same. They are added out of order,
  // so the list can't be sorted by chance.
  for (const std::string& id : {bob_id, ann_id, std::string("zed"), std::string("Abe")}) {
    ASSERT_TRUE(server_mute_deafen(hub(), ServerFlag::mute, id, true));
  }
  ASSERT_TRUE(server_mute_deafen(hub(), ServerFlag::deafen, ann_id, true));
  ASSERT_TRUE(server_mute_deafen(hub(), ServerFlag::mute, "zed", false));
  // The ids of ann and bob are made by the fixture, so their place next to "Abe" isn't assumed but
  // worked out by sorting here.
  Strings sorted{bob_id, ann_id, "Abe"};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(stored(ServerFlag::mute), "[\"" + sorted[0] + "\",\"" + sorted[1] + "\",\"" + sorted[2] + "\"]");

  restart_hub();
  // The restart took the live state with it. A new session is needed, and its flags can only come
  // from the database.
  FakeSession& again = login_quiet(ann_id);
  const VoiceNumber a = joined(again, lounge);
  // One flag from each set: ann is in the list of muted ids and in the list of deafened ones.
  EXPECT_EQ(server_flags(a), std::make_pair(true, true));
}

TEST_F(HubModerationTest, AStoredSetThatIsNoListCountsAsEmpty) {
  // Valid JSON, but an object. It counts as an empty set, so the join below works and nobody is
  // muted.
  ASSERT_TRUE(db::meta_set(hub().db, db::key::server_muted, "{\"not\":\"a list\"}"));
  const VoiceNumber a = joined(*ann, lounge);
  EXPECT_EQ(server_flags(a), std::make_pair(false, false));
  ASSERT_TRUE(server_mute_deafen(hub(), ServerFlag::mute, bob_id, true));
  // The next change writes a proper list over the old value.
  EXPECT_EQ(stored(ServerFlag::mute), "[\"" + bob_id + "\"]");
}

TEST_F(HubModerationTest, ASetThatCannotBeReadRefusesRatherThanLetAMutedMemberIn) {
  // The read itself now fails, which is not the same as finding nothing or finding no list: those
  // count as empty, this has to be an error.
  sql("DROP TABLE meta");
  const auto muted = server_mute_deafen(hub(), ServerFlag::mute, ann_id, true);
  ASSERT_FALSE(muted);
  EXPECT_EQ(muted.error().code(), Code::internal);
  // Going on without the set would let a muted member speak, so the join is refused too.
  const auto ready = join(*ann, lounge);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().code(), Code::internal);
}

TEST_F(HubModerationTest, TwoModeratorsChangingOneSetAtOnceKeepBothChanges) {
  struct Change {
    std::string user;
    bool on;
  };
  struct Case {
    const char* name;
    ServerFlag flag;
    std::set<std::string> before;
    Change first, second;  // the second is made while the first has read the set
    std::set<std::string> after;
  };
  const Case cases[] = {
      {"two mutes", ServerFlag::mute, {}, {ann_id, true}, {bob_id, true}, {ann_id, bob_id}},
      {"two deafens", ServerFlag::deafen, {}, {ann_id, true}, {bob_id, true}, {ann_id, bob_id}},
      {"an unmute and a mute", ServerFlag::mute, {ann_id}, {ann_id, false}, {bob_id, true}, {bob_id}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& id : {ann_id, bob_id}) {
      // Brings both ids to the starting state of the case: on if listed in `before`, otherwise
      // off, which also clears what the case before left.
      ASSERT_TRUE(server_mute_deafen(hub(), c.flag, id, c.before.contains(id)));
    }
    // Joined after the set is in place, so the participants start out agreeing with it.
    const VoiceNumber a = joined(*ann, lounge);
    const VoiceNumber b = joined(*bob, lounge);
    {
      // Runs the second change while the first is between reading the set and storing it.
      ChangeWhileReading other(hub(), [&] { EXPECT_TRUE(server_mute_deafen(hub(), c.flag, c.second.user, c.second.on)); });
      ASSERT_TRUE(server_mute_deafen(hub(), c.flag, c.first.user, c.first.on));
      other.finish();
      // If the other change never started, the two didn't overlap and the checks below would prove
      // nothing.
      EXPECT_TRUE(other.started());
    }
    const auto set = server_set(hub().db, c.flag);
    ASSERT_TRUE(set);
    // With two mutes both could read an empty set, and the later write would then hold only its
    // own id. Both must be there.
    EXPECT_EQ(*set, c.after);
    const auto flag_of = [&](VoiceNumber n) {
      const auto [mute, deaf] = server_flags(n);
      return c.flag == ServerFlag::mute ? mute : deaf;
    };
    // The live flags have to match as well: a right set with a participant still showing the old
    // state would be a lost change too.
    EXPECT_EQ(flag_of(a), c.after.contains(ann_id));
    EXPECT_EQ(flag_of(b), c.after.contains(bob_id));
    // Joining again, each comes back as the set now says.
    EXPECT_EQ(flag_of(joined(*ann, lounge)), c.after.contains(ann_id));
    EXPECT_EQ(flag_of(joined(*bob, lounge)), c.after.contains(bob_id));
  }
}

TEST_F(HubModerationTest, MovesAskTheMembersAppToJoinTheOtherChannel) {
  const std::string cid_id = member("cid");
  // The one app here that can't be moved, for the last refusal.
  FakeSession& cid = login_as(cid_id, {.move = false});
  const std::string dan_id = member("dan");
  FakeSession& dan = login_as(dan_id, {.move = true});
  const std::int64_t role = add_role("crew");
  give_roles(bob_id, {role});
  // Private to the role that bob has and ann lacks. ann as mover can't see it; with bob as mover
  // it is the target who can't.
  const std::int64_t den = add_channel("den", records::ChannelKind::voice, true, {role}).id;
  const std::int64_t stage = add_channel("stage", records::ChannelKind::voice).id;
  const std::int64_t talk = add_channel("talk").id;
  joined(*bob, lounge);
  joined(*ann, lounge);
  joined(cid, lounge);
  // dan is only in a call with ann, which doesn't count as being in a voice channel.
  joined(dan, dm(dan_id, ann_id));
  drain();

  struct Case {
    const char* name;
    std::string mover, target;
    std::int64_t channel;
    Error error;
  };
  // A channel hidden from the mover gets the same answer as one that doesn't exist, so its
  // existence isn't given away. When only the target can't see it, the mover is told so.
  const Case refused[] = {
      {"no such channel", ann_id, bob_id, 424242, Error(Code::not_found, "No such voice channel.")},
      {"a text channel", ann_id, bob_id, talk, Error(Code::not_found, "No such voice channel.")},
      {"a private channel the mover can't see", ann_id, bob_id, den, Error(Code::not_found, "No such voice channel.")},
      {"a private channel the target can't see", bob_id, ann_id, den,
       Error(Code::forbidden, "They can't see that channel, so they can't be moved into it.")},
      {"a target only in a call", ann_id, dan_id, stage,
       Error(Code::bad_request, "They're not in a voice channel here.")},
      {"an app that can't be moved", ann_id, cid_id, stage,
       Error(Code::bad_request, "Their Qev is too old to be moved: once they update it, you can.")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const auto moved = move_member(hub(), c.mover, c.target, c.channel);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), c.error);
  }
  // bob is in the lounge already, so the move succeeds without asking his app for anything.
  ASSERT_TRUE(move_member(hub(), ann_id, bob_id, lounge));
  for (FakeSession* s : {ann, bob, &cid, &dan}) EXPECT_TRUE(s->frames().empty()) << "already there: nothing";

  LogCapture log;
  ASSERT_TRUE(move_member(hub(), ann_id, bob_id, stage));
  // Names the channel and who moved him. Only bob's app is asked; ann gets nothing, as bob has yet
  // to join the other channel.
  EXPECT_EQ(bob->bodies(), Strings{body_of(events::MoveTo{stage, ann_id})});
  EXPECT_TRUE(ann->frames().empty());
  EXPECT_TRUE(log.contains("moved someone in voice channel_id=" + std::to_string(stage)));
}

}  // namespace
}  // namespace qev::hub
