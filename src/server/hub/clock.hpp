// Clock: the hub's only source of time. Every window the hub keeps (wrong
// invites, joins, typing, remembered voice flags, recently left, upload
// history) reads `now()`, the dates it stores read `unix_ms()`, and delayed
// work goes through `after()`, so tests drive time by hand and never sleep.
//
// Thread safety: a Clock may be used from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qev::hub {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // The monotonic clock, for windows and waits.
  virtual Instant now() const = 0;
  // The wall clock in milliseconds since the Unix epoch; 0 before it.
  virtual std::int64_t unix_ms() const = 0;
  // Runs `fire` once `delay` has passed, on a thread of the task runtime,
  // never inside this call. Never waits.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

}  // namespace qev::hub
