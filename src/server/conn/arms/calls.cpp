/*
 * Answers the requests that ring, invite, decline and moderate around voice calls. Each arm runs
 * its checks first and reaches the hub's sending or changing call last, so a refusal leaves
 * nothing half done. Ring and decline take their recipients from check_call, while mute and deafen
 * share one path through moderate, which differs only in the flag, the permission and the wording.
 * The rate limit is the last check before sending, so a request refused earlier costs no token.
 */
#include "server/conn/arms/calls.hpp"

#include <algorithm>
#include <optional>

#include "db/channels.hpp"
#include "db/members.hpp"
#include "db/relations.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/hub_reply.hpp"
#include "server/hub/audience.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/moderation.hpp"
#include "server/hub/send.hpp"
#include "server/hub/voice.hpp"

namespace qev::conn {
namespace {

// One text for a conversation that does not exist and for one the member may not use, so the reply
// does not tell the two apart.
constexpr std::string_view kNoSuchConversation = "No such conversation.";

// Drops "undo the " and " of" around an action's name.
std::string_view bare_action(std::string_view what) {
  // Turns "undo the server mute of" into "server mute": 9 and 3 are the lengths of the two
  // affixes. A name without them comes back unchanged.
  if (what.starts_with("undo the ")) what.remove_prefix(9);
  if (what.ends_with(" of")) what.remove_suffix(3);
  return what;
}

// `bit` is the permission that is checked; `right` and `action` only word the refusals. The
// permission comes first, then the rank check, and only then does the hub switch the flag.
Reply moderate(Context& cx, hub::ServerFlag flag, Perms bit, std::string_view right, std::string_view action,
               const std::string& user, bool on) {
  if (auto c = require(cx, bit, right); !c) return fail(std::move(c).error());
  // Worded to fit the refusal "You can't ... someone": "server mute" when switching on, "undo the
  // server mute of" when switching off.
  const std::string what = on ? std::string(action) : "undo the " + std::string(action) + " of";
  if (auto c = server_mute_deafen(cx, user, what, on); !c) return fail(std::move(c).error());
  return passed_on(hub::server_mute_deafen(cx.hub, flag, user, on));
}

}  // namespace

Result<std::vector<std::string>, Refusal> check_call(Context& cx, std::int64_t channel_id) {
  auto conversation = hub::resolve_conversation(cx.hub.db, channel_id);
  if (!conversation) {
    if (conversation.error().is(Code::not_found)) return not_found(std::string(kNoSuchConversation));
    return internal_error(conversation.error());
  }
  if (const db::DmPair* pair = conversation->dm()) {
    // Must come before the block lookup: an outsider to the direct message gets the same answer as
    // for a missing one and learns nothing about blocks between its two people.
    if (pair->a != cx.user() && pair->b != cx.user()) return not_found(std::string(kNoSuchConversation));
    auto blocked = db::blocked_either(cx.hub.db, pair->a, pair->b);
    if (!blocked) return internal_error(blocked.error());
    if (*blocked) return forbidden("You can't call this person.");
    return std::vector<std::string>{pair->a == cx.user() ? pair->b : pair->a};
  }
  // A session that doesn't know groups is answered as if the group did not exist, even when its
  // member belongs to it.
  if (!conversation->group() || !cx.session.groups || !conversation->lists(cx.user())) {
    return not_found(std::string(kNoSuchConversation));
  }
  std::vector<std::string> members = conversation->group()->members;
  // The caller never rings or notifies themselves through this list. A group with nobody else in
  // it gives an empty list, which is not a refusal.
  std::erase(members, cx.user());
  return members;
}

Check server_mute_deafen(Context& cx, std::string_view user, std::string_view what, bool on) {
  if (user != cx.user()) {
    if (auto c = check_other_member(cx, user); !c) return c;
    // Equal rank is refused too: an actor of rank 3 can act on a top role at 2, but not at 3.
    if (top_role_position(cx.hub, user) >= cx.actor.rank()) {
      return forbidden("You can't " + std::string(what) + " someone with the same or a higher role.");
    }
    return {};
  }
  // Reached only when the target is the member itself. Without this rule, a moderator muted by
  // someone higher could simply lift the mute again.
  if (on || cx.actor.is_owner()) return {};
  return forbidden("You can't undo your own " + std::string(bare_action(what)) + ": ask someone with a higher role.");
}

// Rings the others in a conversation's call. One request takes one token from the bucket, however
// many people it rings.
Reply ring(Context& cx, const requests::Ring& r) {
  auto others = check_call(cx, r.channel_id);
  if (!others) return fail(std::move(others).error());
  // Looked up for this session, so being in the call through another session of the same member is
  // not enough.
  if (hub::voice_channel_of(cx.hub, cx.session.session) != r.channel_id) return bad_request("Join the call first.");
  if (!cx.session.take(cx.session.buckets.ring)) {
    return rate_limited("That's a lot of ringing. Give them a moment.");
  }
  // A ring that carries on from a direct message the member was rung in a
  // moment ago tells that message's other person where the call went.
  std::optional<db::DmPair> carried;
  // Each condition has to hold: the member is still being rung there, and it is a direct message
  // of theirs. Otherwise `moved_from` is dropped without a refusal and the ring goes out as an
  // ordinary one.
  if (r.moved_from && hub::is_ringing(cx.hub, cx.user(), *r.moved_from)) {
    if (auto from = hub::resolve_conversation(cx.hub.db, *r.moved_from); from && from->dm() && from->lists(cx.user())) {
      carried = *from->dm();
    }
  }
  const auto in_call = hub::voice_members_of(cx.hub, r.channel_id);
  for (const auto& other : *others) {
    // People already in the call are not rung again.
    if (in_call.contains(other)) continue;
    // Only the other person of the carried message is given its id, so the rest never hear of a
    // conversation that isn't theirs. When A moves a message with B into a group of A, B and C,
    // B's event has `moved_from` and C's has none.
    const bool of_pair = carried && (carried->a == other || carried->b == other);
    hub::send_to_user(cx.hub, other,
                      events::Ringing{r.channel_id, cx.user(), r.video,
                                      of_pair ? r.moved_from : std::optional<std::int64_t>()});
  }
  return ok();
}

Reply invite_to_voice(Context& cx, const requests::InviteToVoice& r) {
  if (auto c = parse_user_id(r.user_id); !c) return fail(std::move(c).error());
  auto channel = db::channel(cx.hub.db, r.channel_id);
  // A missing channel passes this line on purpose, to get the same reply below as a channel that
  // isn't a voice channel. Other database errors stop here.
  if (!channel && !channel.error().is(Code::not_found)) return internal_error(channel.error());
  if (!channel || channel->kind != records::ChannelKind::voice) return not_found("No such voice channel.");
  if (hub::voice_channel_of(cx.hub, cx.session.session) != r.channel_id) {
    return bad_request("Join the voice channel first.");
  }
  auto invitee = db::user(cx.hub.db, r.user_id);
  if (!invitee && !invitee.error().is(Code::not_found)) return internal_error(invitee.error());
  // Bots are answered before the membership check, so a bot gets this reply even if it is banned.
  if (invitee && invitee->bot) return forbidden(invitee->name + " is a bot: bots don't join voice.");
  // From here on `invitee` holds a row, which the later lines rely on for the name. Missing,
  // banned and the member's own id share one reply.
  if (!invitee || invitee->banned || r.user_id == cx.user()) {
    return not_found("They aren't a member of this server.");
  }
  auto blocked = db::blocked_either(cx.hub.db, cx.user(), r.user_id);
  if (!blocked) return internal_error(blocked.error());
  if (*blocked) return forbidden("You can't invite someone you've blocked (or who blocked you).");
  // Asks with the invitee's view of the channel, not the inviter's: an invite must not point
  // someone to a channel hidden from them.
  if (!hub::viewer(cx.hub, r.user_id, *channel)) return forbidden(invitee->name + " can't see " + channel->name + ".");
  if (hub::voice_members_of(cx.hub, r.channel_id).contains(r.user_id)) {
    return bad_request(invitee->name + " is here already.");
  }
  if (!cx.session.take(cx.session.buckets.ring)) {
    return rate_limited("That's a lot of invites. Give them a moment.");
  }
  hub::send_to_user(cx.hub, r.user_id, events::VoiceInvite{r.channel_id, cx.user()});
  return ok();
}

// Needs no seat in the call, since whoever declines has usually not joined. The block rule of
// check_call applies here as well: after a block, declining in a direct message is refused.
Reply decline_call(Context& cx, const requests::DeclineCall& r) {
  auto others = check_call(cx, r.channel_id);
  if (!others) return fail(std::move(others).error());
  if (!cx.session.take(cx.session.buckets.ring)) return rate_limited("Slow down a little.");
  const events::CallDeclined declined{r.channel_id, cx.user()};
  for (const auto& other : *others) hub::send_to_user(cx.hub, other, declined);
  // The member's own sessions are told too, because check_call left the member out of `others`.
  hub::send_to_user(cx.hub, cx.user(), declined);
  return ok();
}

Reply server_mute(Context& cx, const requests::ServerMute& r) {
  return moderate(cx, hub::ServerFlag::mute, perm::mute_members, "server mute people", "server mute", r.user_id,
                  r.muted);
}

Reply server_deafen(Context& cx, const requests::ServerDeafen& r) {
  return moderate(cx, hub::ServerFlag::deafen, perm::deafen_members, "server deafen people", "server deafen",
                  r.user_id, r.deafened);
}

// Checks the permission and the rank here; whether the target can be moved to `channel_id` is left
// to the hub, whose answer becomes the reply.
Reply move_member(Context& cx, const requests::MoveMember& r) {
  if (auto c = require(cx, perm::move_members, "move people between voice channels"); !c) {
    return fail(std::move(c).error());
  }
  // Bounds the id before it is used in a lookup. Nothing else about its form is checked in this
  // arm.
  if (r.user_id.size() > kMaxMovedUserId) return bad_request("bad user id");
  // As for muting and deafening: nobody moves a member who stands as high.
  if (r.user_id != cx.user() && top_role_position(cx.hub, r.user_id) >= cx.actor.rank()) {
    return forbidden("You can't move someone with the same or a higher role.");
  }
  return passed_on(hub::move_member(cx.hub, cx.user(), r.user_id, r.channel_id));
}

}  // namespace qev::conn
