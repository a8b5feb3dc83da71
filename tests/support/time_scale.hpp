// How much longer than on a real machine a test may wait for something that
// must happen. Under an emulator (the AArch64 tests run under qemu-user)
// everything is many times slower, and loopback round trips, which set QUIC's
// timers, grow with it; the cross build sets QEV_TEST_TIME_SCALE for its
// tests. Limits on what must *not* happen in a while stay as they are: a
// slower machine cannot make those fail.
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

}  // namespace qev::test
