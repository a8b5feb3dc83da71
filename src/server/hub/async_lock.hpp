// AsyncLock: a lock that a coroutine may hold across waits. Waiting for it
// suspends the task instead of blocking its thread, and holders get it in
// the order they asked. It serialises the claims of a vanity code, which
// wait for the home service while they hold it.
//
// Thread safety: lock() may be awaited from any thread; a Guard belongs to
// one task and may be released on any thread.
#pragma once

#include <asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <utility>

#include "base/mutex.hpp"

namespace qev::hub {

class AsyncLock {
 public:
  // Holds the lock until it goes (or release() is called).
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { release(); }
    void release() {
      if (lock_) std::exchange(lock_, nullptr)->unlock();
    }

   private:
    friend class AsyncLock;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_;
  };

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Completes once the lock is this task's. REQUIRES: the lock outlives the
  // wait and the guard.
  asio::awaitable<Guard> lock();

 private:
  void unlock();

  Mutex mu_{LockRank::async_lock};
  bool held_ QEV_GUARDED_BY(mu_) = false;
  std::deque<std::function<void()>> waiting_ QEV_GUARDED_BY(mu_);  // each resumes one waiter
};

}  // namespace qev::hub
