#include "platform/thread_priority.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "support/bounded_thread.hpp"

#ifdef __linux__
#include <dirent.h>
#include <sched.h>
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

using namespace std::chrono_literals;

constexpr Pacing kPacing{.step = 1ms};

// Busy until the calling thread has used `d` more processor time, as its
// steps are measured.
void burn(std::chrono::nanoseconds d) {
  const auto until = step_clock() + d;
  volatile std::uint64_t x = 1;
  while (step_clock() < until) x = x * 3 + 1;
}

void on_own_thread(const std::function<void()>& body) { test::on_own_thread(body, 30s, "a paced thread's test body"); }

// A turn comes once per step of processor time used, and only then: a
// pause within the step returns at once, and the wait for a turn does not
// count towards the next step. A thread that is not background work never
// waits.
TEST(BackgroundThread, TakesATurnOncePerStepUsed) {
  std::uint64_t at_start = 9, within = 9, after_step = 9, right_after = 9, after_two = 9, plain = 9;
  std::chrono::nanoseconds first_step{}, longer_step{};
  bool made = false, marked = false;
  on_own_thread([&] {
    made = make_background_thread(kPacing);
    marked = is_background_thread();
    // From a turn of its own, wherever starting the thread took a step's
    // processor time (under emulation).
    burn(kPacing.step);
    (void)background_pause();
    const std::uint64_t base = background_turns();
    at_start = 0;
    (void)background_pause();
    within = background_turns() - base;
    burn(kPacing.step);
    first_step = background_pause();
    after_step = background_turns() - base;
    (void)background_pause();
    right_after = background_turns() - base;
    burn(2 * kPacing.step);
    longer_step = background_pause();
    after_two = background_turns() - base;
    end_background_thread();
  });
  on_own_thread([&] {
    burn(2 * kPacing.step);
    plain = background_pause().count() == 0 ? background_turns() : 99;
  });
  ASSERT_TRUE(made);
  EXPECT_TRUE(marked);
  EXPECT_EQ(at_start, 0u);
  EXPECT_EQ(within, 0u);
  EXPECT_EQ(after_step, 1u);
  EXPECT_GE(first_step, kPacing.step);
  EXPECT_EQ(right_after, 1u);
  EXPECT_EQ(after_two, 2u);  // one turn, however long the step ran over
  EXPECT_GE(longer_step, 2 * kPacing.step) << "a step reports what it used";
  EXPECT_EQ(plain, 0u);
}

// A clock the test moves by hand, for the thread it paces.
std::chrono::nanoseconds hand_time{};
std::chrono::nanoseconds hand_clock() { return hand_time; }

// A thread that waits for work lets every ready thread run, as a turn
// does: its step starts over there, and what the step had used is told.
// Where the wait ended the thread cannot tell, so its new step is timed
// from its first pause after the wait: what the clock moved before that
// (a tick that lands across the wait, say) is no work, and neither is what
// it moved across a wait that no pause followed. (The steady clock bounds
// what a step used: each move of the hand clock is matched by as long a
// sleep.)
TEST(BackgroundThread, StartsItsStepOverWhenItWaitsForWork) {
  std::uint64_t after_wait = 9, after_part = 9, after_step = 9;
  std::chrono::nanoseconds before_wait{}, across_wait{9}, across_two{9};
  // Slept out in full: MinGW's sleep_for rounds below a millisecond down
  // to nothing.
  const auto move = [](std::chrono::nanoseconds d) {
    hand_time += d;
    const auto until = std::chrono::steady_clock::now() + d;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
      std::this_thread::sleep_for(until - now);
    }
  };
  on_own_thread([&] {
    ASSERT_TRUE(make_background_thread({.step = kPacing.step, .clock = &hand_clock}));
    const std::uint64_t base = background_turns();
    move(kPacing.step * 3 / 4);
    before_wait = background_idle();
    move(2 * kPacing.step);
    across_wait = background_pause();
    after_wait = background_turns() - base;
    move(kPacing.step * 3 / 4);
    (void)background_pause();
    after_part = background_turns() - base;
    move(kPacing.step / 4);
    (void)background_pause();
    after_step = background_turns() - base;
    (void)background_idle();
    move(2 * kPacing.step);
    across_two = background_idle();
    end_background_thread();
  });
  EXPECT_EQ(before_wait, kPacing.step * 3 / 4);
  EXPECT_EQ(across_wait, 0ns) << "the clock moved across the wait";
  EXPECT_EQ(after_wait, 0u) << "two steps and more of the clock, but none of it work since the wait";
  EXPECT_EQ(after_part, 0u) << "three quarters of a step since the first pause after the wait";
  EXPECT_EQ(after_step, 1u) << "a whole step since the first pause after the wait";
  EXPECT_EQ(across_two, 0ns) << "a wait for work straight after another, no pause between";
}

// The processor time some systems count advances in scheduler ticks
// (Windows: some 15.6 ms). Paced on such a clock, a thread still takes a
// turn once per step of its work, not once per tick. The work here is
// measured on the steady clock, which on an idle processor is the work
// itself and on a busy one more than it.
std::chrono::nanoseconds coarse_clock() {
  constexpr std::chrono::nanoseconds tick = 15600us;
  return step_clock() / tick * tick;
}

TEST(BackgroundThread, TakesATurnPerStepOfWorkOnACoarseClock) {
  using Steady = std::chrono::steady_clock;
  constexpr int kSteps = 20;
  std::uint64_t turns = 0;
  std::chrono::nanoseconds told{}, elapsed{};
  on_own_thread([&] {
    ASSERT_TRUE(make_background_thread({.step = kPacing.step, .clock = &coarse_clock}));
    const std::uint64_t base = background_turns();
    volatile std::uint64_t x = 1;
    const auto start = Steady::now();
    for (int i = 0; i < kSteps * 10; ++i) {
      const auto until = Steady::now() + kPacing.step / 10;
      while (Steady::now() < until) x = x * 3 + 1;
      told += background_pause();
    }
    elapsed = Steady::now() - start;
    turns = background_turns() - base;
    end_background_thread();
  });
  // A step ends within a tenth of a step after it is due: some 18 turns,
  // where the ticks alone would give one or two.
  EXPECT_GE(turns, 3u * kSteps / 4);
  // A tick that lands counts no more than the step's own work: the work
  // before it was counted by the steady clock already.
  EXPECT_LE(told, elapsed) << "the steps told of more work than the time they took";
}

// A bounded wait ends as soon as the marks go, or when its bound runs
// out while one is held, and says which.
TEST(Marks, AWaitEndsWhenTheMarksGoOrItsBoundRunsOut) {
  Marks marks;
  EXPECT_FALSE(marks.any());
  EXPECT_TRUE(marks.wait_clear(10s).clear) << "nothing marked: no wait";
  marks.add();
  marks.add();
  EXPECT_TRUE(marks.any());
  const Marks::Waited ran_out = marks.wait_clear(2ms);
  EXPECT_FALSE(ran_out.clear);
  EXPECT_GE(ran_out.took, 2ms);

  std::atomic<bool> waiting{false};
  Marks::Waited cleared{false, {}};
  std::thread waiter([&] {
    waiting = true;
    cleared = marks.wait_clear(30s);
  });
  while (!waiting) std::this_thread::yield();
  marks.remove();
  EXPECT_TRUE(marks.any());
  marks.remove();
  waiter.join();  // bounded by the wait's own bound
  EXPECT_TRUE(cleared.clear);
  EXPECT_LT(cleared.took, 30s);
  EXPECT_FALSE(marks.any());
}

// A slice asked for is given only where the system reads that slice back:
// not where it reads back none (a kernel without slices of a thread's
// own), nor where it clamped one outside its bounds. The system's own is
// given whatever it reads back.
TEST(ThreadSlice, IsKeptOnlyWhereTheSystemReadsItBack) {
  const struct {
    const char* what;
    std::chrono::nanoseconds asked, read_back;
    bool kept;
  } cases[] = {
      {"read back as asked", 100us, 100us, true},
      {"none read back", 100us, 0ns, false},
      {"clamped up to the shortest", 10us, 100us, false},
      {"clamped down to the longest", 1s, 100ms, false},
      {"the system's, read back", 0ns, 2800us, true},
      {"the system's, none read back", 0ns, 0ns, true},
  };
  for (const auto& c : cases) EXPECT_EQ(slice_kept(c.asked, c.read_back), c.kept) << c.what;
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
  on_own_thread([&] {
    me = this_thread_id();
    before = nice_of_threads();
    ASSERT_TRUE(make_background_thread(kPacing));
    ASSERT_TRUE(make_background_thread(kPacing));  // once is enough: the same thread
    burn(kPacing.step);
    (void)background_pause();
    during = nice_of_threads();
    end_background_thread();
  });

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

// The policy a thread runs under, and its slice.
struct Scheduling {
  int policy = -1;
  std::chrono::nanoseconds slice{};
};
Scheduling scheduling() { return {::sched_getscheduler(0), thread_slice()}; }

// A slice is asked for under the policy the thread runs under, which it
// keeps (a server run as batch work stays batch work), and given back the
// same way. A thread under the idle policy, whose slices mean nothing to
// the others, is left as it is.
TEST(ThreadSlice, IsAskedForAndGivenBackUnderTheThreadsOwnPolicy) {
  constexpr auto kShort = 100us;
  struct Case {
    const char* name;
    int policy;
    bool sliced;
  };
  bool slices = false;
  std::string refused;
  for (const Case c : {Case{"normal", SCHED_OTHER, true}, Case{"batch", SCHED_BATCH, true},
                       Case{"idle", SCHED_IDLE, false}}) {
    SCOPED_TRACE(c.name);
    bool switched = false, asked = false;
    Scheduling before, during, after;
    on_own_thread([&] {
      const sched_param none{};
      // A thread may put itself under any of these policies unprivileged.
      switched = ::sched_setscheduler(0, c.policy, &none) == 0;
      if (!switched) return;
      before = scheduling();
      asked = set_thread_slice(kShort);
      during = scheduling();
      (void)set_thread_slice({});
      after = scheduling();
    });
    if (!switched) {
      refused += std::string(" ") + c.name;
      continue;
    }
    EXPECT_EQ(before.policy, c.policy);
    EXPECT_EQ(during.policy, c.policy) << "the slice request changed the policy";
    EXPECT_EQ(after.policy, c.policy) << "giving the slice back changed the policy";
    EXPECT_EQ(after.slice, before.slice);
    if (!c.sliced) {
      EXPECT_FALSE(asked);
      EXPECT_EQ(during.slice, before.slice);
    } else if (asked && during.slice != before.slice) {
      slices = true;
      EXPECT_EQ(during.slice, kShort);
    }
  }
  if (!refused.empty()) GTEST_SKIP() << "the system refused a thread these policies:" << refused;
  if (!slices) GTEST_SKIP() << "this kernel gives no thread a slice of its own: the policies alone were checked";
}

// A kernel that gives slices of a thread's own clamps one outside its
// bounds: asked for, such a slice is refused, though the thread runs in the
// clamped one.
TEST(ThreadSlice, OneTheKernelClampsIsRefused) {
  bool slices = false, too_short = true, too_long = true;
  on_own_thread([&] {
    slices = set_thread_slice(100us);
    if (!slices) return;
    too_short = set_thread_slice(1us);
    too_long = set_thread_slice(10s);
    (void)set_thread_slice({});
  });
  if (!slices) GTEST_SKIP() << "this kernel gives no thread a slice of its own";
  EXPECT_FALSE(too_short);
  EXPECT_FALSE(too_long);
}

#endif

}  // namespace
}  // namespace qev::platform
