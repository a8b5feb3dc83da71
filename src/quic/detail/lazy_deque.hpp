// LazyDeque: a std::deque that allocates nothing until its first element.
// An empty std::deque already holds a map and a 512-byte block; a
// connection keeps a dozen queues (waiters, incoming streams, datagrams)
// that an idle one never uses, and each of its streams three more, so they
// cost every idle connection kilobytes. Moving one away leaves nothing
// behind either (a moved-from std::deque allocates again).
//
// Only what the connection's queues use: the FIFO operations, iteration,
// erase.
#pragma once

#include <deque>
#include <memory>
#include <utility>

namespace qev::quic::detail {

template <class T>
class LazyDeque {
 public:
  using iterator = typename std::deque<T>::iterator;
  using const_iterator = typename std::deque<T>::const_iterator;

  LazyDeque() = default;
  LazyDeque(LazyDeque&&) noexcept = default;
  LazyDeque& operator=(LazyDeque&&) noexcept = default;

  bool empty() const { return !q_ || q_->empty(); }
  std::size_t size() const { return q_ ? q_->size() : 0; }
  T& front() { return q_->front(); }
  const T& front() const { return q_->front(); }
  T& back() { return q_->back(); }
  const T& back() const { return q_->back(); }

  void push_back(T v) { made().push_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    return made().emplace_back(std::forward<A>(a)...);
  }
  void pop_front() { q_->pop_front(); }
  // Keeps the storage for the next elements.
  void clear() {
    if (q_) q_->clear();
  }
  iterator erase(iterator it) { return q_->erase(it); }

  iterator begin() { return q_ ? q_->begin() : iterator(); }
  iterator end() { return q_ ? q_->end() : iterator(); }
  const_iterator begin() const { return q_ ? q_->cbegin() : const_iterator(); }
  const_iterator end() const { return q_ ? q_->cend() : const_iterator(); }

 private:
  std::deque<T>& made() {
    if (!q_) q_ = std::make_unique<std::deque<T>>();
    return *q_;
  }
  std::unique_ptr<std::deque<T>> q_;
};

}  // namespace qev::quic::detail
