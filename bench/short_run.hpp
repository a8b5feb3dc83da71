// A short run of a benchmark program: QEV_BENCH_SHORT set (to anything but
// "0"). Each benchmark runs once with its own loops cut to a few turns
// (fewer steps, slices, members and rounds, shorter waits), to show only
// that it runs to its end: the sanitized build runs every benchmark so, as
// a test (bench/CMakeLists.txt), so that a fault a benchmark reaches, in
// its own code or in the server it starts, fails the tests. A short run's
// figures mean nothing; without the variable nothing here changes a run.
#pragma once

#include <cstdlib>
#include <string_view>

namespace qev::bench {

inline bool short_run() {
  static const bool set = [] {
    const char* value = std::getenv("QEV_BENCH_SHORT");
    return value && *value && std::string_view(value) != "0";
  }();
  return set;
}

// `normal`, or `short_value` in a short run.
template <class T>
T shortened(T normal, T short_value) {
  return short_run() ? short_value : normal;
}

}  // namespace qev::bench
