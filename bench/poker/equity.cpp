// Monte Carlo equity: simulated trials per second, as the bots run them
// (the rookie's 150 to the genius's 700 per decision), for Hold'em before and
// after the flop, Omaha, and the genius's sampling against opponent models.
#include <benchmark/benchmark.h>

#include "poker/bots/equity.hpp"
#include "poker/bots/genius.hpp"

namespace {

using namespace qev::poker;

Card c(unsigned rank, unsigned suit) { return *Card::new_(rank, suit); }

void run(benchmark::State& state, bool omaha, std::vector<Card> hole, std::vector<Card> board) {
  const auto opponents = static_cast<std::uint64_t>(state.range(0));
  constexpr std::uint64_t kTrials = 1000;
  FairStream stream(Seed{3});
  for (auto _ : state) benchmark::DoNotOptimize(bots::equity(omaha, hole, board, opponents, kTrials, stream));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTrials));
}

void BM_HoldemPreflop(benchmark::State& state) { run(state, false, {c(12, 0), c(11, 0)}, {}); }
BENCHMARK(BM_HoldemPreflop)->Name("equity/holdem_preflop")->Arg(1)->Arg(5);

void BM_HoldemFlop(benchmark::State& state) {
  run(state, false, {c(12, 0), c(11, 0)}, {c(2, 1), c(7, 0), c(10, 2)});
}
BENCHMARK(BM_HoldemFlop)->Name("equity/holdem_flop")->Arg(1)->Arg(5);

void BM_OmahaFlop(benchmark::State& state) {
  run(state, true, {c(12, 0), c(11, 0), c(10, 1), c(9, 1)}, {c(2, 1), c(7, 0), c(8, 2)});
}
BENCHMARK(BM_OmahaFlop)->Name("equity/omaha_flop")->Arg(1)->Arg(3);

void BM_GeniusModels(benchmark::State& state) {
  const std::vector<Card> hole = {c(12, 0), c(11, 0)}, board = {c(2, 1), c(7, 0), c(10, 2)};
  const std::vector<genius::OpponentModel> models = {{0.3, 0.33, 1}, {0.15, 0.4, 0}};
  constexpr std::uint64_t kTrials = 700;
  genius::preflop_table();  // built before timing
  FairStream stream(Seed{4});
  for (auto _ : state) {
    benchmark::DoNotOptimize(genius::equity_vs_models(false, hole, board, models, kTrials, stream));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTrials));
}
BENCHMARK(BM_GeniusModels)->Name("equity/genius_two_models");

}  // namespace
