// Background waits and periodic work on the hub's clock that a stop ends at
// once: the server's background tasks sleep through these, so that its end
// never waits out a sleep (ten minutes for the file sweeper).
//
// Thread safety: a wait may be ended from any thread (the clock's alarm, the
// stop); the waiting coroutine always resumes on its own executor, never
// inside the call that ended the wait.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include "base/clock.hpp"

namespace qev::hub {

class Hub;

// True once `when` has come on `clock` (at once when it has passed); false as
// soon as `stop` is requested (at once when it was already), however far
// `when` is.
asio::awaitable<bool> wait_until(std::shared_ptr<Clock> clock, Instant when, std::stop_token stop = {});

// Runs `work` at once (on the caller's executor, never inside the call) and
// then one every period. A run that comes late is not followed by runs to
// catch up: the missed ones are skipped and the next comes a full period
// after the late one. Returns once `stop` is requested or the hub is gone;
// holds the hub only while the work runs.
asio::awaitable<void> run_every(std::weak_ptr<Hub> hub, std::chrono::milliseconds period,
                                std::function<void(Hub&)> work, std::stop_token stop);

}  // namespace qev::hub
