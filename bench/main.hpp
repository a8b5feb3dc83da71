// The benchmark programs' own main (main.cpp): Google Benchmark's, but a
// program exits non-zero when one of its benchmarks stopped with an error
// (state.SkipWithError: a check of its own that failed, a login refused)
// or when fail() was called, so that `make bench` and the tests that run
// the benchmarks fail then. Google Benchmark's own main prints such an
// error and exits 0.
//
// Thread safety: fail() may be called from any thread.
#pragma once

#include <string_view>

namespace qev::bench {

// Marks this run failed, with `why` on standard error: for what a benchmark
// finds wrong where it has no benchmark's state to stop (a server it
// started that ends badly, found as it is stopped). The program runs on
// and exits non-zero at its end.
void fail(std::string_view why);

}  // namespace qev::bench
