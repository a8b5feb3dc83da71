/*
 * Runs the registered benchmarks and turns trouble into the exit status. Runs that stopped with an
 * error are counted as their reports pass through to the display reporter, and calls to fail() add
 * to an atomic counter. Both are read once the benchmarks have ended, and either being nonzero
 * makes the program return 1.
 */
#include "main.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace qev::bench {
namespace {

std::atomic<int> failures{0};

// The display reporter the flags ask for (the console's, or the format
// --benchmark_format names), counting the runs that stopped with an error.
class ErrorCounting final : public benchmark::BenchmarkReporter {
 public:
  explicit ErrorCounting(benchmark::BenchmarkReporter& shown) : shown_(shown) {}

  // The answer is handed back because false tells the library not to run the benchmarks.
  bool ReportContext(const Context& context) override { return shown_.ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) ++errors_;
    }
    shown_.ReportRuns(runs);
  }
  void Finalize() override { shown_.Finalize(); }

  int errors() const { return errors_; }

 private:
  benchmark::BenchmarkReporter& shown_;
  int errors_ = 0;
};

}  // namespace

void fail(std::string_view why) {
  failures.fetch_add(1);
  // The precision bounds the read, since a string_view need not end in a null.
  std::fprintf(stderr, "FAILED: %.*s\n", static_cast<int>(why.size()), why.data());
  std::fflush(stderr);
}

}  // namespace qev::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Must come after Initialize, which parses the flag that picks the format.
  qev::bench::ErrorCounting reporter(*benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const int errors = reporter.errors(), failures = qev::bench::failures.load();
  if (errors == 0 && failures == 0) return 0;
  std::fprintf(stderr, "%s: %d benchmark run(s) stopped with an error, %d other failure(s)\n", argv[0], errors,
               failures);
  return 1;
}
