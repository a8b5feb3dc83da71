// What a connection keeps of one stream: the received bytes not yet read,
// the sent bytes not yet acknowledged, the parked read and write, and the
// stream's place in the send scheduler.
//
// Belongs to its connection's strand; not thread-safe.
#pragma once

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "base/shared_bytes.hpp"
#include "quic/detail/lazy_deque.hpp"
#include "quic/detail/waiter.hpp"
#include "quic/error.hpp"
#include "quic/stream.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace qev::quic::detail {

using ReadResult = Result<std::size_t, Error>;
using WriteResult = Result<void, Error>;
using DeliveryResult = Result<Delivery, Error>;

// Bytes in arrival order, in blocks that are never reallocated.
class ByteQueue {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void append(const std::uint8_t* p, std::size_t n);
  // Moves up to out.size() bytes into `out`; returns how many.
  std::size_t take(std::span<std::uint8_t> out);
  void clear() {
    blocks_.clear();
    head_ = 0;
    size_ = 0;
  }

 private:
  LazyDeque<Bytes> blocks_;
  std::size_t head_ = 0;  // read position in blocks_.front()
  std::size_t size_ = 0;
};

// A run of a stream's unacknowledged bytes. ngtcp2 retransmits straight
// from it, so its bytes never move: either a slice of the writer's shared
// buffer (sent without a copy), or a copy in a buffer of our own, which
// later small writes extend only while ngtcp2 has seen none of it and its
// capacity is not exceeded.
class TxChunk {
 public:
  explicit TxChunk(SharedBytes shared) : shared_(std::move(shared)) {}
  // A copy of `bytes` in a new buffer with room for more small writes.
  explicit TxChunk(ByteView bytes);

  const std::uint8_t* data() const { return shared_.empty() ? own_.data() : shared_.data(); }
  std::size_t size() const { return shared_.empty() ? own_.size() : shared_.size(); }
  // Appends when this is our own buffer and `bytes` fits without moving it.
  bool try_extend(ByteView bytes);

 private:
  SharedBytes shared_;
  Bytes own_;
};

struct ReadOp {
  WaiterPtr<ReadResult> waiter;
  std::span<std::uint8_t> buf;
  std::size_t filled = 0;
  bool exact = false;
};

struct WriteOp {
  WaiterPtr<WriteResult> waiter;
  ByteView data;  // the piece being queued
  SharedBytes shared;  // `data`'s owner for a shared write: queued by slices, never copied
  std::size_t done = 0;  // bytes of `data` queued
  // A gathered write's further pieces, queued in order after `data`.
  std::vector<SharedBytes> rest;
  std::size_t next = 0;  // the first of `rest` not begun

  // Moves on to the next piece once `data` is all queued; false when
  // every piece is.
  bool advance() {
    while (done == data.size()) {
      if (next == rest.size()) return false;
      shared = std::move(rest[next++]);
      data = shared.view();
      done = 0;
    }
    return true;
  }
};

struct StreamState;

// The streams of one priority that have bytes to send, in their turn
// order, linked through the streams themselves: a stream that becomes
// ready with each write allocates nothing for it.
struct ReadyList {
  StreamState* head = nullptr;
  StreamState* tail = nullptr;

  bool empty() const { return head == nullptr; }
  void push_back(StreamState& s);
  void erase(StreamState& s);
};

struct StreamState {
  std::int64_t id = 0;
  bool local = false;
  bool bidi = false;

  // Receive half.
  ByteQueue rx;
  bool rx_fin = false;                    // the peer's FIN arrived
  std::optional<std::uint64_t> rx_reset;  // the peer reset its half
  bool rx_stopped = false;                // this side stopped reading
  std::optional<ReadOp> reader;

  // Send half.
  LazyDeque<TxChunk> tx;
  std::uint64_t tx_base = 0;   // stream offset of tx.front()[0]
  std::uint64_t tx_sent = 0;   // offset handed to ngtcp2
  std::uint64_t tx_end = 0;    // offset after the last byte written
  // The peer's limit on the stream's offset as last asked of ngtcp2: it
  // only grows, so what is queued below it needs no asking again.
  std::uint64_t tx_limit = 0;
  std::uint64_t tx_acked = 0;  // acknowledged prefix
  bool fin_requested = false;
  bool fin_sent = false;
  bool fin_acked = false;
  bool tx_reset = false;                    // this side reset its half
  std::optional<std::uint64_t> tx_stopped;  // the peer asked us to stop
  std::optional<WriteOp> writer;
  WaiterQueue<DeliveryResult> delivery_waiters;

  // Scheduling.
  std::int32_t priority = 0;
  bool ready = false;  // in the scheduler
  StreamState* ready_prev = nullptr;  // neighbours in the ReadyList
  StreamState* ready_next = nullptr;
  std::uint64_t skip_round = 0;  // flow-blocked in this write round

  // Lifecycle.
  bool transport_closed = false;  // ngtcp2 closed and forgot the stream
  bool send_handle = false;       // a SendStream refers to it
  bool recv_handle = false;       // a RecvStream refers to it
  bool awaiting_accept = false;   // opened by the peer, not yet accepted

  bool has_send_half() const { return bidi || local; }
  bool has_recv_half() const { return bidi || !local; }
  bool has_unsent() const { return tx_sent < tx_end || (fin_requested && !fin_sent); }
  std::uint64_t buffered() const { return tx_end - tx_base; }
};

inline void ReadyList::push_back(StreamState& s) {
  s.ready_prev = tail;
  s.ready_next = nullptr;
  (tail ? tail->ready_next : head) = &s;
  tail = &s;
}

inline void ReadyList::erase(StreamState& s) {
  (s.ready_prev ? s.ready_prev->ready_next : head) = s.ready_next;
  (s.ready_next ? s.ready_next->ready_prev : tail) = s.ready_prev;
  s.ready_prev = s.ready_next = nullptr;
}

// The ready streams of every priority, highest priority first. While a
// connection uses only a few priorities, a list outlives its last stream, so
// a stream that becomes ready with each write allocates nothing; past that
// an emptied list goes, since each media stream takes a priority of its own
// and the lists would otherwise pile up for as long as the connection lives.
class ReadyQueue {
 public:
  static constexpr std::size_t kKeptLists = 4;

  void push(StreamState& s) { lists_[s.priority].push_back(s); }

  void erase(StreamState& s) {
    const auto it = lists_.find(s.priority);
    it->second.erase(s);
    if (it->second.empty() && lists_.size() > kKeptLists) lists_.erase(it);
  }

  // To the back of its priority's turn.
  void rotate(StreamState& s) {
    ReadyList& list = lists_.find(s.priority)->second;
    if (list.tail == &s) return;
    list.erase(s);
    list.push_back(s);
  }

  // The first stream in turn that was not held back in this write round.
  StreamState* first_not_skipped(std::uint64_t round) const {
    for (const auto& [priority, list] : lists_)
      for (StreamState* s = list.head; s; s = s->ready_next)
        if (s->skip_round != round) return s;
    return nullptr;
  }

  // Whether `s` is the one stream waiting to send.
  bool only(const StreamState& s) const {
    if (s.ready_prev || s.ready_next) return false;
    for (const auto& [priority, list] : lists_)
      if (list.head && list.head != &s) return false;
    return true;
  }

  std::size_t lists() const { return lists_.size(); }
  void clear() { lists_.clear(); }

 private:
  std::map<std::int32_t, ReadyList, std::greater<>> lists_;
};

}  // namespace qev::quic::detail
