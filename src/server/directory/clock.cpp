/*
 * Supplies the real clock: monotonic time for delays, wall time for timestamps, and alarms that
 * each own one Asio timer.
 */
#include "server/directory/clock.hpp"

#include <asio/steady_timer.hpp>

namespace qev::directory {
namespace {

class TimerAlarm final : public Alarm {
 public:
  TimerAlarm(Instant when, const asio::any_io_executor& executor, std::function<void()> fire)
      : timer_(executor, when) {
    // A cancelled wait completes with an error, so `fire` is skipped. The handler owns `fire` and
    // touches no member, so it can still run after the alarm is gone if its completion was already
    // queued.
    timer_.async_wait([fire = std::move(fire)](std::error_code ec) {
      if (!ec) fire();
    });
  }
  // The timer's destructor cancels the wait: `fire` then never runs.

 private:
  asio::steady_timer timer_;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t unix_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::unique_ptr<Alarm> alarm(Instant when, const asio::any_io_executor& executor,
                               std::function<void()> fire) override {
    return std::make_unique<TimerAlarm>(when, executor, std::move(fire));
  }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  // Made on first use and shared by all callers.
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace qev::directory
