// A session's standing: whether its member may still act through it, and
// how many of its acts are under way. Every act of a session (a request's
// handling, a vanity claim's store, a request the casino serves, a file
// stream's read or store) runs inside an Act; a removal marks the standing
// and waits for the acts under way before it stores or tells anyone
// (remove_member, login.hpp), and every act that begins after the mark is
// refused. An act costs two atomic operations on the session's own
// counter: no lock, nothing shared with other sessions.
//
// Thread safety: every member may be called from any thread. remove() waits
// with no lock of the caller's held, or an act waiting for that lock would
// hold it up to its limit.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace qev::hub {

class Standing {
 public:
  Standing() = default;
  Standing(const Standing&) = delete;
  Standing& operator=(const Standing&) = delete;

  // One act of the session, under way from act() to its end() or
  // destruction. A refused act is empty (false) and holds nothing.
  class Act {
   public:
    Act() = default;
    Act(Act&& other) noexcept : standing_(std::exchange(other.standing_, nullptr)) {}
    Act& operator=(Act&& other) noexcept {
      if (this != &other) {
        end();
        standing_ = std::exchange(other.standing_, nullptr);
      }
      return *this;
    }
    Act(const Act&) = delete;
    Act& operator=(const Act&) = delete;
    ~Act() { end(); }

    explicit operator bool() const { return standing_ != nullptr; }
    void end() {
      if (standing_) std::exchange(standing_, nullptr)->leave();
    }

   private:
    friend class Standing;
    explicit Act(Standing* standing) : standing_(standing) {}
    Standing* standing_ = nullptr;
  };

  // Begins an act, or refuses it (an empty Act) once the session is
  // marked removed.
  [[nodiscard]] Act act() {
    if (state_.fetch_add(1, std::memory_order_acq_rel) & kRemoved) {
      leave();
      return Act();
    }
    return Act(this);
  }

  bool removed() const { return (state_.load(std::memory_order_acquire) & kRemoved) != 0; }

  // Marks the session removed: every act from here on is refused.
  void mark() { state_.fetch_or(kRemoved, std::memory_order_acq_rel); }

  // Waits until no act is under way, at most `limit`; gives whether none
  // is. REQUIRES: marked, so that no act begins meanwhile.
  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return (state_.load(std::memory_order_acquire) & ~kRemoved) == 0; });
  }

  // Takes the mark back: a removal that could not be stored.
  void unmark() { state_.fetch_and(~kRemoved, std::memory_order_acq_rel); }

 private:
  static constexpr std::uint32_t kRemoved = 1u << 31;

  void leave() {
    const std::uint32_t after = state_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Only a marked standing has anyone waiting; the wake is taken under the
    // mutex so that it cannot fall between the waiter's look and its sleep.
    if (after == kRemoved) {
      std::lock_guard lock(mutex_);
      ended_.notify_all();
    }
  }

  // The mark in the top bit, the acts under way below it.
  std::atomic<std::uint32_t> state_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
};

}  // namespace qev::hub
