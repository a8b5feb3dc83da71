// TimerTarget: what a worker's Timers wakes (a connection). Its own header
// so that a connection can be one without the timers' Asio headers.
#pragma once

#include <cstdint>

namespace qev::quic::detail {

class TimerTarget {
 public:
  // The wake-up asked for with `token` is due; called on the worker's
  // context, outside the timers' lock. A target that has asked again since
  // ignores it.
  virtual void timer_due(std::uint64_t token) = 0;

 protected:
  TimerTarget() = default;
  TimerTarget(const TimerTarget&) = default;
  TimerTarget& operator=(const TimerTarget&) = default;
  ~TimerTarget() = default;
};

}  // namespace qev::quic::detail
