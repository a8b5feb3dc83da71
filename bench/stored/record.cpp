// The player record: loaded from its stored text and saved back each time a
// member's casino or poker state changes.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string>

#include "../anchor.hpp"
#include "../realistic_record.hpp"
#include "proto/json/writer.hpp"
#include "proto/stored/record.hpp"

namespace qev {
namespace {

// Against its anchor, RapidJSON parsing the same text into its DOM (syntax
// only: no types, no defaults, no error texts). "x_anchor" above 1.0 means
// ours is faster.
void BM_ReadRecord(benchmark::State& state) {
  const std::string text = json::to_json(bench::realistic_record());
  if (auto r = stored::read_record(text); !r.ok()) {
    state.SkipWithError(r.error().text().c_str());
    return;
  }
  bench::versus_anchor(
      state, [&] { return stored::read_record(text); },
      [&] {
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        return d.HasParseError();
      });
}
BENCHMARK(BM_ReadRecord);

void BM_WriteRecord(benchmark::State& state) {
  const stored::Record r = bench::realistic_record();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = json::to_json(r);
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecord);

}  // namespace
}  // namespace qev
