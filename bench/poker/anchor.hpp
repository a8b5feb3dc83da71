// Compares a benchmark with its anchor (a bare library or a plain
// implementation doing the same work) in the same run: the anchor records its
// rate, and the subject reports its own rate divided by it as the counter
// "vs_anchor" (2.0: twice as fast as the anchor).
//
// Rates are timed around the benchmark loop in the thread's CPU time (as
// Google Benchmark's own rates are, so that other work on a busy machine
// counts against neither side), on the last run of each benchmark, which is
// the one Google Benchmark reports.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <map>
#include <string>

namespace qev::bench {

class LoopTimer {
 public:
  LoopTimer() : start_(now()) {}
  double seconds() const { return now() - start_; }

 private:
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  double start_;
};

inline std::map<std::string, double>& anchor_rates() {
  static std::map<std::string, double> rates;
  return rates;
}

// Records the anchor's rate: `items` of work in `seconds`.
inline void record_anchor(const std::string& name, double items, double seconds) {
  anchor_rates()[name] = seconds > 0 ? items / seconds : 0;
}

// Sets "vs_anchor" to this rate over the anchor's (0 when the anchor has not
// run, say when a filter left it out).
inline void report_vs_anchor(benchmark::State& state, const std::string& anchor, double items, double seconds) {
  const auto it = anchor_rates().find(anchor);
  const double rate = seconds > 0 ? items / seconds : 0;
  state.counters["vs_anchor"] = it != anchor_rates().end() && it->second > 0 ? rate / it->second : 0;
}

}  // namespace qev::bench
