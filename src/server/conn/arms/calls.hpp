// The dispatcher's arms around calls and voice moderation: ringing the
// other people of a direct message or group from its call, inviting
// someone into a public voice channel, turning a call down, and the
// moderators' server mute, server deafen and move. Ringing, inviting and
// declining share the session's ring bucket.
//
// A moderator acts only on members strictly below their own rank: muting,
// deafening and moving alike.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proto/requests/voice.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::size_t kMaxMovedUserId = 200;  // bytes

// The other people of a conversation whose call the member may ring or
// decline: the other person of the member's direct message (unless either
// blocked the other: `forbidden` "You can't call this person."), or the
// other members of a group the session may use. Anything else is
// `not_found` "No such conversation.".
Result<std::vector<std::string>, Refusal> check_call(Context& cx, std::int64_t channel_id);

// Whether the member may switch `what` (a moderator's action, such as
// "server mute" or "undo the server mute of") on or off for `user`: another
// member strictly below the member's rank; the member itself on always, off
// only as the owner.
Check server_mute_deafen(Context& cx, std::string_view user, std::string_view what, bool on);

Reply ring(Context& cx, const requests::Ring& r);
Reply invite_to_voice(Context& cx, const requests::InviteToVoice& r);
Reply decline_call(Context& cx, const requests::DeclineCall& r);
Reply server_mute(Context& cx, const requests::ServerMute& r);
Reply server_deafen(Context& cx, const requests::ServerDeafen& r);
Reply move_member(Context& cx, const requests::MoveMember& r);

}  // namespace qev::conn
