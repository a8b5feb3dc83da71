// The paced benchmarks' own check (bench/pacing.hpp): their clients'
// pacing and timing, and the verdict on a step, driven against a simulated
// server on a simulated clock, where what the server did is known. A
// server answers one request at a time, in the order they come, at a fixed
// rate, stalling where a case says; the clients are the benchmarks' players
// (kRoundsPerSecond each, as many as the offered rate needs, one request at
// a time, on one Schedule). Each case prints the step and stops the run
// with an error where the verdict or the times are not what the server
// did. It takes some tens of milliseconds and needs no server: run it
// before reading a paced benchmark's figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <queue>
#include <string>
#include <vector>

#include "../pacing.hpp"

namespace {

using namespace std::chrono_literals;
using qev::bench::Pacer;
using qev::bench::Schedule;
using qev::bench::Step;
using qev::bench::Timed;
using Clock = Schedule::Clock;

constexpr double kPerClient = 19;  // rounds a second, each player's
constexpr double kLimitMs = 100;
constexpr auto kSettle = 1s;  // before a step is timed, as the benchmarks wait
constexpr double kAny = 1e9;

struct Server {
  double capacity = 0;  // requests a second
  // When it answers nothing: from and to, in seconds from the start.
  std::vector<std::pair<double, double>> stalls;
  int deaf_every = 0;  // every such client (from the first) is never answered; 0: none
};

// The step `offered` requests a second make of `server` over `span` after
// kSettle, as the benchmarks time it.
Step simulate(const Server& server, double offered, std::chrono::duration<double> span) {
  const Clock::time_point start{1h};  // any moment: nothing here reads a clock
  const auto at = [&](double s) {
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  const Schedule schedule(start);
  const int clients = static_cast<int>(std::ceil(offered / kPerClient));
  const double rate = offered / clients;
  std::vector<Pacer> pacers;
  for (int n = 0; n < clients; ++n) pacers.emplace_back(schedule, n);

  struct Event {
    Clock::time_point t;
    int client;
    bool answer;  // else an ask
    bool operator>(const Event& o) const { return t > o.t; }
  };
  std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
  for (int n = 0; n < clients; ++n) events.push({*pacers[n].ask_at(start, clients, rate), n, false});

  const auto from = start + kSettle, to = from + std::chrono::duration_cast<Clock::duration>(span);
  const auto service = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / server.capacity));
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(clients));
  Clock::time_point free = start;  // when the server takes its next request
  std::vector<Timed> times;
  while (!events.empty() && events.top().t < to) {
    const Event e = events.top();
    events.pop();
    auto& pacer = pacers[static_cast<std::size_t>(e.client)];
    if (!e.answer) {
      sent[static_cast<std::size_t>(e.client)] = e.t;
      if (server.deaf_every > 0 && e.client % server.deaf_every == 0) continue;
      auto begin = std::max(e.t, free);
      for (const auto& [a, b] : server.stalls)
        if (begin >= at(a) && begin < at(b)) begin = at(b);
      free = begin + service;
      events.push({free, e.client, true});
      continue;
    }
    const Timed t = pacer.answered(sent[static_cast<std::size_t>(e.client)], e.t, clients, rate);
    if (e.t >= from) times.push_back(t);
    events.push({std::max(e.t, *pacer.ask_at(e.t, clients, rate)), e.client, false});
  }
  return qev::bench::step_of(offered, span.count(), std::move(times), kLimitMs);
}

// A case: the server, the offered rate and span, and what the step must show.
struct Case {
  const char* what;
  Server server;
  double offered;
  std::chrono::duration<double> span;
  bool held;
  double min_p99_ms, max_p99_ms;  // from due
  double max_send_p99_ms;         // the send's p99, where the two part
  double max_p50_ms = kAny;       // from due
};

// The same verdict on figures given outright, at the edges of the rule.
struct Edge {
  const char* what;
  double offered, answered, p99_ms;
  bool held;
};

void BM_PacedStepsOfASimulatedServer(benchmark::State& state) {
  const Case cases[] = {
      {"below capacity: the two times agree", {3800, {}, 0}, 3000, 4s, true, 0, kLimitMs, kAny},
      // The players catch up back to back, so the queue at the server is
      // one request from each: the send's p99 stays under the limit while
      // the rounds wait a second from when they were due.
      {"past capacity: late from due, not from the send", {3800, {}, 0}, 6500, 4s, false, 1000, kAny, kLimitMs},
      // All answered in the end, but the rounds due during the stall waited
      // for it, and only the one each player had asked was timed from its
      // send.
      {"a stall of 300 ms: late from due", {3800, {{2.0, 2.3}}, 0}, 3000, 8s, false, 200, kAny, kLimitMs},
      {"a twentieth of the players never answered", {3800, {}, 20}, 3000, 4s, false, 0, kLimitMs, kAny},
      // A player is three seconds behind after the stall: its next round
      // is asked as if due a second ago, and timed from its own moment;
      // the two seconds before that are never asked, so that the players
      // catch up on one second, not three.
      {"a stall of 3 s: a round asked late is timed from its own moment", {3800, {{2.0, 5.0}}, 0}, 3000, 8s, false,
       2900, kAny, kAny, 1000},
  };
  const Edge edges[] = {
      {"answered 0.98 of offered", 5000, 4900, 50, true},
      {"answered less than 0.98", 5000, 4899, 50, false},
      {"a p99 at the limit", 5000, 5000, kLimitMs, true},
      {"a p99 past the limit", 5000, 5000, kLimitMs + 0.01, false},
  };
  for (auto _ : state) {
    std::string wrong;
    for (const Case& c : cases) {
      const Step s = simulate(c.server, c.offered, c.span);
      std::printf("%-66s offered %5.0f/s: answered %5.0f/s, p50/p99 from due %7.2f/%7.2f ms, from the send "
                  "%6.2f/%6.2f ms: %s\n",
                  c.what, s.offered, s.answered, s.p50_ms, s.p99_ms, s.send_p50_ms, s.send_p99_ms,
                  s.held ? "held" : "not held");
      const bool agree = !c.held || std::abs(s.p99_ms - s.send_p99_ms) < 1;
      if (s.held != c.held || s.p99_ms < c.min_p99_ms || s.p99_ms > c.max_p99_ms ||
          s.send_p99_ms > c.max_send_p99_ms || s.p50_ms > c.max_p50_ms || !agree) {
        wrong += std::string(wrong.empty() ? "" : "; ") + c.what;
      }
    }
    for (const Edge& e : edges) {
      if (qev::bench::holds(e.offered, e.answered, e.p99_ms, kLimitMs) != e.held)
        wrong += std::string(wrong.empty() ? "" : "; ") + e.what;
    }
    if (!wrong.empty()) state.SkipWithError(("not what the simulated server did: " + wrong).c_str());
  }
}
BENCHMARK(BM_PacedStepsOfASimulatedServer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
