/*
 * Puts call requests (ring, decline, invite, server mute and deafen, move) to the connection's
 * handlers and checks both the answer and what reaches the other members. An answer is compared as
 * text, "ok" or an error code with its message, so the wording is pinned too. Where several checks
 * could refuse a request, the expected text shows which one comes first. Tests set up members,
 * conversations and voice presence, then drain the sessions, so that the events read afterwards
 * come from the request alone.
 */
#include "server/conn/arms/calls.hpp"

#include "../fixture.hpp"
#include "db/dms.hpp"
#include "db/relations.hpp"
#include "server/conn/perms.hpp"
#include "server/hub/moderation.hpp"
#include "server/hub/voice.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;
using namespace std::chrono_literals;

class ConnCallsTest : public ConnTest {
 protected:
  std::int64_t dm(const Member& a, const Member& b) { return db::open_dm(hub().db, a.id, b.id, 0)->channel_id; }
  std::int64_t group(const Member& owner, std::vector<std::string> members) {
    return *db::create_group(hub().db, owner.id, members, 0);
  }
  void in_call(Member& m, std::int64_t channel) { put_in_voice(*m.session, channel, std::nullopt, true); }
  // The `moved_from` of the only `ringing` the member got: "null" when
  // absent, "none" when nothing rang.
  std::string moved_from(Member& m) {
    // Takes the last body without looking at its type, so drain what joining a call queued before
    // the ring. After a second ring the last body is still the newest one.
    const auto got = m.session->bodies();
    if (got.empty()) return "none";
    const auto v = Json::at(Json(got.back()).root(), "ev", "moved_from");
    // A JSON number may be held as unsigned or signed, so both kinds are read as an id; whatever
    // else stands there, or nothing, gives "null".
    if (v.is(json::Kind::Unsigned)) return std::to_string(v.as_unsigned());
    return v.is(json::Kind::Signed) ? std::to_string(v.as_signed()) : "null";
  }
  // A role takes its position and permissions in a second step, after it is added. Each call makes
  // a new role, so two calls with one position give two roles of equal rank.
  std::int64_t role_at(std::int32_t position, Perms perms) {
    const auto id = add_role("r" + std::to_string(position));
    EXPECT_TRUE(db::update_role(hub().db, {.id = id, .name = "r", .position = position, .perms = perms}));
    return id;
  }
};

TEST_F(ConnCallsTest, RingingFromTheCall) {
  Member& ann = member();
  Member& bob = member();
  const auto pair = dm(ann, bob);
  EXPECT_EQ(said(ann, Ring{pair}), "bad_request: Join the call first.");
  // The stranger is not in the call either, yet hears that there is no conversation: membership is
  // checked before presence in the call.
  EXPECT_EQ(said(member(), Ring{pair}), "not_found: No such conversation.");
  in_call(ann, pair);
  drain();
  EXPECT_EQ(said(ann, Ring{pair, true}), "ok");
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"ringing"});
  // Ann is still in the call, so only Bob's block can turn this ring down.
  ASSERT_TRUE(db::add_relation(hub().db, bob.id, ann.id, db::StoredRelation::blocked, 0));
  EXPECT_EQ(said(ann, Ring{pair}), "forbidden: You can't call this person.");
}

TEST_F(ConnCallsTest, AGroupRingSkipsThoseInTheCallAndIgnoresBlocks) {
  Member& ann = member();
  Member& bob = member();
  Member& cat = member();
  Member& dan = member();
  const auto id = group(ann, {bob.id, cat.id, dan.id});
  // The same block that refuses a ring in a direct message has no effect here: Dan is rung like
  // Cat.
  ASSERT_TRUE(db::add_relation(hub().db, dan.id, ann.id, db::StoredRelation::blocked, 0));
  in_call(ann, id);
  in_call(bob, id);
  drain();
  EXPECT_EQ(said(ann, Ring{id}), "ok");
  EXPECT_TRUE(bob.session->types().empty());
  EXPECT_EQ(cat.session->types(), std::vector<std::string>{"ringing"});
  EXPECT_EQ(dan.session->types(), std::vector<std::string>{"ringing"});
}

TEST_F(ConnCallsTest, ACallMovedFromADirectMessageTellsOnlyThatPair) {
  Member& ann = member();
  Member& bob = member();
  Member& cat = member();
  const auto pair = dm(ann, bob);
  const auto id = group(ann, {bob.id, cat.id});
  in_call(ann, pair);
  // Ann must have been in the pair's call and left it shortly before; the ring below names that
  // call as the one she came from.
  hub::voice_leave(hub(), ann.session->id);
  in_call(ann, id);
  drain();
  ASSERT_EQ(said(ann, Ring{id, false, pair}), "ok");
  EXPECT_EQ(moved_from(bob), std::to_string(pair));
  // Cat is not in the pair, so her ring leaves out where the call came from.
  EXPECT_EQ(moved_from(cat), "null");

  clock().advance(61s);  // the earlier call is too long ago now
  // An outdated origin does not fail the ring; it is only left out, even for Bob.
  ASSERT_EQ(said(ann, Ring{id, false, pair}), "ok");
  EXPECT_EQ(moved_from(bob), "null");
}

TEST_F(ConnCallsTest, RingsInvitesAndDeclinesShareOneBucket) {
  Member& ann = member();
  Member& bob = member();
  const auto pair = dm(ann, bob);
  in_call(ann, pair);
  ASSERT_EQ(said(ann, Ring{pair}), "ok");
  ASSERT_EQ(said(ann, Ring{pair}), "ok");
  ASSERT_EQ(said(ann, DeclineCall{pair}), "ok");
  ASSERT_EQ(said(ann, DeclineCall{pair}), "ok");
  // Two rings and two declines have used up the allowance, so the next request of either kind is
  // refused, each with its own wording.
  EXPECT_EQ(said(ann, Ring{pair}), "rate_limited: That's a lot of ringing. Give them a moment.");
  EXPECT_EQ(said(ann, DeclineCall{pair}), "rate_limited: Slow down a little.");
  clock().advance(5s);
  drain();
  EXPECT_EQ(said(ann, DeclineCall{pair}), "ok");
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"call_declined"});
  // The decline comes back to Ann's own session as well as going to Bob.
  EXPECT_EQ(ann.session->types(), std::vector<std::string>{"call_declined"});
}

TEST_F(ConnCallsTest, InvitingIntoAVoiceChannel) {
  Member& ann = member();
  Member& bob = member();
  Member& bot = member(MemberRole::member, true);
  const auto voice = add_channel("talk", ChannelKind::voice);
  const auto text = add_channel("text");
  const auto hidden = add_channel("hidden", ChannelKind::voice, true, {add_role("vip")});
  // A text channel gets the same answer as a channel that does not exist.
  EXPECT_EQ(said(ann, InviteToVoice{bob.id, text.id}), "not_found: No such voice channel.");
  EXPECT_EQ(said(ann, InviteToVoice{bob.id, voice.id}), "bad_request: Join the voice channel first.");
  put_in_voice(*ann.session, voice.id);
  // Inviting yourself is answered as if you were no member, although Ann is one and sits in the
  // channel.
  EXPECT_EQ(said(ann, InviteToVoice{ann.id, voice.id}), "not_found: They aren't a member of this server.");
  EXPECT_EQ(said(ann, InviteToVoice{bot.id, voice.id}),
            "forbidden: " + db::user(hub().db, bot.id)->name + " is a bot: bots don't join voice.");
  drain();
  EXPECT_EQ(said(ann, InviteToVoice{bob.id, voice.id}), "ok");
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"voice_invite"});
  put_in_voice(*bob.session, voice.id);
  EXPECT_EQ(said(ann, InviteToVoice{bob.id, voice.id}),
            "bad_request: " + db::user(hub().db, bob.id)->name + " is here already.");

  Member& boss = member(MemberRole::admin);
  // The admin must sit in the hidden channel first, or the invitation would fail on that; what
  // remains is that Cat lacks the role that opens it.
  put_in_voice(*boss.session, hidden.id);
  Member& cat = member();
  EXPECT_EQ(said(boss, InviteToVoice{cat.id, hidden.id}),
            "forbidden: " + db::user(hub().db, cat.id)->name + " can't see hidden.");
}

TEST_F(ConnCallsTest, MutingAndDeafeningFollowRank) {
  Member& owner = member(MemberRole::owner);
  const auto mods = role_at(5, perm::mute_members | perm::deafen_members | perm::move_members);
  // Same position as the moderators' role but no permissions: equal rank alone must protect the
  // peer.
  const auto peers = role_at(5, 0);
  Member& mod = member();
  give_roles(mod.id, {mods});
  Member& peer = member();
  give_roles(peer.id, {peers});
  Member& plain = member();
  Member& plain2 = member();
  give_roles(plain2.id, {role_at(1, perm::mute_members)});

  // Plain also stands below the peer, so this text shows that the permission is checked before
  // rank.
  EXPECT_EQ(said(plain, ServerMute{peer.id, true}), "forbidden: You don't have permission to server mute people.");
  EXPECT_EQ(said(mod, ServerMute{peer.id, true}),
            "forbidden: You can't server mute someone with the same or a higher role.");
  // Lifting a mute is bound by rank just as setting one is, even though the peer is not muted at
  // this point.
  EXPECT_EQ(said(mod, ServerMute{peer.id, false}),
            "forbidden: You can't undo the server mute of someone with the same or a higher role.");
  EXPECT_EQ(said(mod, ServerDeafen{owner.id, true}),
            "forbidden: You can't server deafen someone with the same or a higher role.");
  // You may mute yourself but not lift it, or a moderator could undo what someone higher had set.
  // The owner, with nobody above, may do both.
  EXPECT_EQ(said(mod, ServerMute{mod.id, false}),
            "forbidden: You can't undo your own server mute: ask someone with a higher role.");
  EXPECT_EQ(said(mod, ServerDeafen{mod.id, false}),
            "forbidden: You can't undo your own server deafen: ask someone with a higher role.");
  EXPECT_EQ(said(mod, ServerMute{mod.id, true}), "ok");
  EXPECT_EQ(said(owner, ServerMute{owner.id, true}), "ok");
  EXPECT_EQ(said(owner, ServerMute{owner.id, false}), "ok");
  EXPECT_EQ(said(mod, ServerMute{plain.id, true}), "ok");
  // Plain is in no voice channel, yet the mute is stored.
  EXPECT_TRUE(hub::server_set(hub().db, hub::ServerFlag::mute)->contains(plain.id));
  EXPECT_EQ(said(mod, ServerMute{new_member_id(), true}), "not_found: They aren't a member of this server.");

  EXPECT_EQ(said(plain2, ServerMute{plain.id, true}), "ok");  // the lowest role is above none
}

// Moving follows rank like muting: a mover never drags someone who stands
// as high or higher.
TEST_F(ConnCallsTest, MovingFollowsRank) {
  Member& owner = member(MemberRole::owner);
  const auto movers = role_at(5, perm::move_members);
  Member& mod = member();
  give_roles(mod.id, {movers});
  Member& peer = member();
  give_roles(peer.id, {role_at(5, 0)});
  Member& plain = member();
  const auto voice = add_channel("talk", ChannelKind::voice);

  EXPECT_EQ(said(plain, MoveMember{peer.id, voice.id}),
            "forbidden: You don't have permission to move people between voice channels.");
  // A malformed id is refused for its form, before it is looked up as a member.
  EXPECT_EQ(said(mod, MoveMember{std::string(201, 'a'), voice.id}), "bad_request: bad user id");
  const std::string higher = "forbidden: You can't move someone with the same or a higher role.";
  // Nobody in this test is in a voice channel, so the rank refusals show that rank is checked
  // before presence. Only Plain, whom the mover outranks, gets as far as the answer about not
  // being in one.
  EXPECT_EQ(said(mod, MoveMember{owner.id, voice.id}), higher);
  EXPECT_EQ(said(mod, MoveMember{peer.id, voice.id}), higher);
  EXPECT_EQ(said(mod, MoveMember{plain.id, voice.id}), "bad_request: They're not in a voice channel here.");
}

}  // namespace
}  // namespace qev::conn
