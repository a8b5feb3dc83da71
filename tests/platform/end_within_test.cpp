#include "platform/end_within.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qev::platform {
namespace {

using namespace std::chrono_literals;

// A process whose end is stuck (here: a thread that never returns) ends
// anyway once the bound passes, with the status it was given and its last
// words on standard error.
TEST(EndWithinDeathTest, AStuckEndEndsTheProcessWithItsStatus) {
  EXPECT_EXIT(
      {
        EndWithin bound(50ms, 3, "Error: the last words\n");
        for (;;) std::this_thread::sleep_for(1h);
      },
      testing::ExitedWithCode(3), "Error: the last words");
}

// An end in time leaves the process running, however long the bound.
TEST(EndWithin, AnEndInTimeLeavesTheProcessRunning) {
  { EndWithin bound(24h, 3, "never written\n"); }
  SUCCEED();
}

}  // namespace
}  // namespace qev::platform
