// Guarded<T>: a value that can only be reached through its lock. lock()
// gives a handle that holds the mutex for as long as it lives, so every
// access to the value is visibly under the lock, and a function that needs
// the lock held says so by taking `T&` from such a handle.
//
// The value is QEV_GUARDED_BY the mutex, so clang checks that nothing here
// reaches it without the lock; the mutex has its rank in the server's lock
// order (base/lock_order.hpp), checked in the test build.
//
// Thread safety: lock() may be called from any thread; a handle belongs to
// the thread that took it.
#pragma once

#include <utility>

#include "base/mutex.hpp"

namespace qev::hub {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    ~Locked() QEV_NO_THREAD_SAFETY_ANALYSIS { mutex_->unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    friend class Guarded;
    // The value is reached only once the lock is taken, as clang checks.
    explicit Locked(Guarded& g) QEV_ACQUIRE(g.mutex_) : mutex_(&g.mutex_) {
      g.mutex_.lock();
      value_ = &g.value_;
    }
    Mutex* mutex_;
    T* value_;
  };

  template <class... A>
  explicit Guarded(LockRank rank, A&&... args) : mutex_(rank), value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the lock and holds it while the handle lives. The handle
  // outlives this function, which clang's analysis cannot follow through a
  // return value (nor the destructor's release): those two are the lines
  // it does not check.
  [[nodiscard]] Locked lock() QEV_NO_THREAD_SAFETY_ANALYSIS { return Locked(*this); }

 private:
  Mutex mutex_;
  T value_ QEV_GUARDED_BY(mutex_);
};

}  // namespace qev::hub
