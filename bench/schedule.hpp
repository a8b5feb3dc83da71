// When the clients of a paced benchmark ask: each on a schedule of its own,
// the group's schedules spread evenly over time. Client n of `active`, each
// asking `rate` times a second, asks at epoch + (k + n / active) / rate for
// whole k: the group's requests arrive one period / active apart.
//
// Why a shared schedule rather than each client timing its next request
// from its own last one: clients that wait on one runtime drift into step
// with one another. Timers that fire in one pass of the runtime's reactor,
// answers that arrive in one batch of datagrams, resume their clients at
// the same moment, and a wait timed from that moment keeps them together
// from then on. After a few seconds of idling between the benchmark's
// steps a group of 50 players asked in bursts of 10 to 25 within 2 ms,
// where evenly spread they ask one at a time; a burst queues at whatever
// serves the requests one at a time (the casino's thread), and the
// benchmark timed its own players' bursts: rounds on connections kept from
// an earlier step answered 2-8x slower than on ones opened for the step.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qev::bench {

class Schedule {
 public:
  using Clock = std::chrono::steady_clock;

  // A request's place on its client's schedule: `due`, the moment the
  // schedule made it due, which it is timed from (pacing.hpp); `ask`, when
  // the client asks it: `due`, but for a client more than a second behind
  // (next).
  struct Slot {
    Clock::time_point due, ask;
  };

  explicit Schedule(Clock::time_point epoch = Clock::now()) : epoch_(epoch) {}

  // The first moment of client `n`'s schedule after `t`.
  Clock::time_point after(Clock::time_point t, int n, int active, double rate) const {
    const double period = 1.0 / rate;
    const double offset = period * static_cast<double>(n % std::max(active, 1)) / std::max(active, 1);
    const double since = std::chrono::duration<double>(t - epoch_).count() - offset;
    const double k = std::floor(since / period) + 1;
    return epoch_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(offset + k * period));
  }

  // Client `n`'s first request once it takes up the pace at `now`.
  Slot first(Clock::time_point now, int n, int active, double rate) const {
    const auto t = after(now, n, active, rate);
    return {t, t};
  }

  // Client `n`'s request after `last`, whose answer came at `now`: due at
  // the client's next moment, which may already have passed (a late answer
  // is caught up on, so that the rate offered is the rate asked for until
  // the answers come later than the pace), but asked no earlier than a
  // second before `now`: a client further behind asks as if that were its
  // moment and goes on from there, so that it never asks back to back for
  // more than a second's worth. The moments it passes over are never asked
  // (its step answers less than it offered), and the request keeps its own
  // due moment, so its whole lateness is timed.
  Slot next(const Slot& last, Clock::time_point now, int n, int active, double rate) const {
    const auto half_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.5 / rate));
    const auto due = after(last.ask + half_period, n, active, rate);
    return {due, std::max(due, now - std::chrono::seconds(1))};
  }

 private:
  Clock::time_point epoch_;
};

}  // namespace qev::bench
