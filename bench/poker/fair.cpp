// The fair stream's output in bytes per second, beside bare SHA-256 doing
// the same hashing in the same run: a 40-byte message (seed and counter) per
// 32 bytes of output, every output word read. "vs_anchor" is the stream's
// rate over the anchor's.
#include <benchmark/benchmark.h>

#include <nettle/sha2.h>

#include <cstring>

#include "anchor.hpp"
#include "poker/fair.hpp"

namespace {

using namespace qev::poker;

constexpr int kWordsPerRound = 1024;  // 4 KiB of output per timed round

void BM_Sha256Blocks(benchmark::State& state) {
  std::uint8_t message[40] = {7};
  std::uint8_t digest[32];
  std::uint64_t counter = 0, sink = 0;
  const qev::bench::LoopTimer timer;
  for (auto _ : state) {
    for (int i = 0; i < kWordsPerRound / 8; ++i, ++counter) {
      for (int b = 0; b < 8; ++b) message[32 + b] = static_cast<std::uint8_t>(counter >> (8 * b));
      sha256_ctx ctx;
      sha256_init(&ctx);
      sha256_update(&ctx, sizeof message, message);
      sha256_digest(&ctx, sizeof digest, digest);
      // Every output word used, as the stream's reader uses every word.
      for (int w = 0; w < 32; w += 4) {
        std::uint32_t word;
        std::memcpy(&word, digest + w, sizeof word);
        sink += word;
      }
    }
  }
  benchmark::DoNotOptimize(sink);
  const double bytes = static_cast<double>(state.iterations()) * kWordsPerRound * 4;
  qev::bench::record_anchor("fair", bytes, timer.seconds());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Sha256Blocks)->Name("fair/sha256_anchor");

void BM_FairStream(benchmark::State& state) {
  Seed seed{7};
  FairStream stream(seed);
  std::uint32_t sink = 0;
  const qev::bench::LoopTimer timer;
  for (auto _ : state) {
    for (int i = 0; i < kWordsPerRound; ++i) sink += stream.next_u32();
  }
  benchmark::DoNotOptimize(sink);
  const double bytes = static_cast<double>(state.iterations()) * kWordsPerRound * 4;
  qev::bench::report_vs_anchor(state, "fair", bytes, timer.seconds());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FairStream)->Name("fair/stream");

void BM_ShuffleDeck(benchmark::State& state) {
  Seed seed{9};
  for (auto _ : state) {
    ++seed[0];
    benchmark::DoNotOptimize(fair::shuffle_deck(seed));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ShuffleDeck)->Name("fair/shuffle_deck");

}  // namespace
