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

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace qev::hub {

class Hub;

inline constexpr std::chrono::seconds kAfkPeriod{30};

// How long a session must have been idle before it is moved, for an AFK
// setting of `minutes`: max(minutes - 5, 1) minutes.
std::chrono::seconds afk_idle_limit(std::uint32_t minutes);

// One sweep.
void afk_sweep(Hub& hub);

// Sweeps at once and then every kAfkPeriod, skipping sweeps that fell due
// while one ran late, until `stop` is requested or the hub is gone.
asio::awaitable<void> afk_sweeper(std::weak_ptr<Hub> hub, std::stop_token stop);

}  // namespace qev::hub
