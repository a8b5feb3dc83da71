// DatagramQueue: datagrams waiting to be sent or read, bounded by their
// total size. When a new one would pass the bound the oldest go first:
// for voice a late datagram is worth less than a fresh one.
//
// Belongs to one connection's strand; not thread-safe.
#pragma once

#include <cstddef>
#include <utility>

#include "quic/detail/lazy_deque.hpp"

namespace qev::quic::detail {

// T is a byte container (Bytes, SharedBytes).
template <class T>
class DatagramQueue {
 public:
  explicit DatagramQueue(std::size_t capacity) : capacity_(capacity) {}

  // Queues `d`, dropping the oldest datagrams until it fits. False (and
  // nothing changes) when `d` alone is larger than the capacity.
  bool push(T d) {
    if (d.size() > capacity_) return false;
    while (!queue_.empty() && bytes_ + d.size() > capacity_) pop();
    bytes_ += d.size();
    queue_.push_back(std::move(d));
    return true;
  }

  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  std::size_t bytes() const { return bytes_; }
  std::size_t capacity() const { return capacity_; }
  const T& front() const { return queue_.front(); }

  T pop() {
    T d = std::move(queue_.front());
    queue_.pop_front();
    bytes_ -= d.size();
    return d;
  }

  void clear() {
    queue_.clear();
    bytes_ = 0;
  }

 private:
  std::size_t capacity_;
  std::size_t bytes_ = 0;
  LazyDeque<T> queue_;
};

}  // namespace qev::quic::detail
