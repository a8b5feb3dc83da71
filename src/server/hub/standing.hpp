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
// nothing shared with other sessions. Only the end that leaves no act under
// way while the standing is marked takes the lock.
//
// Why a wait is told once, and never while an act is under way. A wait is
// set under the lock when the count read there shows an act under way, and
// its caller's mark stays until it is told, so every act that begins
// meanwhile is refused and counts only until its own end, at once. An end
// that brings the count to none under a mark takes the lock, reads the
// count again there, and takes the waiters only if that read shows none.
// The reads under the lock are ordered by it, and every change of the count
// is one atomic operation on one word, so a read under the lock sees every
// change that a thread made before it let the lock go.
// - Never early: the count falls and the lock is taken apart, and between
//   the two that end may pause for long: the mark it saw may be taken back
//   (a removal that failed), a new act begin, and a new removal mark and
//   set its wait because that act is under way. The paused end's read
//   under the lock shows that act, and it leaves the wait to that act's
//   end. An act granted before a wait's mark is in every count read after
//   the mark until it ends, so a read of none means it has ended.
// - Never lost: once the acts have ended, take the last of the ends that
//   brought the count to none after the wait's read. It takes the lock
//   after the wait was set (had it taken it before, the wait's own read
//   would have shown none and run at once), and its read shows none (an
//   act counted there would end later and bring the count to none again).
//   So the wait is taken, by that end or an earlier one. when_idle reads
//   under the lock for the same reason: a read before it could miss the
//   last end and set a wait that no end is left to take.
// - Once: the waiters leave the list under the lock, whoever takes them.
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

// Points where a test may pause a thread inside the standing, to force the
// interleaving it checks. These do nothing, and the server's standing
// compiles them to nothing.
struct NoStandingHooks {
  // An end brought the count to none under a mark and has not yet taken the
  // lock.
  static void count_fell() {}
  // when_idle has not yet taken the lock.
  static void before_wait_lock() {}
};

template <class Hooks>
class BasicStanding {
 public:
  BasicStanding() = default;
  BasicStanding(const BasicStanding&) = delete;
  BasicStanding& operator=(const BasicStanding&) = delete;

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
    friend class BasicStanding;
    explicit Act(BasicStanding* standing) : standing_(standing) {}
    BasicStanding* standing_ = nullptr;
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

  // Runs `idle`, once, when no act is under way: at once, on this thread,
  // when none is; else on the thread that ends the last one, inside its
  // end(). That thread may hold locks of its own, so `idle` only hands work
  // on.
  // REQUIRES: a mark of the caller's stays until `idle` has run, so that no
  // act begins meanwhile.
  void when_idle(std::function<void()> idle) {
    Hooks::before_wait_lock();
    {
      // The count is read under the lock: the end that takes the waiters
      // reads it there too, so one of the two sees the other.
      std::lock_guard lock(mutex_);
      if (acts(state_.load(std::memory_order_acquire)) != 0) {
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
  static constexpr std::uint64_t acts(std::uint64_t state) { return state & kActs; }

  void leave() {
    const std::uint64_t after = state_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Only a marked standing has anyone waiting.
    if (acts(after) != 0 || after < kMark) return;
    Hooks::count_fell();
    std::vector<std::function<void()>> idle;
    {
      std::lock_guard lock(mutex_);
      // An act may have begun since the count fell (the mark taken back
      // meanwhile), and a wait been set for it: that act's end tells it.
      if (acts(state_.load(std::memory_order_acquire)) != 0) return;
      idle.swap(waiting_);
    }
    for (auto& f : idle) f();
  }

  std::atomic<std::uint64_t> state_{0};
  std::mutex mutex_;
  std::vector<std::function<void()>> waiting_;  // guarded by mutex_
};

// A class rather than an alias, so that a header may declare it ahead.
class Standing final : public BasicStanding<NoStandingHooks> {};

}  // namespace qev::hub
