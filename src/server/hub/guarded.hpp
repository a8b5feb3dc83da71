// Guarded<T>: a value that can only be reached through its lock. lock()
// gives a handle that holds the mutex for as long as it lives, so every
// access to the value is visibly under the lock, and a function that needs
// the lock held says so by taking `T&` from such a handle.
//
// Thread safety: lock() may be called from any thread; a handle belongs to
// the thread that took it.
#pragma once

#include <mutex>
#include <utility>

namespace qev::hub {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the lock and holds it while the handle lives.
  [[nodiscard]] Locked lock() { return Locked(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace qev::hub
