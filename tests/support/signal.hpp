// A one-way signal between a test's threads: set once, waited for with a
// bound, so that a test whose signal never comes fails instead of hanging.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qev::test {

class Signal {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool is_set() {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // Whether it was set within `bound`.
  template <class Rep, class Period>
  bool wait(std::chrono::duration<Rep, Period> bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace qev::test
