// Time as the home-service task sees it: a monotonic now for its delays, the
// wall clock for the time of a Listing, and alarms that wake a waiting task.
// The task never reads a clock of its own, so tests drive it with a manual
// clock and no real waiting.
//
// Thread safety: a Clock may be used from any thread.
#pragma once

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace qev::directory {

using Instant = std::chrono::steady_clock::time_point;

// A pending wake-up; dropping it cancels the wake-up unless it has already
// been handed to its executor.
class Alarm {
 public:
  virtual ~Alarm() = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t unix_ms() const = 0;
  // Runs `fire` on `executor` once `when` has come, unless the returned
  // alarm is dropped first.
  virtual std::unique_ptr<Alarm> alarm(Instant when, const asio::any_io_executor& executor,
                                       std::function<void()> fire) = 0;
};

// The steady clock and the system clock, with Asio timers.
std::shared_ptr<Clock> system_clock();

}  // namespace qev::directory
