#include "quic/detail/timers.hpp"

#include "quic/detail/common.hpp"
#include "quic/detail/timer_target.hpp"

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

std::uint32_t Timers::enrol(std::weak_ptr<TimerTarget> target) {
  std::lock_guard lk(mu_);
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slots_[slot].target = std::move(target);
  return slot;
}

void Timers::wake(std::uint32_t slot, std::uint64_t token, ngtcp2_tstamp at, ngtcp2_tstamp now) {
  at = on_grid(at, now);
  std::lock_guard lk(mu_);
  Slot& s = slots_[slot];
  s.token = token;
  if (s.pos == kNoSlot) {
    heap_.push_back({at, slot});
    sift_up(heap_.size() - 1);
  } else {
    Node& n = heap_[s.pos];
    const ngtcp2_tstamp was = n.at;
    n.at = at;
    if (at < was) {
      sift_up(s.pos);
    } else {
      sift_down(s.pos);
    }
  }
  if (at < armed_) arm(at);
}

void Timers::cancel(std::uint32_t slot) {
  std::lock_guard lk(mu_);
  if (const std::uint32_t pos = slots_[slot].pos; pos != kNoSlot) erase(pos);
}

void Timers::release(std::uint32_t slot) {
  std::lock_guard lk(mu_);
  Slot& s = slots_[slot];
  if (s.pos != kNoSlot) erase(s.pos);
  s.target.reset();
  free_.push_back(slot);
}

std::size_t Timers::size() const {
  std::lock_guard lk(mu_);
  return heap_.size();
}

void Timers::place(std::size_t i, Node n) {
  heap_[i] = n;
  slots_[n.slot].pos = static_cast<std::uint32_t>(i);
}

void Timers::sift_up(std::size_t i) {
  const Node n = heap_[i];
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (heap_[parent].at <= n.at) break;
    place(i, heap_[parent]);
    i = parent;
  }
  place(i, n);
}

void Timers::sift_down(std::size_t i) {
  const Node n = heap_[i];
  const std::size_t size = heap_.size();
  for (;;) {
    std::size_t child = 2 * i + 1;
    if (child >= size) break;
    if (child + 1 < size && heap_[child + 1].at < heap_[child].at) ++child;
    if (n.at <= heap_[child].at) break;
    place(i, heap_[child]);
    i = child;
  }
  place(i, n);
}

void Timers::erase(std::size_t i) {
  slots_[heap_[i].slot].pos = kNoSlot;
  const Node last = heap_.back();
  heap_.pop_back();
  if (i == heap_.size()) return;  // it was the last
  const ngtcp2_tstamp was = heap_[i].at;
  place(i, last);
  if (last.at < was) {
    sift_up(i);
  } else {
    sift_down(i);
  }
}

void Timers::end() {
  std::lock_guard lk(mu_);
  timer_.reset();
  armed_ = 0;  // nothing is armed again
}

void Timers::arm(ngtcp2_tstamp at) {
  if (!timer_) return;
  armed_ = at;
  // Replacing the wait cancels the one before, whose handler then ends
  // with operation_aborted.
  timer_->expires_at(to_time_point(at));
  timer_->async_wait([weak = weak_from_this()](const std::error_code& ec) {
    if (auto self = weak.lock()) self->fired(ec);
  });
}

void Timers::fired(const std::error_code& ec) {
  if (ec == asio::error::operation_aborted) return;
  std::vector<Due> due;
  {
    std::lock_guard lk(mu_);
    due.swap(spare_);  // its room from the last firing
    armed_ = UINT64_MAX;
    const ngtcp2_tstamp now = now_ts();
    while (!heap_.empty() && heap_.front().at <= now) {
      const Slot& s = slots_[heap_.front().slot];
      due.push_back({s.target, s.token});
      erase(0);
    }
    if (!heap_.empty()) arm(heap_.front().at);
  }
  // Outside the lock: a target whose last owner is `t` releases its slot as
  // it goes.
  for (Due& d : due) {
    if (auto t = d.target.lock()) t->timer_due(d.token);
  }
  due.clear();
  std::lock_guard lk(mu_);
  if (due.capacity() > spare_.capacity()) spare_.swap(due);
}

}  // namespace qev::quic::detail
