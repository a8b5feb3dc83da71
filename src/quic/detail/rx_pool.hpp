// Received-packet batches kept for reuse, one pool per worker: the receive
// loop fills a batch for each connection that got packets, the connection's
// thread reads it and gives it back. Every acknowledgement a fan-out brings
// in would otherwise cost two allocations on the receive loop and two frees
// on the worker.
//
// Thread safety: take() and refill() belong to the receive loop; give_back()
// may be called from any thread.
#pragma once

#include "quic/detail/common.hpp"

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace qev::quic::detail {

class RxPool {
 public:
  // Receive loop: moves what was given back since the last call within reach
  // of take(), under one lock for the whole receive batch.
  void refill() {
    if (!spare_.empty()) return;
    std::lock_guard lk(mu_);
    spare_.swap(returned_);  // each keeps its room
  }

  // Receive loop: an empty batch, with the room of an earlier one when the
  // pool has one.
  RxBatch take() {
    if (spare_.empty()) return {};
    RxBatch b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }

  // Any thread: `b` is read. Batches grown unusually large are let go, and
  // the pool holds no more than a busy worker keeps in flight.
  void give_back(RxBatch&& b) {
    if (b.bytes.capacity() > kMaxKeptBytes) return;
    b.bytes.clear();
    b.packets.clear();
    std::lock_guard lk(mu_);
    if (returned_.size() < kMaxKept) returned_.push_back(std::move(b));
  }

 private:
  static constexpr std::size_t kMaxKeptBytes = 16 * 1024;
  static constexpr std::size_t kMaxKept = 4096;

  std::mutex mu_;
  std::vector<RxBatch> returned_;  // under mu_
  std::vector<RxBatch> spare_;     // receive loop only
};

}  // namespace qev::quic::detail
