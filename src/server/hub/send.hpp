// The fan-out senders: each encodes its event once, with "re" 0, and queues
// the same frame to every session its filter admits (send_frame,
// outbox.hpp). They never fail: a frame a session cannot take is dropped as
// send_frame says, and the fan-out goes on with the next session.
//
// The senders to named members reach them through the sessions' index by
// member; only the broadcasts walk every session. The writers they wake are
// woken once per I/O thread, not once per session (quic::PostBatch).
//
// Thread safety: every sender takes the hub state lock for its walk over the
// sessions, except those ending in `_locked`, which run inside their
// caller's hold of it. The casino calls them while it holds its own lock,
// which comes before the hub state lock. Encoding, and the casino's
// conversion of a message per client level, happen outside the hub state
// lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "proto/events.hpp"
#include "server/hub/frame.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/state_held.hpp"

namespace qev::hub {

class Hub;
struct HubState;

// The frame {"re": re, "ev": event}. Sends nothing.
Frame encode_event(const events::Event& event, std::uint64_t re = 0);

// Every session of the member.
void send_to_user(Hub& hub, std::string_view user, events::Event event);
// Every session of each listed member (a member listed twice gets it once).
void send_to_users(Hub& hub, std::span<const std::string> users, events::Event event);
void send_to_user_locked(HubState& state, std::string_view user, const Frame& frame) QEV_REQUIRES(hub_state_held);
// The member's sessions at casino level (12) or above.
void send_to_user_from_level(Hub& hub, std::string_view user, events::Event event);
// The member's sessions other than `except` that know group conversations.
void send_to_user_except(Hub& hub, std::string_view user, SessionId except, events::Event event);
// Every session.
void broadcast(Hub& hub, events::Event event);
void broadcast_locked(HubState& state, const events::Event& event) QEV_REQUIRES(hub_state_held);
void broadcast_locked(HubState& state, const Frame& frame) QEV_REQUIRES(hub_state_held);
// Every session but those of removed members (remove_member).
void broadcast_members_locked(HubState& state, const Frame& frame) QEV_REQUIRES(hub_state_held);
// Every session whose level is at least `level`.
void broadcast_from_level(Hub& hub, std::uint8_t level, events::Event event);
// Every session at casino level (12) or above.
void broadcast_casino_clients(Hub& hub, events::Event event);
// Every session that knows group conversations and whose member is listed.
void send_to_group_clients(Hub& hub, std::span<const std::string> members, events::Event event);

// A poker message in the form a client level can show, or none when that
// level cannot show it (the casino's per-level conversion).
using PokerForm = std::function<std::optional<json::Raw>(std::uint8_t level)>;

// Every session of the member, each with the message's form for its level
// wrapped in the event `poker`: one conversion and one encoding per distinct
// level; a session whose level has no form gets nothing. `form_for_level`
// runs with no hub lock held, once per level among the recipients' sessions.
void send_poker_to_user(Hub& hub, std::string_view user, const PokerForm& form_for_level);
// The same for every session of each listed member (a table's audience): one
// conversion and one encoding per distinct level among all of them.
void send_poker_to_users(Hub& hub, std::span<const std::string> users, const PokerForm& form_for_level);
// The same for every session whose level is at least `level`.
void broadcast_poker_from_level(Hub& hub, std::uint8_t level, const PokerForm& form_for_level);

}  // namespace qev::hub
