#include "platform/thread_priority.hpp"

#include "support/bounded_thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#endif

namespace qev::platform {
namespace {

// Busy until the calling thread has used `d` more processor time.
void burn(std::chrono::nanoseconds d) {
  const auto until = thread_cpu_time() + d;
  volatile std::uint64_t x = 1;
  while (thread_cpu_time() < until) x = x * 3 + 1;
}

// A turn comes once per step of processor time used, and only then: a
// pause within the step returns at once, and the wait for a turn does not
// count towards the next step. A thread that is not background work never
// waits.
TEST(BackgroundThread, TakesATurnOncePerStepUsed) {
  std::uint64_t at_start = 9, within = 9, after_step = 9, right_after = 9, after_two = 9, plain = 9;
  bool made = false;
  test::on_own_thread([&] {
    made = make_background_thread();
    at_start = background_turns();
    background_pause();
    within = background_turns();
    burn(kBackgroundStep);
    background_pause();
    after_step = background_turns();
    background_pause();
    right_after = background_turns();
    burn(2 * kBackgroundStep);
    background_pause();
    after_two = background_turns();
    end_background_thread();
  }, std::chrono::seconds(30), "a paced thread's test body");
  test::on_own_thread([&] {
    burn(2 * kBackgroundStep);
    background_pause();
    plain = background_turns();
  }, std::chrono::seconds(30), "a paced thread's test body");
  ASSERT_TRUE(made);
  EXPECT_EQ(at_start, 0u);
  EXPECT_EQ(within, 0u);
  EXPECT_EQ(after_step, 1u);
  EXPECT_EQ(right_after, 1u);
  EXPECT_EQ(after_two, 2u);  // one turn, however long the step ran over
  EXPECT_EQ(plain, 0u);
}

// Member-facing work under way holds a background thread at its pause until
// the work ends, or until the wait's bound runs out, whichever comes first.
TEST(BackgroundThread, StandsAsideWhileMemberFacingWorkIsUnderWay) {
  using Steady = std::chrono::steady_clock;
  std::atomic<bool> ended{false}, paused{false};
  bool ended_first = false;
  std::uint64_t yields = 9;
  Steady::duration waited{};
  auto work = std::make_optional<Foreground>();
  EXPECT_TRUE(foreground_active());
  std::thread background([&] {
    ASSERT_TRUE(make_background_thread());
    const auto start = Steady::now();
    paused = true;
    background_pause();
    waited = Steady::now() - start;
    ended_first = ended.load();
    yields = background_yields();
    end_background_thread();
  });
  while (!paused) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ended = true;
  work.reset();
  background.join();
  EXPECT_FALSE(foreground_active());
  EXPECT_LE(yields, 1u);  // none when the work ended before the thread looked
  EXPECT_TRUE(ended_first || waited >= kForegroundWait)
      << "went on after " << std::chrono::duration<double, std::milli>(waited).count()
      << " ms while the member-facing work was still under way";
}

// Work that never ends costs the background thread one bounded wait per
// step: after a wait runs out it runs its step whole, and stands aside
// again only after its next turn.
TEST(BackgroundThread, RunsAWholeStepAfterAWaitRunsOut) {
  using Steady = std::chrono::steady_clock;
  const Foreground forever;
  Steady::duration first{};
  std::uint64_t after_wait = 9, within_step = 9, after_turn = 9;
  test::on_own_thread([&] {
    ASSERT_TRUE(make_background_thread());
    // A turn first, so that the step below starts from it wherever
    // starting the thread took a step's processor time (under emulation).
    burn(kBackgroundStep);
    background_pause();
    const std::uint64_t before = background_yields();
    const auto start = Steady::now();
    background_pause();
    first = Steady::now() - start;
    after_wait = background_yields() - before;
    background_pause();
    within_step = background_yields() - before;
    burn(kBackgroundStep);
    background_pause();  // the turn, and the step owed with it, end here
    background_pause();
    after_turn = background_yields() - before;
    end_background_thread();
  }, std::chrono::seconds(30), "a paced thread's test body");
  EXPECT_GE(first, kForegroundWait);
  EXPECT_EQ(after_wait, 1u);
  EXPECT_EQ(within_step, 1u) << "stood aside again within the step its wait ran out in";
  EXPECT_EQ(after_turn, 2u);
}

TEST(BackgroundThread, ItsOwnWorkIsNeverMemberFacing) {
  bool own = true, plain = false;
  test::on_own_thread([&] {
    ASSERT_TRUE(make_background_thread());
    {
      const Foreground work;
      own = foreground_active();
    }
    end_background_thread();
    const Foreground work;
    plain = foreground_active();
  }, std::chrono::seconds(30), "a paced thread's test body");
  EXPECT_FALSE(own);
  EXPECT_TRUE(plain);
  EXPECT_FALSE(foreground_active());
}

#ifdef __linux__

// The nice value of each of this process's threads, by thread id.
std::map<long, int> nice_of_threads() {
  std::map<long, int> out;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return out;
  while (dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the name, in parentheses: fields 3 on; the nice value is 19th.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i < 19 && fields >> field; ++i) {
    }
    int nice = 0;
    if (fields >> nice) out[std::stol(e->d_name)] = nice;
  }
  ::closedir(tasks);
  return out;
}

long this_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

// The background thread itself keeps the process's priority, whatever it
// holds while it runs; the waiting is done by a thread of its own at the
// lowered priority, which goes when the background work ends.
TEST(BackgroundThread, KeepsItsPriorityAndWaitsThroughALoweredThreadThatEndsWithIt) {
  const int base = nice_of_threads().at(this_thread_id());
  long me = 0;
  std::map<long, int> before, during;
  test::on_own_thread([&] {
    me = this_thread_id();
    before = nice_of_threads();
    ASSERT_TRUE(make_background_thread());
    ASSERT_TRUE(make_background_thread());  // once is enough: the same thread
    burn(kBackgroundStep);
    background_pause();
    during = nice_of_threads();
    end_background_thread();
  }, std::chrono::seconds(30), "a paced thread's test body");

  EXPECT_EQ(during.at(me), base);
  std::vector<long> lowered;
  for (const auto& [tid, nice] : during) {
    if (before.contains(tid)) continue;
    EXPECT_EQ(nice, std::min(base + kBackgroundNice, 19));
    lowered.push_back(tid);
  }
  EXPECT_EQ(lowered.size(), 1u);
  // A joined thread leaves the process's list of threads a moment after
  // the join returns: the kernel wakes the joiner as the thread exits, and
  // under emulation the host's thread ends later still. One that was never
  // ended stays listed.
  const auto listed = [&] {
    const std::map<long, int> now = nice_of_threads();
    return std::any_of(lowered.begin(), lowered.end(), [&](long tid) { return now.contains(tid); });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (listed() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(listed()) << "the lowered thread outlived its background thread";
}

// The background thread asks for the shortest slice, so that a preempted
// step gets the processor back soon, and gives it back at its end.
TEST(BackgroundThread, RunsInShortSlicesUntilItEnds) {
  std::chrono::nanoseconds before{}, during{}, after{};
  test::on_own_thread([&] {
    before = thread_slice();
    ASSERT_TRUE(make_background_thread());
    during = thread_slice();
    end_background_thread();
    after = thread_slice();
  }, std::chrono::seconds(30), "a paced thread's test body");
  if (during == before) GTEST_SKIP() << "this kernel gives no thread a slice of its own";
  EXPECT_EQ(during, kBackgroundSlice);
  EXPECT_EQ(after, before);
}

#endif

}  // namespace
}  // namespace qev::platform
