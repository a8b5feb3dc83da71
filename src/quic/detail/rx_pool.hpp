// Received-packet batches kept for reuse, one pool per worker: the receive
// loop fills a batch for each connection that got packets, the connection's
// thread reads it and gives it back. Every acknowledgement a fan-out brings
// in would otherwise cost two allocations on the receive loop and two frees
// on the worker.
//
// The lists of batches posted to the worker at once are kept the same way:
// one per receive batch would otherwise be allocated, and regrown as it
// fills.
//
// Thread safety: take(), refill() and take_list() belong to the receive loop;
// give_back() and give_back_list() may be called from any thread.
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
  // pool has one. A pass that uses up what refill() brought takes what was
  // given back since: a new batch only when every batch is in flight, so
  // that the pool never holds more than the most that were. Otherwise each
  // pass that outran its few leftovers made new batches while the given
  // back ones waited, and all of them were kept: the pool grew with every
  // burst of connections, up to kMaxKept.
  RxBatch take() {
    if (spare_.empty()) {
      std::lock_guard lk(mu_);
      spare_.swap(returned_);
    }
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

  // Receive loop: an empty list for the batches of one post to the worker,
  // with the room of an earlier one when one came back.
  std::vector<Routed> take_list() {
    std::lock_guard lk(mu_);
    if (lists_.empty()) return {};
    std::vector<Routed> l = std::move(lists_.back());
    lists_.pop_back();
    return l;
  }

  // Any thread: the posted list `l` is read. Its batches have been handed
  // on; the connections it names are let go outside the lock. Several posts
  // may be on their way at once, so a few lists are kept.
  void give_back_list(std::vector<Routed>&& l) {
    l.clear();
    if (l.capacity() > kMaxKept) return;
    std::lock_guard lk(mu_);
    if (lists_.size() < kMaxLists) lists_.push_back(std::move(l));
  }

 private:
  static constexpr std::size_t kMaxKeptBytes = 16 * 1024;
  static constexpr std::size_t kMaxKept = 4096;
  static constexpr std::size_t kMaxLists = 16;

  std::mutex mu_;
  std::vector<std::vector<Routed>> lists_;  // under mu_: posted lists' room
  std::vector<RxBatch> returned_;  // under mu_
  std::vector<RxBatch> spare_;     // receive loop only
};

}  // namespace qev::quic::detail
