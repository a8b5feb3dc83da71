// A session's standing: acts begun before a mark run on and are waited for,
// acts begun after are refused and weigh nothing, marks are counted, and
// the last act's end tells whoever waits.
#include "server/hub/standing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/time_scale.hpp"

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

// Acts begin and end on another thread, refused ones among them, while
// the standing is marked and its wait set: the wait is always told, once,
// and no act is under way when it is.
TEST(Standing, AWaitSetWhileActsEndIsToldOnce) {
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Standing s;
    std::atomic<bool> acting{true};
    std::atomic<int> under_way{0};
    std::thread actor([&] {
      while (acting.load()) {
        if (Standing::Act act = s.act()) {
          ++under_way;
          --under_way;
        }
      }
    });
    std::this_thread::yield();
    s.mark();
    std::promise<void> told;
    std::atomic<int> times{0};
    std::atomic<int> seen_under_way{-1};
    s.when_idle([&] {
      seen_under_way = under_way.load();
      if (++times == 1) told.set_value();
    });
    const bool in_time = told.get_future().wait_for(test::patience()) == std::future_status::ready;
    acting = false;
    actor.join();
    ASSERT_TRUE(in_time) << "the wait was never told";
    EXPECT_EQ(times.load(), 1);
    EXPECT_EQ(seen_under_way.load(), 0);
  }
}

}  // namespace
}  // namespace qev::hub
