// Mutex: a std::mutex that clang's thread-safety analysis knows as a lock
// (members it guards are marked QEV_GUARDED_BY) and that has its place in
// the server's lock order (base/lock_order.hpp). MutexLock holds one for a
// scope.
//
// In a checked build (the test build, or any without NDEBUG) each thread
// keeps the ranks of the locks it holds, and taking a lock whose rank is
// not above all of them aborts the process with a message that names both
// locks: an order that could deadlock shows up the first time a test takes
// it, not the day two threads meet in it. check_use() applies the same
// check to a use of a lock taken earlier. A release build keeps no record
// and checks nothing.
//
// Thread safety: as std::mutex. A lock is given back by the thread that
// took it.
#pragma once

#include <mutex>

#include "base/lock_order.hpp"
#include "base/thread_annotations.hpp"

namespace qev {
namespace lock_order {

// The calling thread takes a lock of `rank`: aborts when it holds one of
// the same rank or a later one, else records it.
void taking(LockRank rank);
// The calling thread has given back a lock of `rank`.
void released(LockRank rank);
// The calling thread, which holds a lock of `rank`, uses what it guards:
// aborts when it has taken a later lock since, as the use then happens
// under that one.
void using_held(LockRank rank);

}  // namespace lock_order

// A mutex of the given rank; `kChecked` makes it check the lock order. The
// build chooses for Mutex; tests name the checked kind themselves.
template <bool kChecked>
class QEV_CAPABILITY("mutex") BasicMutex {
 public:
  explicit BasicMutex(LockRank rank) : rank_(rank) {}
  BasicMutex(const BasicMutex&) = delete;
  BasicMutex& operator=(const BasicMutex&) = delete;

  void lock() QEV_ACQUIRE() {
    if constexpr (kChecked) lock_order::taking(rank_);
    mutex_.lock();
  }
  void unlock() QEV_RELEASE() {
    mutex_.unlock();
    if constexpr (kChecked) lock_order::released(rank_);
  }

  // Checks, where the order is checked, that the calling thread (which
  // holds this mutex) holds no lock of a later rank, for a use of what the
  // mutex guards that must not happen under one.
  void check_use() const {
    if constexpr (kChecked) lock_order::using_held(rank_);
  }

  LockRank rank() const { return rank_; }

 private:
  std::mutex mutex_;
  const LockRank rank_;
};

#if defined(QEV_LOCK_ORDER_CHECKS) || !defined(NDEBUG)
inline constexpr bool kLockOrderChecked = true;
#else
inline constexpr bool kLockOrderChecked = false;
#endif

using Mutex = BasicMutex<kLockOrderChecked>;

// Holds `M` from construction to destruction; unlock() and lock() give it
// back early and take it again (the destructor then gives back only what
// is held).
template <class M>
class QEV_SCOPED_CAPABILITY BasicMutexLock {
 public:
  explicit BasicMutexLock(M& mutex) QEV_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~BasicMutexLock() QEV_RELEASE() {
    if (held_) mutex_.unlock();
  }
  BasicMutexLock(const BasicMutexLock&) = delete;
  BasicMutexLock& operator=(const BasicMutexLock&) = delete;

  void unlock() QEV_RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() QEV_ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  M& mutex_;
  bool held_ = true;
};

using MutexLock = BasicMutexLock<Mutex>;

}  // namespace qev
