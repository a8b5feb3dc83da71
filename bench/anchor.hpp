// Times our code against its anchor, a bare library doing the same work, in
// the same run: blocks of calls to each alternate, so that whatever else the
// machine does at the time weighs on both alike. Reports the time per call
// of each and their ratio, "x_anchor": the anchor's time over ours (above
// 1.0, ours is faster).
//
//   void BM_Decode(benchmark::State& state) {
//     bench::versus_anchor(state, [&] { return read_client_frame(text); },
//                          [&] { return rapidjson_dom(text); });
//   }
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace qev::bench {

// Reports the times of `calls` calls of each side as versus_anchor does.
template <class Duration>
void report_versus(benchmark::State& state, Duration ours_time, Duration anchor_time, double calls) {
  const double ours_ns = std::chrono::duration<double, std::nano>(ours_time).count() / calls;
  const double anchor_ns = std::chrono::duration<double, std::nano>(anchor_time).count() / calls;
  state.counters["ours_ns"] = ours_ns;
  state.counters["anchor_ns"] = anchor_ns;
  state.counters["x_anchor"] = anchor_ns / ours_ns;
}

// Calls of each side per block.
inline constexpr int kVersusBlock = 32;

template <class Ours, class Anchor>
void versus_anchor(benchmark::State& state, Ours&& ours, Anchor&& anchor) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = kVersusBlock;
  Clock::duration ours_time{}, anchor_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(ours());
    const auto t1 = Clock::now();
    for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(anchor());
    const auto t2 = Clock::now();
    ours_time += t1 - t0;
    anchor_time += t2 - t1;
  }
  report_versus(state, ours_time, anchor_time, static_cast<double>(state.iterations()) * kBlock);
}

}  // namespace qev::bench
