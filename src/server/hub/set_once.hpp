// SetOnce<T>: a cell that start-up fills at most once while other threads
// may already read it. A reader sees either nothing or the final value, and
// the value never moves or changes once set, so a pointer to it stays good
// for the life of the cell.
//
// Thread safety: set() and get() may be called from any thread; reads take
// no lock.
#pragma once

#include <atomic>
#include <memory>

namespace qev::hub {

template <class T>
class SetOnce {
 public:
  SetOnce() = default;
  SetOnce(const SetOnce&) = delete;
  SetOnce& operator=(const SetOnce&) = delete;
  ~SetOnce() { delete cell_.load(std::memory_order_acquire); }

  // Stores `value` unless the cell is filled already; true when it stored.
  bool set(T value) {
    auto fresh = std::make_unique<T>(std::move(value));
    T* expected = nullptr;
    if (!cell_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return false;
    fresh.release();
    return true;
  }

  // The value, or null while the cell is empty.
  const T* get() const { return cell_.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> cell_{nullptr};
};

}  // namespace qev::hub
