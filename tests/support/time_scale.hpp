// How long a test waits for something that must happen. Such a wait ends as
// soon as the thing happens, so its limit costs nothing while the test
// passes: it is long (tens of seconds), since a machine busy with other work
// can be many times slower than a quiet one, and a test must not fail for
// that. Under an emulator (the AArch64 tests run under qemu-user) everything
// is slower still, and loopback round trips, which set QUIC's timers, grow
// with it; under Wine the socket calls of all the run's programs are served
// by one Wine server. The cross builds set QEV_TEST_TIME_SCALE for their tests
// (tests/CMakeLists.txt). Limits on what must *not* happen in a while stay
// short and unscaled: a slower machine cannot make those fail.
#pragma once

#include <chrono>
#include <cstdlib>

namespace qev::test {

// QEV_TEST_TIME_SCALE when it is a whole number above 1; otherwise 1.
inline int time_scale() {
  static const int scale = [] {
    const char* s = std::getenv("QEV_TEST_TIME_SCALE");
    const int n = s ? std::atoi(s) : 1;
    return n > 1 ? n : 1;
  }();
  return scale;
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit) {
  return limit * time_scale();
}

// The usual limit on a wait for something that must happen.
inline std::chrono::milliseconds patience() { return scaled(std::chrono::milliseconds(30'000)); }

}  // namespace qev::test
