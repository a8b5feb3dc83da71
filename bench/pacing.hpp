// How a paced benchmark times its requests, and what a step of an offered
// rate shows of the server.
//
// A client asks one request at a time, on its place in a Schedule. Timed
// from its send, a request answered late hides its lateness from the
// requests after it: the client, behind, sends them back to back, each
// timed from its own send, and past what the server can answer the p99
// is that of the queue the clients' own requests make, not of the wait a
// player sees. A simulated server answering 3,800 a second, offered 6,500,
// showed a p99 of 94 ms from the send where the requests waited 1.1 s
// from when they were due. So each request is timed from the moment the
// schedule made it due (its time from the send is kept beside), and a
// step counts toward a capacity only where the server answered nearly
// all it was offered and the p99 from due is within the limit. Below
// capacity the two times agree. bench/pacing checks all of it against a
// simulated server.
//
// Thread safety: a Pacer belongs to one client; Answers may be added to
// from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "schedule.hpp"

namespace qev::bench {

// A request's times (ms): from the moment its schedule made it due, what a
// client keeping to the schedule waited for it; and from its send.
struct Timed {
  double from_due_ms = 0, from_send_ms = 0;
};

// One client's turns on a schedule and the times of its requests. The time
// is given, never read, so that a simulated clock can drive it.
class Pacer {
 public:
  using Clock = Schedule::Clock;

  // Client `n` of `schedule`, which must outlive it.
  Pacer(const Schedule& schedule, int n) : schedule_(schedule), n_(n) {}

  // When the client asks next, at the pace of `active` clients asking
  // `rate` times a second each: none while it is not among them (it idles
  // and, once among them again, takes up the pace afresh).
  std::optional<Clock::time_point> ask_at(Clock::time_point now, int active, double rate) {
    if (n_ >= active) {
      slot_.reset();
      return std::nullopt;
    }
    if (!slot_) slot_ = schedule_.first(now, n_, active, rate);
    return slot_->ask;
  }

  // The request asked at `sent`, once ask_at had come, was answered at
  // `answered`: its times. The pace is that of the ask.
  Timed answered(Clock::time_point sent, Clock::time_point answered, int active, double rate) {
    const Slot slot = slot_.value_or(Slot{sent, sent});
    slot_ = schedule_.next(slot, answered, n_, active, rate);
    return {ms(answered - slot.due), ms(answered - sent)};
  }

 private:
  using Slot = Schedule::Slot;
  static double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

  const Schedule& schedule_;
  const int n_;
  std::optional<Slot> slot_;  // of the next request; none while idle
};

// The times of answered requests, as many clients add them.
class Answers {
 public:
  void add(const Timed& t) {
    std::lock_guard lock(mutex_);
    times_.push_back(t);
  }
  // The times since the last take.
  std::vector<Timed> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(times_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Timed> times_;
};

// The q-quantile of `v` (0 when empty), which it sorts.
inline double at(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// The times (ms) from due of `times`, or from the send.
inline std::vector<double> from_due(const std::vector<Timed>& times) {
  std::vector<double> ms;
  for (const Timed& t : times) ms.push_back(t.from_due_ms);
  return ms;
}
inline std::vector<double> from_send(const std::vector<Timed>& times) {
  std::vector<double> ms;
  for (const Timed& t : times) ms.push_back(t.from_send_ms);
  return ms;
}

// The processor time (s) so far of the thread that serves the requests (the
// casino's, the anchor's worker) and of the whole server; none where it
// could not be read. `kinds`: the whole server's split by kind of thread,
// in the order its reader names the kinds; empty where not read.
struct Cpu {
  std::optional<double> thread, process;
  std::vector<double> kinds;
};
using CpuReader = std::function<Cpu()>;

// The share of what a step offered that it must answer to be held: the
// rest may be the last answers of the step still on their way.
inline constexpr double kHeldShare = 0.98;

// Whether a step that answered `answered` of `offered` a second, with a
// p99 from due of `p99_ms`, held: at least kHeldShare answered, and within
// `limit_ms`.
inline bool holds(double offered, double answered, double p99_ms, double limit_ms) {
  return answered >= kHeldShare * offered && p99_ms <= limit_ms;
}

// A step of the offered rate.
struct Step {
  double offered = 0, answered = 0;         // requests a second
  double p50_ms = 0, p99_ms = 0;            // from due
  double send_p50_ms = 0, send_p99_ms = 0;  // from the send
  bool held = false;                        // holds()
  // Processor time per answered request (µs): the serving thread's and the
  // whole server's; 0 where not measured.
  double thread_us = 0, process_us = 0;
  // The whole server's by kind of thread (Cpu::kinds); empty where not
  // measured.
  std::vector<double> kinds_us;
};

// The step of `offered` requests a second whose answers within `seconds`
// took `times`, held or not within `limit_ms`; `from` and `to` the
// processor times read as it began and ended.
inline Step step_of(double offered, double seconds, std::vector<Timed> times, double limit_ms, const Cpu& from = {},
                    const Cpu& to = {}) {
  std::vector<double> due = from_due(times), sent = from_send(times);
  Step s;
  s.offered = offered;
  s.answered = seconds > 0 ? static_cast<double>(times.size()) / seconds : 0;
  s.p50_ms = at(due, 0.5);
  s.p99_ms = at(due, 0.99);
  s.send_p50_ms = at(sent, 0.5);
  s.send_p99_ms = at(sent, 0.99);
  s.held = holds(s.offered, s.answered, s.p99_ms, limit_ms);
  const auto per = [&](const std::optional<double>& a, const std::optional<double>& b) {
    return a && b && !times.empty() ? (*b - *a) * 1e6 / static_cast<double>(times.size()) : 0.0;
  };
  s.thread_us = per(from.thread, to.thread);
  s.process_us = per(from.process, to.process);
  if (from.kinds.size() == to.kinds.size()) {
    for (std::size_t k = 0; k < from.kinds.size(); ++k) s.kinds_us.push_back(per(from.kinds[k], to.kinds[k]));
  }
  return s;
}

// The highest offered step that held, what the server keeps up with; null
// when none did. A step held after one that did not still counts: it
// answered its rate in time.
inline const Step* capacity(const std::vector<Step>& steps) {
  const Step* best = nullptr;
  for (const Step& s : steps)
    if (s.held && (!best || s.offered > best->offered)) best = &s;
  return best;
}

}  // namespace qev::bench
