// A session's standing: acts begun before a mark run on and are waited for,
// acts begun after are refused and weigh nothing, marks are counted, and
// the end that leaves no act under way tells whoever waits, once.
#include "server/hub/standing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/time_scale.hpp"

namespace qev::hub {
namespace {

// How often the work handed to when_idle has run.
struct Told {
  int times = 0;
  std::function<void()> tell() {
    return [this] { ++times; };
  }
};

// Holds a thread of a PausedStanding at the point it asked for, until the
// test lets it go: the interleavings below are forced, not hoped for. One
// pause at a time.
class Pause {
 public:
  enum class At { nowhere, count_fell, before_wait_lock };

  // The calling thread pauses the next time it reaches `at`.
  static void next(At at) { armed_ = at; }

  static void reached(At at) {
    if (armed_ != at) return;
    armed_ = At::nowhere;
    std::unique_lock lock(mutex_);
    paused_ = true;
    changed_.notify_all();
    changed_.wait(lock, [] { return !paused_; });
  }

  // Whether a thread paused in time.
  [[nodiscard]] static bool wait_paused() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::patience(), [] { return paused_; });
  }

  static void let_go() {
    const std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
  }

 private:
  static inline thread_local At armed_ = At::nowhere;
  static inline std::mutex mutex_;
  static inline std::condition_variable changed_;
  static inline bool paused_ = false;  // guarded by mutex_
};

struct PausingHooks {
  static void count_fell() { Pause::reached(Pause::At::count_fell); }
  static void before_wait_lock() { Pause::reached(Pause::At::before_wait_lock); }
};
using PausedStanding = BasicStanding<PausingHooks>;

TEST(Standing, ARefusedActWeighsNothing) {
  Standing s;
  s.mark();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.act());
  Told idle;
  s.when_idle(idle.tell());
  EXPECT_EQ(idle.times, 1) << "a refused act counted as under way";
}

TEST(Standing, TheLastActsEndTellsTheWaiterAndNoEarlierOne) {
  Standing s;
  Standing::Act first = s.act();
  Standing::Act second = s.act();
  ASSERT_TRUE(first && second);
  s.mark();
  EXPECT_TRUE(first) << "an act begun before the mark runs on";
  Told idle, late;
  s.when_idle(idle.tell());
  first.end();
  EXPECT_EQ(idle.times, 0) << "one act is still under way";
  s.when_idle(late.tell());
  second.end();
  EXPECT_EQ(idle.times, 1);
  EXPECT_EQ(late.times, 1);
}

// Each removal's mark is its own: one taken back leaves the others.
TEST(Standing, MarksAreCounted) {
  struct Case {
    int marks, taken_back;
    bool refused;
  } cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}, {2, 1, true}, {3, 2, true}, {2, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.marks) + " marks, " + std::to_string(c.taken_back) + " taken back");
    Standing s;
    for (int i = 0; i < c.marks; ++i) s.mark();
    for (int i = 0; i < c.taken_back; ++i) s.unmark();
    EXPECT_EQ(s.removed(), c.refused);
    EXPECT_EQ(static_cast<bool>(s.act()), !c.refused);
  }
}

// The last act ends on another thread just as the wait is set: whichever
// comes first, the wait is told once, and only once the act has ended.
TEST(Standing, AWaitSetAsTheLastActEndsIsToldOnceAfterIt) {
  for (int round = 0; round < 2'000; ++round) {
    SCOPED_TRACE(round);
    Standing s;
    Standing::Act act = s.act();
    s.mark();
    std::atomic<bool> go{false}, ending{false};
    std::thread ender([&] {
      while (!go.load()) {
      }
      // A different moment each round, just before or after the wait.
      for (int i = 0; i < round % 64; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
      ending = true;
      act.end();
    });
    std::atomic<int> told{0};
    std::atomic<bool> after_end{true};
    go = true;
    s.when_idle([&] {
      after_end = after_end && ending.load();
      ++told;
    });
    ender.join();
    ASSERT_EQ(told.load(), 1);
    EXPECT_TRUE(after_end.load()) << "told while the act was under way";
  }
}

// The last act's end pauses after its count fell, before it takes the
// waiters. Meanwhile the first removal is told, is not stored and takes its
// mark back, a new act begins, and a second removal marks and waits for
// that act. The paused end must leave the second wait to that act's end.
TEST(Standing, AnEndPausedAfterItsCountFellLeavesANewerWaitToTheActUnderWay) {
  const struct Case {
    const char* name;
    bool waits_first;  // the first removal waits before the count fell
  } cases[] = {
      {"the first removal waits for the act; a refused act's end tells it", true},
      {"the first removal waits once the count fell: told at once", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PausedStanding s;
    PausedStanding::Act first_act = s.act();
    Told first, second;
    s.mark();
    if (c.waits_first) s.when_idle(first.tell());
    std::thread ender([&] {
      Pause::next(Pause::At::count_fell);
      first_act.end();
    });
    ASSERT_TRUE(Pause::wait_paused());
    if (c.waits_first) {
      EXPECT_FALSE(s.act());
    } else {
      s.when_idle(first.tell());
    }
    EXPECT_EQ(first.times, 1) << "no act is under way";
    s.unmark();
    PausedStanding::Act second_act = s.act();
    EXPECT_TRUE(second_act);
    s.mark();
    s.when_idle(second.tell());
    Pause::let_go();
    ender.join();
    EXPECT_EQ(second.times, 0) << "told while the act it waits for is under way";
    second_act.end();
    EXPECT_EQ(second.times, 1);
    EXPECT_EQ(first.times, 1);
  }
}

// when_idle is called as the last act is under way, and that act ends, lock
// and all, before when_idle takes its lock: the wait sees it ended.
TEST(Standing, AWaitWhoseLockComesAfterTheLastEndIsToldAtOnce) {
  PausedStanding s;
  PausedStanding::Act act = s.act();
  s.mark();
  Told idle;
  std::thread waiter([&] {
    Pause::next(Pause::At::before_wait_lock);
    s.when_idle(idle.tell());
  });
  ASSERT_TRUE(Pause::wait_paused());
  act.end();
  Pause::let_go();
  waiter.join();
  EXPECT_EQ(idle.times, 1) << "a wait set after the last act ended was lost";
}

// A thread that reaches the point between its count's fall and the lock
// now and then naps there, as a thread the system sets aside would: the
// others run through the window it holds open.
struct NappingHooks {
  static void count_fell() {
    thread_local unsigned calls = 0;
    if (++calls % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  static void before_wait_lock() {}
};
using NappingStanding = BasicStanding<NappingHooks>;

// Removals on two threads mark, wait, and once told find they cannot store
// and take their marks back, while acts begin and end on two others, some
// of them long. What must never be seen, counted over the run.
struct Seen {
  int acts_inside_a_told_wait = 0;  // under way when a wait was told, or while its removal held on
  int never_told = 0;               // a wait left when every act had ended
  int told_twice = 0;
};

template <class S>
Seen stress(std::chrono::milliseconds run_for) {
  S s;
  std::atomic<int> inside{0}, holding{0};  // acts under way; told removals holding their marks
  std::atomic<int> inside_told{0}, never_told{0}, told_twice{0};
  std::atomic<bool> stop{false}, acts_over{false};

  // Asks for acts whether or not the session is marked: a refused act's
  // end may be the one that tells.
  const auto actor = [&] {
    for (unsigned n = 0; !stop.load(); ++n) {
      const auto act = s.act();
      if (!act) continue;
      ++inside;
      if (holding.load() != 0) ++inside_told;
      if (n % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (holding.load() != 0) ++inside_told;
      --inside;
    }
  };
  // After each removal it took back, a pause of its own length, so that
  // acts are granted between two removals.
  const auto remover = [&](unsigned seed) {
    while (!stop.load()) {
      s.mark();
      auto told = std::make_shared<std::atomic<int>>(0);
      s.when_idle([&, told] {
        if (inside.load() != 0) ++inside_told;
        if (told->fetch_add(1) != 0) ++told_twice;
      });
      while (told->load() == 0) {
        if (acts_over.load()) {
          // Every act has ended, and each end tells before it returns.
          if (told->load() == 0) ++never_told;
          return;
        }
        std::this_thread::yield();
      }
      // Where a removal that lands stores and tells.
      ++holding;
      for (int i = 0; i < 500; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
      --holding;
      s.unmark();
      seed = seed * 1103515245u + 12345u;
      for (unsigned i = 0, n = (seed >> 16) % 3'000; i < n; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
    }
  };

  std::vector<std::thread> threads;
  for (unsigned i = 0; i < 2; ++i) threads.emplace_back(actor);
  for (unsigned i = 0; i < 2; ++i) threads.emplace_back(remover, i + 1);
  std::this_thread::sleep_for(run_for);
  stop = true;
  threads[0].join();
  threads[1].join();
  acts_over = true;
  threads[2].join();
  threads[3].join();
  return {inside_told.load(), never_told.load(), told_twice.load()};
}

// On the server's own standing, and on one whose ends nap after their
// count fell, which shows a wait told too early in nearly every run.
template <class S>
class StandingStress : public ::testing::Test {};
using Standings = ::testing::Types<Standing, NappingStanding>;
TYPED_TEST_SUITE(StandingStress, Standings);

TYPED_TEST(StandingStress, RemovalsThatFailBesideActsAreToldOnceWithNoActUnderWay) {
  const Seen seen = stress<TypeParam>(std::chrono::milliseconds(150));
  EXPECT_EQ(seen.acts_inside_a_told_wait, 0);
  EXPECT_EQ(seen.never_told, 0);
  EXPECT_EQ(seen.told_twice, 0);
}

}  // namespace
}  // namespace qev::hub
