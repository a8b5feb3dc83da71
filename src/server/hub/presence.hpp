// The presence requests: do-not-disturb, idle and typing. The request
// handlers answer each with `ok` whatever happens here; a session id that is
// no longer registered changes and sends nothing.
//
// Thread safety: set_dnd and set_idle hold the hub state lock from the
// lookup to the end of their broadcast, so two changes of one member never
// interleave their before-and-after comparisons. typing releases it before
// its fan-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "server/hub/frame.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/state_held.hpp"

namespace qev::hub {

class Hub;
struct Conversation;
struct HubState;

// Queues a member's `member_upserted` that tells of its presence (online,
// idle, do-not-disturb) to every session but `except`, each with
// Pace::presence: the news of members coming and going close together
// shares packets (outbox.hpp).
void broadcast_presence_locked(HubState& state, const Frame& frame, SessionId except = SessionId{0})
    QEV_REQUIRES(hub_state_held);

// The shortest time between two `typing` events of one session for one
// channel.
inline constexpr std::chrono::milliseconds kTypingInterval{1500};

// Sets the session's do-not-disturb flag. When that changes whether any of
// the member's sessions has it on, every session gets `member_upserted`.
void set_dnd(Hub& hub, SessionId session, bool dnd);

// Sets the session's idle flag (keeping the moment it first went idle).
// When that changes whether all of the member's sessions are idle, every
// session gets `member_upserted`.
void set_idle(Hub& hub, SessionId session, bool idle);

// Sends `typing` {channel_id, user_id} to the readers of the channel, direct
// message or group, leaving out this session, unless this session sent one
// for this channel less than kTypingInterval ago (the moment of that one is
// then kept).
void typing(Hub& hub, SessionId session, std::string_view user, const Conversation& conversation);

}  // namespace qev::hub
