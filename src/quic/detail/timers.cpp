#include "quic/detail/timers.hpp"

#include <asio/dispatch.hpp>

#include "quic/detail/common.hpp"
#include "quic/detail/connection_core.hpp"

namespace qev::quic::detail {

namespace {

// Moments further off than this are put on a grid of this step: loss,
// acknowledgement, idle and keep-alive timers due about the same time then
// come due together, in one firing, and the kernel's timer is moved at most
// once per step. Nearer moments (pacing) keep their precision.
constexpr ngtcp2_tstamp kSlack = NGTCP2_MILLISECONDS;

ngtcp2_tstamp on_grid(ngtcp2_tstamp at, ngtcp2_tstamp now) {
  if (at <= now + 2 * kSlack || at > UINT64_MAX - kSlack) return at;
  return (at + kSlack - 1) / kSlack * kSlack;
}

}  // namespace

void Timers::wake(std::weak_ptr<ConnectionCore> conn, std::uint64_t token, ngtcp2_tstamp at) {
  at = on_grid(at, now_ts());
  std::lock_guard lk(mu_);
  heap_.push({at, token, std::move(conn)});
  if (at < armed_) arm(at);
}

void Timers::arm(ngtcp2_tstamp at) {
  armed_ = at;
  // Replacing the wait cancels the one before, whose handler then ends
  // with operation_aborted.
  timer_.expires_at(to_time_point(at));
  timer_.async_wait([weak = weak_from_this()](const std::error_code& ec) {
    if (auto self = weak.lock()) self->fired(ec);
  });
}

void Timers::fired(const std::error_code& ec) {
  if (ec == asio::error::operation_aborted) return;
  std::vector<Entry> due;
  {
    std::lock_guard lk(mu_);
    due.swap(spare_);  // its room from the last firing
    armed_ = UINT64_MAX;
    const ngtcp2_tstamp now = now_ts();
    while (!heap_.empty() && heap_.top().at <= now) {
      due.push_back(std::move(const_cast<Entry&>(heap_.top())));
      heap_.pop();
    }
    if (!heap_.empty()) arm(heap_.top().at);
  }
  for (Entry& e : due) {
    // A request since replaced is dropped here, without a hand-off.
    auto c = e.conn.lock();
    // Dispatched: a connection served on this thread alone takes it here and
    // now; one on a strand is handed it there.
    if (c && c->timer_current(e.token)) asio::dispatch(c->strand(), [c, token = e.token] { c->timer_fired(token); });
  }
  due.clear();
  std::lock_guard lk(mu_);
  if (due.capacity() > spare_.capacity()) spare_.swap(due);
}

}  // namespace qev::quic::detail
