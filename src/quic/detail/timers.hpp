// Timers: the wake-ups of one worker's connections, kept in one heap under
// one Asio timer. Each connection has one slot and at most one entry in the
// heap: asking again moves that entry in place, so the heap never holds more
// entries than connections, however often expiries change (a fan-out moves
// a thousand loss timers once per acknowledgement). The Asio timer (its
// reactor lock, its kernel timer) moves only when the earliest moment of the
// whole worker moves earlier: a moment moved later lets it fire early, find
// nothing due, and wait again for the new earliest.
//
// Thread safety: every member from any thread; the firing runs on the
// worker's context and calls each due target's timer_due() there.
#pragma once

#include "quic/detail/common.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <ngtcp2/ngtcp2.h>

namespace qev::quic::detail {

class TimerTarget;

class Timers : public std::enable_shared_from_this<Timers> {
 public:
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;

  explicit Timers(asio::io_context& ctx) : timer_(std::in_place, ctx) {}

  // A slot for `target`'s wake-ups, held until release(). The target is held
  // weakly: one gone by its moment is skipped.
  std::uint32_t enrol(std::weak_ptr<TimerTarget> target);
  // Calls timer_due(token) on the slot's target at `at` (nanoseconds of the
  // monotonic clock), or soon after, in place of the slot's earlier wake-up.
  void wake(std::uint32_t slot, std::uint64_t token, ngtcp2_tstamp at) { wake(slot, token, at, now_ts()); }
  // The same, with the time now (the monotonic clock) already taken.
  void wake(std::uint32_t slot, std::uint64_t token, ngtcp2_tstamp at, ngtcp2_tstamp now);
  // Forgets the slot's wake-up, if any; the slot stays the target's.
  void cancel(std::uint32_t slot);
  // Forgets the slot's wake-up and the slot: its number may go to another
  // target.
  void release(std::uint32_t slot);
  // Wake-ups waiting.
  std::size_t size() const;
  // The worker's context is ending: the Asio timer goes now, as it must
  // not outlive its context, and nothing is woken any more. Every member
  // stays callable. REQUIRES: no thread runs the context.
  void end();

 private:
  struct Slot {
    std::weak_ptr<TimerTarget> target;
    std::uint64_t token = 0;
    std::uint32_t pos = kNoSlot;  // index in heap_, or none
  };
  // Kept apart from the slots so that the heap's moves touch 16 bytes each.
  struct Node {
    ngtcp2_tstamp at;
    std::uint32_t slot;
  };
  struct Due {
    std::weak_ptr<TimerTarget> target;
    std::uint64_t token;
  };

  // All REQUIRE: mu_ held.
  void arm(ngtcp2_tstamp at);
  void place(std::size_t i, Node n);
  void sift_up(std::size_t i);
  void sift_down(std::size_t i);
  void erase(std::size_t i);

  void fired(const std::error_code& ec);

  mutable std::mutex mu_;
  std::vector<Slot> slots_;           // under mu_
  std::vector<std::uint32_t> free_;   // under mu_: released slot numbers
  std::vector<Node> heap_;            // under mu_: a min-heap on `at`
  std::vector<Due> spare_;            // under mu_: room for a firing's due list
  std::optional<asio::steady_timer> timer_;  // under mu_; none once ended
  ngtcp2_tstamp armed_ = UINT64_MAX;  // what timer_ waits for; none
};

}  // namespace qev::quic::detail
