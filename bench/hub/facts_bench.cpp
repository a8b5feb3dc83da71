// A member's facts as a `poker` request and the casino's thread read them:
// one cell's snapshot taken (FactsCell::get), against the bare library
// doing the same work, an std::atomic<std::shared_ptr> loaded (GCC 12's,
// a lock bit in the pointer). Once on one thread, and on four threads
// reading the same cell at once (one member's sessions and the casino).
// Each row reports the cell's time per read, the anchor's (anchor_ns) and
// their ratio (x_anchor, above 1.0 the cell is faster); the four-thread
// rows give each thread's average.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "server/hub/facts.hpp"

namespace qev::hub {
namespace {

MemberFacts some_facts() { return {.bot = false, .server_owner = false, .may_manage = true, .name = "Ann of the tables"}; }

void BM_FactsCellGet(benchmark::State& state) {
  static FactsCell cell;
  static std::atomic<std::shared_ptr<const MemberFacts>> anchor;
  if (state.thread_index() == 0) {
    cell.set(some_facts());
    anchor.store(std::make_shared<const MemberFacts>(some_facts()));
  }
  // The blocks alternate as bench::versus_anchor's do; the counters are
  // each thread's average, where versus_anchor's would be their sum.
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 32;
  Clock::duration ours{}, bare{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(cell.get()->may_manage);
    const auto t1 = Clock::now();
    for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(anchor.load(std::memory_order_acquire)->may_manage);
    const auto t2 = Clock::now();
    ours += t1 - t0;
    bare += t2 - t1;
  }
  const double calls = static_cast<double>(state.iterations()) * kBlock;
  const double ours_ns = std::chrono::duration<double, std::nano>(ours).count() / calls;
  const double anchor_ns = std::chrono::duration<double, std::nano>(bare).count() / calls;
  using benchmark::Counter;
  state.counters["ours_ns"] = Counter(ours_ns, Counter::kAvgThreads);
  state.counters["anchor_ns"] = Counter(anchor_ns, Counter::kAvgThreads);
  state.counters["x_anchor"] = Counter(anchor_ns / ours_ns, Counter::kAvgThreads);
}
BENCHMARK(BM_FactsCellGet)->Threads(1)->Threads(4);

}  // namespace
}  // namespace qev::hub
