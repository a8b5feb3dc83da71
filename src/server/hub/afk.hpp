// AFK moves: every kAfkPeriod the sweeper asks the app of each member who
// has sat idle in a voice channel too long to move to the community's AFK
// channel (`move_to` with an empty "by"). It remembers nothing: a member who
// stays idle and is not moved is asked again at every sweep. Calls, members
// already in the AFK channel, sessions that never went idle and apps that
// cannot be moved are left alone.
//
// Thread safety: a sweep reads the AFK setting before it takes the hub state
// lock, then holds that lock while it queues.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace qev::hub {

class Hub;

inline constexpr std::chrono::seconds kAfkPeriod{30};

// How long a session must have been idle before it is moved, for an AFK
// setting of `minutes`: max(minutes - 5, 1) minutes.
std::chrono::seconds afk_idle_limit(std::uint32_t minutes);

// One sweep.
void afk_sweep(Hub& hub);

// Sweeps at once and then every kAfkPeriod, skipping sweeps that fell due
// while one ran late, for as long as the hub lives.
void start_afk_sweeper(const std::shared_ptr<Hub>& hub);

}  // namespace qev::hub
