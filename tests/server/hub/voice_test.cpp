/*
 * Checks the hub's voice presences: who may join a channel, direct message or group call, who
 * hears of it, and what ends a presence. A join gives the session a VoiceNumber, which the tests
 * use to look up the participant in the locked hub state, while the frames queued on the fake
 * sessions show what was announced. Reading frames with bodies or types empties that session's
 * queue, so later checks in a test build on earlier ones, and drain is called where old events
 * would get in the way. The last tests change access while a join is reading, then check that
 * presence, audience and microphone receivers settle on the change.
 */
#include "server/hub/voice.hpp"

#include <algorithm>

#include "db/channels.hpp"
#include "db/relations.hpp"
#include "proto/media.hpp"
#include "server/hub/roster.hpp"
#include "server/hub/tracks.hpp"
#include "server/hub/visibility.hpp"
#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

class HubVoiceTest : public ThreeInVoiceTest {
 protected:
  // The base set-up has to run first, since add_channel needs the hub it prepares.
  void SetUp() override {
    ThreeInVoiceTest::SetUp();
    lounge = add_channel("lounge", records::ChannelKind::voice).id;
  }
  // Copies the fields the tests compare while the lock is held, so the result can be read after
  // the lock is gone. A field not listed here keeps its default in the copy, so add it before
  // checking it. The lookup uses at, so the number must still be in voice.
  Participant participant(VoiceNumber n) {
    auto state = hub().state.lock();
    const Participant& p = state->participants.at(n);
    Participant copy;
    copy.session = p.session;
    copy.user_id = p.user_id;
    copy.channel_id = p.channel_id;
    copy.self_mute = p.self_mute;
    copy.self_deaf = p.self_deaf;
    copy.server_mute = p.server_mute;
    copy.audience = p.audience;
    copy.is_call = p.is_call;
    return copy;
  }
  // Builds the expected event from the participant as it is now, so call it before anything
  // changes that presence again.
  std::string upserted(VoiceNumber n) {
    auto state = hub().state.lock();
    return body_of(events::VoiceUpserted{voice_view(state->participants.at(n))});
  }

  std::int64_t lounge = 0;
};

TEST_F(HubVoiceTest, AJoinIsAnsweredWithTheRosterAndAnnouncedToEveryone) {
  const VoiceNumber a = joined(*ann, lounge);
  EXPECT_EQ(ann->voice_cell->load(), value(a));
  const std::string ann_up = upserted(a);
  // The joiner gets the same announcement as the others. Reading it here also empties the queues,
  // which is why cid is expected to hold just bob's event further down.
  for (FakeSession* s : {ann, bob, cid}) EXPECT_EQ(s->bodies(), Strings{ann_up});

  auto ready = join(*bob, lounge);
  ASSERT_TRUE(ready);
  const VoiceNumber b{ready->session};
  EXPECT_NE(a, b);
  // The answer lists the joiner too, after those who were there before.
  ASSERT_EQ(ready->participants.size(), 2u);
  EXPECT_EQ(ready->participants[0].user_id, ann_id);
  EXPECT_EQ(ready->participants[1].user_id, bob_id);
  // Bob has not been in voice before, so there are no earlier flags to give back.
  EXPECT_FALSE(ready->before);
  const auto view = ready->participants[1];
  EXPECT_EQ(view.e2ee_pub, e2ee_for(bob_id, lounge).first) << "the key is kept as the server encodes it";
  // 64 bytes take 86 characters in base64url without padding: 63 bytes fill 84, and the last byte
  // takes 2 more.
  EXPECT_EQ(view.e2ee_sig.size(), 86u);
  EXPECT_EQ(cid->bodies(), Strings{upserted(b)});
}

TEST_F(HubVoiceTest, JoiningAgainMovesThePresenceAndRemembersItsFlags) {
  const VoiceNumber first = joined(*ann, lounge, true);
  drain();
  auto again = join(*ann, lounge);
  ASSERT_TRUE(again);
  const VoiceNumber second{again->session};
  // The order matters to a client: the old number is removed before the new one appears, so ann is
  // never shown twice.
  EXPECT_EQ(bob->bodies(), (Strings{body_of(events::VoiceRemoved{value(first), ann_id, lounge}), upserted(second)}));
  ASSERT_EQ(again->participants.size(), 1u);
  EXPECT_EQ(again->participants[0].session, value(second));
  ASSERT_TRUE(again->before);
  // The first join was muted and not deafened, and those flags come back although the move gave
  // her a new number.
  EXPECT_EQ(*again->before, (records::VoiceFlags{true, false}));

  // From a second device the first one's presence goes and its cell clears.
  FakeSession& phone = login_quiet(ann_id);
  const VoiceNumber third = joined(phone, lounge);
  EXPECT_FALSE(in_voice(second));
  EXPECT_TRUE(in_voice(third));
  // Both records of the old presence have to be cleared, the cell that is read without the state
  // lock and the session's own entry; otherwise the first device would still count as being in
  // voice.
  EXPECT_EQ(ann->voice_cell->load(), 0u);
  EXPECT_FALSE(hub().state.lock()->sessions.at(ann->id).voice);
}

TEST_F(HubVoiceTest, AfterTheCounterWrapsANumberStillInVoiceIsSkipped) {
  const VoiceNumber a = joined(*ann, lounge);
  // The next number to hand out is now the one ann holds. Giving it to bob would overwrite her
  // entry, so the join has to step past it.
  HubTestAccess::set_next_voice_number(hub(), value(a));  // as if four billion joins had passed
  const VoiceNumber b = joined(*bob, lounge);
  EXPECT_NE(b, a);
  ASSERT_TRUE(in_voice(a));
  EXPECT_EQ(participant(a).user_id, ann_id) << "the long presence is kept";
  EXPECT_EQ(participant(b).user_id, bob_id);
  EXPECT_EQ(ann->voice_cell->load(), value(a));
}

TEST_F(HubVoiceTest, FlagsAreRememberedForFifteenMinutes) {
  joined(*ann, lounge, false, true);
  voice_leave(hub(), ann->id);
  // Ten of the fifteen minutes have passed, so the flags are still kept.
  clock().advance(10min);
  auto back = join(*ann, lounge);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->before);
  // She joined with mute false and deaf true, and what is remembered is the pair after deafening
  // has set mute as well.
  EXPECT_EQ(*back->before, (records::VoiceFlags{true, true})) << "deafening mutes too";

  voice_leave(hub(), ann->id);
  // The time is counted from this second leave, and the limit itself is already too late: at
  // exactly 15 minutes nothing is remembered.
  clock().advance(15min);
  back = join(*ann, lounge);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->before);
}

TEST_F(HubVoiceTest, DeafeningMutesAndOwnFlagsAreAnnouncedEvenUnchanged) {
  const VoiceNumber a = joined(*ann, lounge, false, true);
  EXPECT_TRUE(participant(a).self_mute);
  // Undeafening with mute false also lifts the mute that deafening had set, so that mute isn't
  // kept as a choice of her own.
  ASSERT_TRUE(voice_state(hub(), ann->id, false, false));
  EXPECT_FALSE(participant(a).self_mute);
  drain();
  // The same flags once more. The queues were drained just before, so the one event bob sees comes
  // from this repeated call.
  ASSERT_TRUE(voice_state(hub(), ann->id, false, false));
  EXPECT_EQ(bob->types(), Strings{"voice_upserted"});

  voice_leave(hub(), ann->id);
  voice_leave(hub(), ann->id);  // not in voice: nothing to do
  const auto refused = voice_state(hub(), ann->id, true, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error(Code::bad_request, "not in a voice channel"));
}

TEST_F(HubVoiceTest, EachPlaceHasItsAudience) {
  const std::int64_t role = add_role("crew");
  give_roles(bob_id, {role});
  const std::int64_t den = add_channel("den", records::ChannelKind::voice, true, {role}).id;
  joined(*bob, den);
  // This also empties bob's queue, which the last check of the test relies on.
  EXPECT_EQ(bob->types(), Strings{"voice_upserted"});
  EXPECT_TRUE(ann->frames().empty()) << "ann can't see the private channel";
  EXPECT_TRUE(cid->frames().empty());

  const std::int64_t call = dm(ann_id, cid_id);
  // In a direct message the audience is its two members, whether or not they have joined.
  const VoiceNumber a = joined(*ann, call);
  EXPECT_TRUE(participant(a).is_call);
  EXPECT_EQ(ann->types(), Strings{"voice_upserted"});
  EXPECT_EQ(cid->types(), Strings{"voice_upserted"}) << "the other member hears of it, in the call or not";
  EXPECT_TRUE(bob->frames().empty());
}

TEST_F(HubVoiceTest, RefusedJoinsChangeNothing) {
  const std::string dan_id = member("dan");
  const std::string bot_id = member("bot");
  ASSERT_TRUE(db::upsert_member(hub().db, bot_id, "bot", records::MemberRole::member, true, clock().unix_ms()));
  FakeSession& dan = login_quiet(dan_id, /*cap_groups=*/false);
  FakeSession& bot = login_quiet(bot_id);
  const std::int64_t text = add_channel("talk").id;
  const std::int64_t hidden = add_channel("hidden", records::ChannelKind::voice, true, {add_role("staff")}).id;
  const std::int64_t ann_bob = dm(ann_id, bob_id);
  const std::int64_t blocked = dm(dan_id, cid_id);
  // The block leaves the direct message in place, so dan still finds it and is refused as
  // forbidden, not told that there is no such channel.
  ASSERT_TRUE(db::add_relation(hub().db, cid_id, dan_id, db::StoredRelation::blocked, clock().unix_ms()));
  const std::int64_t trio = group(ann_id, {dan_id, cid_id});
  // Dan is already in voice, so a refused join that first took him out of his old place would show
  // up at the end.
  const VoiceNumber where = joined(dan, lounge);
  drain();

  // A key's signature covers the user and the channel. The pair made for the group is valid there,
  // and is used again below as a well-formed pair signed for the wrong channel.
  const auto [pub, sig] = e2ee_for(dan_id, trio);
  const auto [lounge_pub, lounge_sig] = e2ee_for(dan_id, lounge);
  struct Case {
    const char* name;
    FakeSession* who;
    std::int64_t channel;
    std::string pub, sig;
    Error error;
  };
  const Error no_channel(Code::not_found, "No such voice channel.");
  const Error bad_key(Code::bad_request, "bad E2EE key");
  // A missing channel, a hidden one and someone else's conversation get the same answer, so the
  // refusal doesn't reveal that the place exists. The bad keys are cut by one character, from 43
  // to 42 and from 86 to 85; the one ending in a plus has the right length but a character outside
  // base64url.
  const Case cases[] = {
      {"a text channel", &dan, text, "", "", no_channel},
      {"no such id", &dan, 987654, "", "", no_channel},
      {"a private channel dan can't see", &dan, hidden, "", "", no_channel},
      {"someone else's direct message", &dan, ann_bob, "", "", no_channel},
      {"a group call without knowing groups", &dan, trio, pub, sig, no_channel},
      {"a bot", &bot, lounge, "", "", Error(Code::forbidden, "Bots can't join voice channels.")},
      {"a block in the direct message", &dan, blocked, "", "", Error(Code::forbidden, "You can't call this person.")},
      {"a short key", &dan, lounge, lounge_pub.substr(0, 42), lounge_sig, bad_key},
      {"a short signature", &dan, lounge, lounge_pub, lounge_sig.substr(0, 84), bad_key},
      {"not base64url", &dan, lounge, lounge_pub, lounge_sig.substr(0, 85) + "+", bad_key},
      {"signed for another channel", &dan, lounge, pub, sig,
       Error(Code::bad_request, "E2EE key signature is invalid")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = c.pub, s = c.sig;
    // An empty key stands for a valid pair for this user and channel, so the refusal can only come
    // from the reason the case names.
    if (p.empty()) std::tie(p, s) = e2ee_for(c.who->user, c.channel);
    const auto ready = voice_join(hub(), c.who->id, c.channel, p, s, false, false);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error(), c.error);
  }
  // The keys are good ones for the lounge, but no session has this id, and that alone refuses the
  // join.
  const auto gone = voice_join(hub(), SessionId{999}, lounge, lounge_pub, lounge_sig, false, false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), Error(Code::unauthorized, "not logged in"));
  EXPECT_TRUE(in_voice(where)) << "dan stays where he was";
  // No frames at all means dan's presence wasn't removed and announced again along the way.
  for (FakeSession* s : {ann, bob, cid, &dan}) EXPECT_TRUE(s->frames().empty());
}

TEST_F(HubVoiceTest, WrappedKeysGoOnceToParticipantsOfTheSendersChannel) {
  const VoiceNumber a = joined(*ann, lounge);
  const VoiceNumber b = joined(*bob, lounge);
  const VoiceNumber c = joined(*cid, add_channel("other", records::ChannelKind::voice).id);
  drain();
  const Bytes nonce(24, 1), ct(48, 2);
  // Of these five entries just the first is delivered. The others are skipped without an error, so
  // the call still succeeds.
  const std::vector<requests::WrappedKey> keys = {
      {value(b), nonce, ct},
      {value(b), nonce, Bytes(8, 3)},  // the first key for a number wins
      {value(a), nonce, ct},           // the sender itself
      {value(c), nonce, ct},           // another channel
      {12345, nonce, ct},              // nobody
  };
  ASSERT_TRUE(voice_e2ee_keys(hub(), ann->id, 9, keys));
  // The receiver is told the sender's number, not its own, and the 9 is passed on unchanged.
  EXPECT_EQ(bob->bodies(), Strings{body_of(events::E2eeKey{value(a), 9, nonce, ct})});
  EXPECT_TRUE(ann->frames().empty());
  EXPECT_TRUE(cid->frames().empty());

  // Too large a nonce or ciphertext is dropped.
  ASSERT_TRUE(voice_e2ee_keys(hub(), ann->id, 9,
                              std::vector<requests::WrappedKey>{{value(b), Bytes(33, 1), ct}}));
  ASSERT_TRUE(voice_e2ee_keys(hub(), ann->id, 9,
                              std::vector<requests::WrappedKey>{{value(b), Bytes(32, 1), Bytes(257, 2)}}));
  ASSERT_TRUE(voice_e2ee_keys(hub(), ann->id, 9,
                              std::vector<requests::WrappedKey>{{value(b), Bytes(32, 1), Bytes(256, 2)}}));
  // Both limits are inclusive: the 33-byte nonce and the 257-byte ciphertext were dropped, and the
  // third call, with 32 and 256 bytes, gave this one event.
  EXPECT_EQ(bob->types(), Strings{"e2ee_key"});

  voice_leave(hub(), ann->id);
  // The same keys as before, refused now because the sender has no presence that could name a
  // channel.
  const auto refused = voice_e2ee_keys(hub(), ann->id, 9, keys);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error(Code::bad_request, "not in voice"));
}

TEST_F(HubVoiceTest, ABlockEndsTheDirectMessageCallForBoth) {
  const std::int64_t call = dm(ann_id, bob_id);
  const VoiceNumber a = joined(*ann, call);
  const VoiceNumber b = joined(*bob, call);
  const VoiceNumber c = joined(*cid, lounge);
  drain();
  // Both are in voice, but not in a direct message with each other, so there is no call for this
  // block to end.
  after_block(hub(), cid_id, ann_id);
  EXPECT_TRUE(in_voice(a)) << "a block with someone else leaves the call alone";
  // No relation is stored in this test: after_block ends the call from the two ids it is given.
  after_block(hub(), bob_id, ann_id);
  EXPECT_FALSE(in_voice(a));
  EXPECT_FALSE(in_voice(b));
  EXPECT_TRUE(in_voice(c));
  // Ann hears of both removals, her own included, since the audience is the conversation's
  // members. Cid, in the lounge, is outside it.
  EXPECT_EQ(ann->types(), (Strings{"voice_removed", "voice_removed"}));
  EXPECT_TRUE(cid->frames().empty());
}

TEST_F(HubVoiceTest, ADeletedChannelEmptiesItsVoice) {
  const VoiceNumber a = joined(*ann, lounge);
  const VoiceNumber b = joined(*bob, lounge);
  const VoiceNumber c = joined(*cid, add_channel("other", records::ChannelKind::voice).id);
  // The stored channel is left in place here, so it is this call with the channel's id that
  // empties the voice.
  channel_deleted(hub(), lounge);
  EXPECT_FALSE(in_voice(a));
  EXPECT_FALSE(in_voice(b));
  EXPECT_TRUE(in_voice(c));
}

TEST_F(HubVoiceTest, AGroupChangeTakesOutWhoeverLeftTheGroup) {
  const std::string dan_id = member("dan");
  FakeSession& dan = login_quiet(dan_id);
  const std::int64_t trio = group(ann_id, {bob_id, cid_id, dan_id});
  const VoiceNumber a = joined(*ann, trio);
  const VoiceNumber b = joined(*bob, trio);
  const VoiceNumber c = joined(*cid, trio);
  const VoiceNumber d = joined(dan, trio);
  drain();
  // bob is named as removed; dan left as well, unnamed.
  ASSERT_TRUE(db::leave_group(hub().db, trio, bob_id));
  ASSERT_TRUE(db::leave_group(hub().db, trio, dan_id));
  // The departures have to be stored first: the call reads the members that remain and takes out
  // whoever in voice isn't among them, which is how dan goes without being named.
  const auto group = group_call_changed(hub(), trio, bob_id);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->members, (Strings{ann_id, cid_id}));
  EXPECT_FALSE(in_voice(b));
  EXPECT_FALSE(in_voice(d));
  EXPECT_TRUE(in_voice(a));
  EXPECT_TRUE(in_voice(c));
  EXPECT_EQ(participant(a).audience, (Strings{ann_id, cid_id}));
  // Two removals for bob and dan, then an upsert each for ann and cid, whose audience has shrunk
  // from four members to two.
  EXPECT_EQ(ann->types(), (Strings{"voice_removed", "voice_removed", "voice_upserted", "voice_upserted"}));
  EXPECT_EQ(bob->types(), (Strings{"voice_removed", "voice_removed"})) << "the leavers, to the old audience; no more";
}

TEST_F(HubVoiceTest, WhoIsInVoiceAndWhoJustLeft) {
  const std::int64_t call = dm(ann_id, bob_id);
  joined(*ann, call);
  joined(*bob, lounge);
  EXPECT_EQ(voice_channel_of(hub(), ann->id), call);
  EXPECT_EQ(voice_channel_of(hub(), cid->id), std::nullopt);
  // Bob belongs to the conversation but is in the lounge, so he isn't counted.
  EXPECT_EQ(voice_members_of(hub(), call), std::set<std::string>{ann_id});

  // She is still in the call, so she hasn't left it.
  EXPECT_FALSE(left_recently(hub(), ann_id, call));
  joined(*ann, lounge);  // moving leaves the call
  clock().advance(59s);
  EXPECT_TRUE(left_recently(hub(), ann_id, call));
  EXPECT_TRUE(is_ringing(hub(), ann_id, call));
  EXPECT_FALSE(left_recently(hub(), ann_id, lounge));
  EXPECT_FALSE(left_recently(hub(), bob_id, call));
  // This makes 60 seconds since she moved. The limit is exclusive: 59 seconds still counted as
  // recent, 60 doesn't.
  clock().advance(1s);
  EXPECT_FALSE(left_recently(hub(), ann_id, call));
  EXPECT_EQ(voice_members_of(hub(), lounge), (std::set<std::string>{ann_id, bob_id}));
}

TEST_F(HubVoiceTest, AGroupThatIsGoneEmptiesItsCall) {
  const std::int64_t trio = group(ann_id, {bob_id, cid_id});
  const VoiceNumber a = joined(*ann, trio);
  // Ann goes last, so her leaving is what ends the group while her presence is still in its call.
  for (const std::string& id : {bob_id, cid_id}) ASSERT_TRUE(db::leave_group(hub().db, trio, id));
  ASSERT_TRUE(db::leave_group(hub().db, trio, ann_id));
  const auto group = group_call_changed(hub(), trio, std::nullopt);
  ASSERT_FALSE(group);
  // The error reports that the group no longer exists. The call is emptied all the same, so a
  // caller must not take not_found to mean that nothing happened.
  EXPECT_TRUE(group.error().is(Code::not_found));
  EXPECT_FALSE(in_voice(a));
}

// A change of who may join, stored while a join holds what it read of the
// place: the change is applied once the presence is in, so the joiner ends
// where the change puts it, and from then on the call is heard by the
// change's audience only.
class HubVoiceRaceTest : public HubVoiceTest {
 protected:
  // Joins while `change` is stored and applied as its request would; true
  // when the join was answered (refused or answered, what matters is where
  // the joiner ends).
  bool join_during(FakeSession& s, std::int64_t channel, std::function<void()> change) {
    // Set up before the join so that the change can start while the join is reading. The change
    // refers to the test's locals, so it has to be finished before this returns.
    ChangeWhileReading racing(hub(), std::move(change));
    const auto ready = join(s, channel);
    racing.finish();
    // Without this a join that never met the change would let the test pass without testing the
    // race.
    EXPECT_TRUE(racing.started());
    return ready.ok();
  }

  // The members whose sessions hear of the speaker's next roster event.
  std::set<std::string> roster_heard_by(FakeSession& speaker) {
    // With the queues empty, the one new event is the flags announcement, which is sent even when
    // nothing changed. The speaker must be in voice, and ends up neither muted nor deafened.
    drain();
    EXPECT_TRUE(voice_state(hub(), speaker.id, false, false));
    std::set<std::string> out;
    for (FakeSession* s : {ann, bob, cid}) {
      if (!s->frames().empty()) out.insert(s->user);
    }
    return out;
  }
  // The members the speaker's microphone reaches.
  std::set<std::string> mic_heard_by(FakeSession& speaker) {
    std::vector<std::shared_ptr<Link>> links;
    // Gives the links the hub would send this microphone to; the loop below matches them to
    // sessions to get member ids.
    media_receivers(hub(), VoiceNumber{speaker.voice_cell->load()}, media::kMic, links);
    std::set<std::string> out;
    for (FakeSession* s : {ann, bob, cid}) {
      if (std::find(links.begin(), links.end(), s->link) != links.end()) out.insert(s->user);
    }
    return out;
  }
  bool in_voice_anywhere(FakeSession& s) {
    // Presence is recorded both in the session's cell and in the hub's state. Either one left
    // behind counts, so a removal that cleared just one of them is caught.
    return s.voice_cell->load() != 0 || voice_channel_of(hub(), s.id).has_value();
  }

  // Makes the channel private to the holders of `role`, as set_channel_access does.
  void make_private(std::int64_t channel, std::int64_t role) {
    const std::vector<std::int64_t> roles{role};
    auto made = db::set_channel_access(hub().db, channel, true, roles, false, {});
    // The outer test is for the database call, the inner one for a channel having come back. Both
    // are needed before it is dereferenced and broadcast, and the broadcast follows the stored
    // change.
    EXPECT_TRUE(made && *made);
    if (made && *made) broadcast_channel(hub(), **made);
  }
};

TEST_F(HubVoiceRaceTest, AChannelMadePrivateMeanwhileTakesOutTheJoinerWhoCannotSeeIt) {
  const std::int64_t crew = add_role("crew");
  give_roles(bob_id, {crew});
  const VoiceNumber b = joined(*bob, lounge);
  drain();
  // The result isn't checked: the join may be answered and then undone, and the test is about
  // where ann ends.
  join_during(*ann, lounge, [&] { make_private(lounge, crew); });

  EXPECT_FALSE(in_voice_anywhere(*ann));
  EXPECT_EQ(voice_members_of(hub(), lounge), std::set<std::string>{bob_id});
  // Bob joined while the lounge was public, so his audience has to be narrowed as well, not just
  // that of the new joiner.
  EXPECT_EQ(participant(b).audience, Strings{bob_id});
  // Her presence was announced as the channel still was, then taken out
  // before anyone heard the channel go private.
  const Strings outside{"voice_upserted", "voice_removed", "channel_deleted", "voice_removed"};
  // The first two events are ann's. The last voice_removed comes after hers, when bob is the only
  // one left in the lounge: he stays in voice, but ann and cid can no longer see him there.
  EXPECT_EQ(cid->types(), outside);
  EXPECT_EQ(ann->types(), outside);
  EXPECT_EQ(roster_heard_by(*bob), std::set<std::string>{bob_id});
  EXPECT_TRUE(mic_heard_by(*bob).empty());
}

TEST_F(HubVoiceRaceTest, AChannelMadePrivateMeanwhileGivesTheJoinerWhoSeesItTheNewAudience) {
  const std::int64_t crew = add_role("crew");
  give_roles(ann_id, {crew});
  give_roles(bob_id, {crew});
  joined(*bob, lounge);
  drain();
  // Ann holds the role, so here the join must succeed whichever side of the change it falls on.
  ASSERT_TRUE(join_during(*ann, lounge, [&] { make_private(lounge, crew); }));

  EXPECT_EQ(voice_members_of(hub(), lounge), (std::set<std::string>{ann_id, bob_id}));
  EXPECT_EQ(roster_heard_by(*ann), (std::set<std::string>{ann_id, bob_id})) << "cid can't see the channel";
  // The speaker hears her own roster events but not her own microphone, so ann is missing from
  // this set.
  EXPECT_EQ(mic_heard_by(*ann), std::set<std::string>{bob_id});
}

TEST_F(HubVoiceRaceTest, LosingTheRoleMeanwhileTakesTheJoinerOutOfThePrivateChannel) {
  const std::int64_t crew = add_role("crew");
  give_roles(ann_id, {crew});
  give_roles(bob_id, {crew});
  const std::int64_t den = add_channel("den", records::ChannelKind::voice, true, {crew}).id;
  const VoiceNumber b = joined(*bob, den);
  drain();
  // The role is taken away in the database before refresh_channels runs, as the refresh has to
  // find the new state.
  join_during(*ann, den, [&] {
    give_roles(ann_id, {});
    refresh_channels(hub(), ann_id);
  });

  EXPECT_FALSE(in_voice_anywhere(*ann));
  // Ann could see the den when bob joined it, so she was in his audience and must be gone from it
  // now.
  EXPECT_EQ(participant(b).audience, Strings{bob_id});
  EXPECT_EQ(roster_heard_by(*bob), std::set<std::string>{bob_id});
  EXPECT_TRUE(mic_heard_by(*bob).empty());
}

TEST_F(HubVoiceRaceTest, LeavingTheGroupMeanwhileTakesTheJoinerOutOfItsCall) {
  const std::int64_t trio = group(ann_id, {bob_id, cid_id});
  const VoiceNumber b = joined(*bob, trio);
  drain();
  // ann leaves from another device of hers while this one joins.
  join_during(*ann, trio, [&] {
    EXPECT_TRUE(db::leave_group(hub().db, trio, ann_id));
    // Two members remain, so the group still exists and the call returns it.
    EXPECT_TRUE(group_call_changed(hub(), trio, ann_id));
  });

  EXPECT_FALSE(in_voice_anywhere(*ann));
  EXPECT_EQ(participant(b).audience, (Strings{bob_id, cid_id}));
  // Cid hears the roster as a member of the group, but the microphone reaches nobody, because he
  // hasn't joined the call.
  EXPECT_EQ(roster_heard_by(*bob), (std::set<std::string>{bob_id, cid_id}));
  EXPECT_TRUE(mic_heard_by(*bob).empty());
}

TEST_F(HubVoiceRaceTest, AChannelDeletedOrABlockMeanwhileLeavesNobodyInItsVoice) {
  join_during(*ann, lounge, [&] {
    const auto deleted = db::delete_channel(hub().db, lounge);
    EXPECT_TRUE(deleted && deleted->deleted);
    channel_deleted(hub(), lounge);
  });
  // The channel is gone from the database too, so a presence put in after channel_deleted had run
  // would have nothing left to remove it.
  EXPECT_FALSE(in_voice_anywhere(*ann));
  EXPECT_TRUE(voice_members_of(hub(), lounge).empty());

  const std::int64_t call = dm(ann_id, bob_id);
  joined(*bob, call);
  // Bob is already in the call when he blocks ann, so the block has to take out both his presence
  // and the one just being made.
  join_during(*ann, call, [&] {
    EXPECT_TRUE(db::add_relation(hub().db, bob_id, ann_id, db::StoredRelation::blocked, clock().unix_ms()));
    after_block(hub(), bob_id, ann_id);
  });
  EXPECT_FALSE(in_voice_anywhere(*ann));
  EXPECT_FALSE(in_voice_anywhere(*bob));
}

}  // namespace
}  // namespace qev::hub
