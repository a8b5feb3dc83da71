// Clock: the source of time of the hub, the casino and the home-service
// task, which read no clock of their own: windows and waits use the
// monotonic `now()`, every time that is stored or shown uses `unix_ms()`, and
// delayed work goes through `after()` or `alarm()`. Their tests drive time by
// hand (tests/support/manual_clock.hpp) and never sleep; the running
// server's clock is platform/system_clock.hpp. Other code reads
// std::chrono::steady_clock itself, among it: a connection's login and
// message-part deadlines (server/conn/serve.cpp, conn/before_login.cpp), the
// stop's waits (server/app/run.cpp), the QUIC layer's timestamps and
// timeouts, and the write alarm's spacing of its warnings.
//
// Thread safety: a Clock may be used from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace qev {

using Instant = std::chrono::steady_clock::time_point;

// A pending wake-up; dropping it cancels the wake-up unless `fire` has
// started already.
class Alarm {
 public:
  virtual ~Alarm() = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The monotonic clock, for windows and waits.
  virtual Instant now() const = 0;
  // The wall clock in milliseconds since the Unix epoch; 0 before it.
  virtual std::int64_t unix_ms() const = 0;
  // Runs `fire` once `delay` has passed, on a thread of the clock's runtime,
  // never inside this call. Never waits; cannot be called off.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  // Runs `fire` once `when` has come, as `after` does, unless the returned
  // alarm is dropped first.
  virtual std::unique_ptr<Alarm> alarm(Instant when, std::function<void()> fire) = 0;
};

}  // namespace qev
