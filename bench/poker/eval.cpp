// Hand evaluation: 7-card values per second on one core, beside the
// brute-force reference of the tests (the best of 21 five-card subsets, each
// valued by sorting and grouping ranks). The counter "vs_anchor" is how
// many times faster the evaluator is than the reference in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "anchor.hpp"
#include "poker/eval.hpp"
#include "poker/reference_eval.hpp"

namespace {

using namespace qev::poker;

constexpr std::size_t kHands = 1 << 16;

struct Hands {
  std::vector<CardMask> masks;
  std::vector<std::array<Card, 7>> lists;
};

const Hands& hands() {
  static const Hands h = [] {
    Hands out;
    std::mt19937_64 rng(1);
    std::array<Card, 52> deck;
    for (std::uint8_t i = 0; i < 52; ++i) deck[i] = Card{i};
    for (std::size_t n = 0; n < kHands; ++n) {
      std::array<Card, 7> hand;
      for (std::size_t i = 0; i < 7; ++i) {
        std::swap(deck[i], deck[std::uniform_int_distribution<std::size_t>(i, 51)(rng)]);
        hand[i] = deck[i];
      }
      out.lists.push_back(hand);
      out.masks.push_back(cards::mask(hand));
    }
    return out;
  }();
  return h;
}

void BM_Eval7Reference(benchmark::State& state) {
  const Hands& h = hands();
  std::size_t i = 0;
  const qev::bench::LoopTimer timer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qev::poker::testing::reference_value(h.lists[i]));
    i = (i + 1) & (kHands - 1);
  }
  qev::bench::record_anchor("eval7", static_cast<double>(state.iterations()), timer.seconds());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Eval7Reference)->Name("eval7/reference");

void BM_Eval7(benchmark::State& state) {
  const Hands& h = hands();
  std::size_t i = 0;
  const qev::bench::LoopTimer timer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(eval::evaluate(h.masks[i]));
    i = (i + 1) & (kHands - 1);
  }
  qev::bench::report_vs_anchor(state, "eval7", static_cast<double>(state.iterations()), timer.seconds());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Eval7)->Name("eval7/evaluate");

}  // namespace
