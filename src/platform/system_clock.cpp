/*
 * Implements Clock on the steady clock, the system clock and Asio timers. Delayed work differs by
 * who owns the timer: after() gives the caller nothing to cancel, while alarm() returns the object
 * that holds it. Both call back through the executor given to system_clock().
 */
#include "platform/system_clock.hpp"

#include <asio/steady_timer.hpp>

namespace qev::platform {
namespace {

class TimerAlarm final : public Alarm {
 public:
  TimerAlarm(Instant when, const asio::any_io_executor& executor, std::function<void()> fire)
      : timer_(executor, when) {
    // The handler owns `fire` and does not capture `this`, so a cancelled wait that completes
    // after the alarm is gone touches no member of it.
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
  explicit SystemClock(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  Instant now() const override { return std::chrono::steady_clock::now(); }

  std::int64_t unix_ms() const override { return system_unix_ms(); }

  void after(std::chrono::milliseconds delay, std::function<void()> fire) override {
    // The timer keeps itself alive through the handler until it fires.
    auto timer = std::make_shared<asio::steady_timer>(executor_, delay);
    // Without the captured `timer`, the timer would die on return, and the aborted wait would call
    // `fire` early, since the error is ignored here.
    timer->async_wait([timer, fire = std::move(fire)](const std::error_code&) { fire(); });
  }

  std::unique_ptr<Alarm> alarm(Instant when, std::function<void()> fire) override {
    return std::make_unique<TimerAlarm>(when, executor_, std::move(fire));
  }

 private:
  asio::any_io_executor executor_;
};

}  // namespace

std::shared_ptr<Clock> system_clock(asio::any_io_executor executor) {
  return std::make_shared<SystemClock>(std::move(executor));
}

std::int64_t system_unix_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A system clock set before 1970 gives a negative count, which becomes 0.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace qev::platform
