// Decoding poker and casino requests as whole control frames: opening a
// poker table (rules, bots, wanted names) and a single-player roulette round
// (two 32-byte hex values and a list of chips, each with a nested spot).
#include <benchmark/benchmark.h>

#include <string_view>

#include "proto/requests/client_frame.hpp"

namespace {

constexpr std::string_view kCreateTable =
    R"({"id":45,"req":{"op":"poker","msg":{"op":"create","name":"Friday cash game","rules":{"variant":"holdem",)"
    R"("limit":"no_limit","small_blind":50,"big_blind":100,"ante":0,"seats":9},"bots":[[2,"shark"],[5,"regular"],)"
    R"([7,"genius"]],"buy_in":{"min_bb":40,"max_bb":200},"who":[[2,"Ember"]]}}})";

constexpr std::string_view kRouletteRound =
    R"({"id":46,"req":{"op":"poker","msg":{"op":"casino","req":{"do":"play",)"
    R"("commit":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
    R"("seed":"60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752",)"
    R"("bet":{"game":"roulette","chips":[{"spot":{"on":"straight","n":17},"chips":10},)"
    R"({"spot":{"on":"split","a":17,"b":20},"chips":5},{"spot":{"on":"corner","a":13},"chips":5},)"
    R"({"spot":{"on":"dozen","d":1},"chips":20},{"spot":{"on":"red"},"chips":50}]}}}}})";

void BM_ReadCasinoFrame(benchmark::State& state, std::string_view frame) {
  for (auto _ : state) {
    auto f = qev::requests::read_client_frame(frame);
    if (!f.ok()) state.SkipWithError(f.error().text().c_str());
    benchmark::DoNotOptimize(f);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReadCasinoFrame, create_table, kCreateTable);
BENCHMARK_CAPTURE(BM_ReadCasinoFrame, roulette_round, kRouletteRound);
