// A session's standing: whether its member may still act through it, and
// how many of its acts are under way. Every act of a session (a request's
// handling, a vanity claim's store, a request the casino serves, a file
// stream's read or store) runs inside an Act. A removal marks the standing,
// and every act that begins after the mark is refused; the removal is
// stored and told only once the acts under way at the mark have ended,
// however long they run (remove_member, login.hpp), so nothing the member
// asked for lands after her removal. The removal waits on no thread: the
// standing tells it when its last act ends.
//
// Marks are counted: each removal adds its own, one that is not stored
// takes back only its own, and one that lands leaves its mark for good. An
// act costs two atomic operations on the session's own counter: no lock,
// nothing shared with other sessions.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace qev::hub {

class Standing {
 public:
  Standing() = default;
  Standing(const Standing&) = delete;
  Standing& operator=(const Standing&) = delete;

  // One act of the session, under way from act() to its end() or
  // destruction. A refused act is empty (false) and holds nothing.
  // REQUIRES: the standing outlives its acts.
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

  // Begins an act, or refuses it (an empty Act) while the session is
  // marked.
  [[nodiscard]] Act act() {
    if (state_.fetch_add(1, std::memory_order_acq_rel) >= kMark) {
      // A refused act counts for no more than this moment: a later
      // removal must not wait for it.
      leave();
      return Act();
    }
    return Act(this);
  }

  bool removed() const { return state_.load(std::memory_order_acquire) >= kMark; }

  // One removal's mark: every act from here on is refused until each mark
  // is taken back.
  void mark() { state_.fetch_add(kMark, std::memory_order_acq_rel); }

  // Takes back one mark: a removal that was not stored. Another removal's
  // mark stays. REQUIRES: the caller marked it and has not taken it back.
  void unmark() { state_.fetch_sub(kMark, std::memory_order_acq_rel); }

  // Runs `idle` once no act is under way: at once, on this thread, when
  // none is; else on the thread that ends the last one, inside its end().
  // That thread may hold locks of its own, so `idle` only hands work on.
  // REQUIRES: a mark of the caller's stays until `idle` has run, so that no
  // act begins meanwhile.
  void when_idle(std::function<void()> idle) {
    {
      std::lock_guard lock(mutex_);
      if ((state_.load(std::memory_order_acquire) & kActs) != 0) {
        waiting_.push_back(std::move(idle));
        return;
      }
    }
    idle();
  }

 private:
  // The marks count in the upper half, the acts under way in the lower.
  static constexpr std::uint64_t kMark = std::uint64_t{1} << 32;
  static constexpr std::uint64_t kActs = kMark - 1;

  void leave() {
    const std::uint64_t after = state_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Only a marked standing has anyone waiting. The waiters are taken
    // under the mutex, after the count fell: one that looked at the count
    // before it fell is in the list by then, and one that looks after it
    // sees no act and runs at once.
    if ((after & kActs) != 0 || after < kMark) return;
    std::vector<std::function<void()>> idle;
    {
      std::lock_guard lock(mutex_);
      idle.swap(waiting_);
    }
    for (auto& f : idle) f();
  }

  std::atomic<std::uint64_t> state_{0};
  std::mutex mutex_;
  std::vector<std::function<void()>> waiting_;  // guarded by mutex_
};

}  // namespace qev::hub
