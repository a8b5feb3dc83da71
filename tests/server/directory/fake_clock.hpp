// A manual Clock for tests: time moves only when the test calls advance(),
// which hands every alarm that fell due to its executor. Nothing waits for
// real time.
#pragma once

#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "server/directory/clock.hpp"

namespace qev::directory::testing {

class FakeClock final : public Clock {
 public:
  static constexpr std::int64_t kStartUnixMs = 1'700'000'000'000;

  Instant now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  std::int64_t unix_ms() const override {
    std::lock_guard lock(mu_);
    // Wall time is derived from the same now_, which starts one hour in, so the first reading is
    // kStartUnixMs + 3,600,000.
    return kStartUnixMs +
           std::chrono::duration_cast<std::chrono::milliseconds>(now_ - Instant{}).count();
  }

  std::unique_ptr<Alarm> alarm(Instant when, const asio::any_io_executor& executor,
                               std::function<void()> fire) override {
    auto pending = std::make_shared<Pending>();
    pending->when = when;
    pending->executor = executor;
    pending->fire = std::move(fire);
    {
      std::lock_guard lock(mu_);
      pending_.push_back(pending);
    }
    // An alarm set for now or earlier is posted at once instead of waiting for the next advance().
    ring_due();
    return std::make_unique<FakeAlarm>(pending);
  }

  void advance(std::chrono::steady_clock::duration by) {
    {
      std::lock_guard lock(mu_);
      now_ += by;
    }
    ring_due();
  }

  // The earliest alarm still set, as time from now.
  std::optional<std::chrono::steady_clock::duration> next_alarm_in() const {
    std::lock_guard lock(mu_);
    std::optional<Instant> next;
    for (const auto& p : pending_)
      if (!p->dropped && (!next || p->when < *next)) next = p->when;
    if (!next) return std::nullopt;
    return *next - now_;
  }

 private:
  struct Pending {
    Instant when;
    asio::any_io_executor executor;
    std::function<void()> fire;
    // Atomic because the FakeAlarm destructor sets it without taking mu_.
    std::atomic<bool> dropped{false};
  };

  class FakeAlarm final : public Alarm {
   public:
    explicit FakeAlarm(std::shared_ptr<Pending> p) : pending_(std::move(p)) {}
    // Destroying the handle cancels an alarm that is still pending; its entry stays in pending_,
    // ignored, until the next ring_due() removes it.
    ~FakeAlarm() override { pending_->dropped = true; }

   private:
    std::shared_ptr<Pending> pending_;
  };

  void ring_due() {
    std::vector<std::shared_ptr<Pending>> due;
    {
      std::lock_guard lock(mu_);
      // Alarms still to come move to the front; due and dropped ones end up behind the split and
      // are erased. The stable partition keeps the order of setting, not of time: alarms set for
      // +5 ms and then +2 ms are posted in that order by advance(10ms).
      auto split = std::stable_partition(pending_.begin(), pending_.end(), [&](const auto& p) {
        return !p->dropped && p->when > now_;
      });
      for (auto it = split; it != pending_.end(); ++it)
        if (!(*it)->dropped) due.push_back(*it);
      pending_.erase(split, pending_.end());
    }
    // Posted after mu_ is released. The handler holds its own reference, since the entry has left
    // pending_ and its Alarm may be gone when it runs.
    for (auto& p : due) asio::post(p->executor, [p] { p->fire(); });
  }

  mutable std::mutex mu_;
  Instant now_{std::chrono::hours(1)};
  std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace qev::directory::testing
