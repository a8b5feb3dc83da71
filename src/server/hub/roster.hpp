// The voice roster: how a presence in voice looks to clients, who hears
// about it, and taking a presence out of voice. Every removal in the
// system goes through remove_participant, so its roster events and its
// memories (the flags for the member's next join, the channel it left) are
// never skipped.
//
// Thread safety: every function runs inside its caller's hold of the hub
// state lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "proto/events.hpp"
#include "proto/records/voice.hpp"
#include "base/clock.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/state_held.hpp"

namespace qev::hub {

class Hub;
struct HubState;
struct Participant;

// How long a member's voice flags are kept for its next join, and how long
// the channel it left is remembered.
inline constexpr std::chrono::seconds kRememberFlags{900};
inline constexpr std::chrono::seconds kRememberLeft{60};

// The participant as clients see it.
records::VoiceParticipant voice_view(const Participant& participant);

// Sends the event to every session when `audience` is none, else to the
// sessions of the listed members (an empty list reaches nobody); never to
// a removed member's sessions.
void broadcast_voice(HubState& state, const std::optional<std::vector<std::string>>& audience,
                     const events::Event& event) QEV_REQUIRES(hub_state_held);

// Takes the presence `number` out of voice: forgets it, remembers the
// member's flags and the channel it left, ends its subscriptions to others'
// tracks (announcing each screen whose viewers changed) and its own
// viewers' subscriptions, clears its session's voice number and relay cell,
// and tells its audience `voice_removed`. A number that names nobody does
// nothing. `now` is the hub clock's time, read before the lock.
void remove_participant(HubState& state, VoiceNumber number, Instant now) QEV_REQUIRES(hub_state_held);

}  // namespace qev::hub
