// A session's standing: acts begun before a mark run on and are waited for,
// acts begun after are refused and weigh nothing, marks are counted, and
// the last act's end tells whoever waits.
#include "server/hub/standing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>


namespace qev::hub {
namespace {

// Whether the work handed to when_idle has run.
struct Told {
  bool told = false;
  std::function<void()> tell() {
    return [this] { told = true; };
  }
};

TEST(Standing, ARefusedActWeighsNothing) {
  Standing s;
  s.mark();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(s.act());
  Told idle;
  s.when_idle(idle.tell());
  EXPECT_TRUE(idle.told) << "a refused act counted as under way";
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
  EXPECT_FALSE(idle.told) << "one act is still under way";
  s.when_idle(late.tell());
  second.end();
  EXPECT_TRUE(idle.told);
  EXPECT_TRUE(late.told);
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

}  // namespace
}  // namespace qev::hub
