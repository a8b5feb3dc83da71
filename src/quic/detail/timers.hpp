// Timers: the wake-ups of one worker's connections, kept in one heap under
// one Asio timer. A connection asks to be woken at a moment each time its
// expiry changes; a request replaces the connection's earlier ones, which
// are skipped where they stand when their moment comes. Asking costs a heap
// push, and the Asio timer (its reactor lock, its kernel timer) moves only
// when the earliest moment of the whole worker moves earlier: a fan-out
// that arms a thousand loss timers for the same few milliseconds moves it
// once, and the acknowledgements that make them moot cost nothing.
//
// Thread safety: wake() from any thread; the firing runs on the worker's
// context and hands each due connection its wake-up on its own strand.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <system_error>
#include <vector>

#include <ngtcp2/ngtcp2.h>

namespace qev::quic::detail {

class ConnectionCore;

class Timers : public std::enable_shared_from_this<Timers> {
 public:
  explicit Timers(asio::io_context& ctx) : timer_(ctx) {}

  // Calls conn->timer_fired(token) on its strand at `at` (nanoseconds of
  // the monotonic clock), or soon after.
  void wake(std::weak_ptr<ConnectionCore> conn, std::uint64_t token, ngtcp2_tstamp at);

 private:
  struct Entry {
    ngtcp2_tstamp at = 0;
    std::uint64_t token = 0;
    std::weak_ptr<ConnectionCore> conn;
    bool operator>(const Entry& o) const { return at > o.at; }
  };

  void arm(ngtcp2_tstamp at);  // REQUIRES: mu_ held
  void fired(const std::error_code& ec);

  std::mutex mu_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
  std::vector<Entry> spare_;  // under mu_: room for a firing's due list
  asio::steady_timer timer_;          // under mu_
  ngtcp2_tstamp armed_ = UINT64_MAX;  // what timer_ waits for; none
};

}  // namespace qev::quic::detail
