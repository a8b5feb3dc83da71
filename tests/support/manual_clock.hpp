// Time that moves only when the test says so: advance() moves both clocks
// and runs the delayed work and the alarms that fell due, in the calling
// thread, outside the clock's lock. Nothing waits for real time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.hpp"

namespace qev::testing {

class ManualClock final : public Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;

  static constexpr Instant kStart = Instant{} + std::chrono::hours(1000);
  static constexpr std::int64_t kStartUnixMs = 1'700'000'000'000;

  explicit ManualClock(Instant start = kStart, std::int64_t unix_ms = kStartUnixMs)
      : now_(start), unix_ms_(unix_ms) {}

  Instant now() const override {
    if (on_now) on_now();
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::int64_t unix_ms() const override {
    std::lock_guard lock(mutex_);
    return unix_ms_;
  }
  void after(std::chrono::milliseconds delay, std::function<void()> fire) override {
    auto timer = std::make_shared<Timer>();
    timer->fire = std::move(fire);
    std::lock_guard lock(mutex_);
    timer->due = now_ + delay;
    timers_.push_back(std::move(timer));
  }
  std::unique_ptr<Alarm> alarm(Instant when, std::function<void()> fire) override {
    auto timer = std::make_shared<Timer>();
    timer->due = when;
    timer->fire = std::move(fire);
    {
      std::lock_guard lock(mutex_);
      timers_.push_back(timer);
    }
    return std::make_unique<ManualAlarm>(timer);
  }

  // Runs at each read of now(), on the reading thread, before the read: how
  // a test steps in between two things a step does around its read of the
  // time. Set it before the threads that read start, clear it after they
  // end.
  std::function<void()> on_now;

  // Moves both clocks on and runs the work that fell due.
  void advance(Duration d) {
    std::vector<std::shared_ptr<Timer>> due;
    {
      std::lock_guard lock(mutex_);
      now_ += d;
      unix_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
      auto split = std::stable_partition(timers_.begin(), timers_.end(), [&](const auto& t) {
        return !t->dropped && t->due > now_;
      });
      for (auto it = split; it != timers_.end(); ++it)
        if (!(*it)->dropped) due.push_back(std::move(*it));
      timers_.erase(split, timers_.end());
    }
    for (auto& t : due) t->fire();
  }

  // Moves the monotonic clock alone; the wall clock stays.
  void advance_monotonic(Duration d) {
    const std::int64_t wall = unix_ms();
    advance(d);
    set_unix_ms(wall);
  }

  void set_unix_ms(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    unix_ms_ = ms;
  }

  // The earliest alarm or delayed work still set, as time from now.
  std::optional<Duration> next_alarm_in() const {
    std::lock_guard lock(mutex_);
    std::optional<Instant> next;
    for (const auto& t : timers_)
      if (!t->dropped && (!next || t->due < *next)) next = t->due;
    if (!next) return std::nullopt;
    return *next - now_;
  }

  // Drops the delayed work that never fell due. A task waiting here holds
  // work on its I/O context: drop its wait before that context goes, or
  // the context's end (on Windows) waits for the task for ever, and the
  // wait's later end (on Linux) touches a context that is gone.
  void drop_pending() {
    std::vector<std::shared_ptr<Timer>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(timers_);
    }
  }

 private:
  struct Timer {
    Instant due;
    std::function<void()> fire;
    std::atomic<bool> dropped{false};
  };

  class ManualAlarm final : public Alarm {
   public:
    explicit ManualAlarm(std::shared_ptr<Timer> t) : timer_(std::move(t)) {}
    ~ManualAlarm() override { timer_->dropped = true; }

   private:
    std::shared_ptr<Timer> timer_;
  };

  mutable std::mutex mutex_;
  Instant now_;
  std::int64_t unix_ms_;
  std::vector<std::shared_ptr<Timer>> timers_;
};

}  // namespace qev::testing
