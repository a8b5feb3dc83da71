#include "server/hub/work_order.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "platform/thread_priority.hpp"
#include "quic/post_batch.hpp"
#include "support/bounded_thread.hpp"

namespace qev::hub {
namespace {

using namespace std::chrono_literals;

void on_own_thread(const std::function<void()>& body) { test::on_own_thread(body, 60s, "a background thread's test body"); }

// Busy for `d` more of the calling thread's processor time, pausing as the
// casino does between operations every tenth of a step.
void work(std::chrono::nanoseconds d) {
  const auto until = platform::step_clock() + d;
  volatile std::uint64_t x = 1;
  while (platform::step_clock() < until) {
    const auto piece = platform::step_clock() + kStep / 10;
    while (platform::step_clock() < piece) x = x * 3 + 1;
    pause_background_work();
  }
}

// A fan-out made in a batch whose writers wake on two I/O threads: `queued`
// sessions, the pieces one per thread. Returns after the batch handed over.
void fan_out(asio::io_context& a, asio::io_context& b, std::size_t queued) {
  quic::PostBatch batch;
  FanOut walk;
  for (std::size_t i = 0; i < queued; ++i) walk.queued();
  quic::post_batched(a.get_executor(), quic::Work([] {}));
  quic::post_batched(asio::make_strand(b), quic::Work([] {}));
}

// Only a frame queued to kLargeFanOut sessions or more marks member-facing
// work, from its walk until every I/O thread it reached has run the
// writers it woke. A fan-out made outside a batch, or on the casino's
// thread, marks nothing.
TEST(WorkOrder, MarksOnlyLargeFanOutsUntilTheirWritesAreHandedOver) {
  asio::io_context a, b;
  fan_out(a, b, kLargeFanOut - 1);
  EXPECT_FALSE(member_facing_under_way()) << "a small fan-out";
  EXPECT_EQ(a.poll() + b.poll(), 2u);

  fan_out(a, b, kLargeFanOut);
  EXPECT_TRUE(member_facing_under_way()) << "a large fan-out, its writers not yet run";
  a.restart();
  EXPECT_EQ(a.poll(), 1u);
  EXPECT_TRUE(member_facing_under_way()) << "one I/O thread's writers still to run";
  b.restart();
  EXPECT_EQ(b.poll(), 1u);
  EXPECT_FALSE(member_facing_under_way()) << "every writer ran";

  {
    FanOut walk;
    for (std::size_t i = 0; i < 2 * kLargeFanOut; ++i) walk.queued();
  }
  EXPECT_FALSE(member_facing_under_way()) << "no batch: nothing to hold the mark";

  bool own = true;
  on_own_thread([&] {
    ASSERT_TRUE(begin_background_work());
    fan_out(a, b, 2 * kLargeFanOut);
    own = member_facing_under_way();
    end_background_work();
  });
  EXPECT_FALSE(own) << "the casino's own sends";
  a.restart();
  b.restart();
  EXPECT_EQ(a.poll() + b.poll(), 2u);
}

// At a pause the casino's thread waits while member-facing work is under
// way, until it ends or the wait's bound runs out, whichever comes first.
TEST(WorkOrder, TheCasinoStandsAsideWhileAFanOutIsUnderWay) {
  using Steady = std::chrono::steady_clock;
  std::atomic<bool> ended{false}, paused{false};
  bool ended_first = false;
  std::uint64_t asides = 9;
  Steady::duration waited{};
  auto fan_out = std::make_optional<MemberFacing>();
  std::thread background([&] {
    if (!begin_background_work()) {
      paused = true;
      return;
    }
    const auto start = Steady::now();
    paused = true;
    pause_background_work();
    waited = Steady::now() - start;
    ended_first = ended.load();
    asides = background_account().asides;
    end_background_work();
  });
  while (!paused) std::this_thread::yield();
  std::this_thread::sleep_for(1ms);
  ended = true;
  fan_out.reset();
  background.join();  // bounded by kLongestAside
  EXPECT_LE(asides, 1u);  // none when the work ended before the thread looked
  EXPECT_TRUE(ended_first || waited >= kLongestAside)
      << "went on after " << std::chrono::duration<double, std::milli>(waited).count()
      << " ms while the member-facing work was still under way";
  EXPECT_FALSE(member_facing_under_way());
}

// Beside member-facing work that never ends, the casino still gets its
// floor: it stands aside again and again, but all told for no more than a
// quarter of its time and one wait's bound, counted against the processor
// time of the steps it ran. The last wait may pass its bound by what the
// system's timer rounds it to.
TEST(WorkOrder, MemberFacingWorkThatNeverEndsLeavesTheCasinoItsFloor) {
  const MemberFacing forever;
  constexpr std::uint64_t kSteps = 30;
  BackgroundAccount account;
  std::uint64_t turns = 0;
  on_own_thread([&] {
    ASSERT_TRUE(begin_background_work());
    const std::uint64_t base = platform::background_turns();
    // Until it has stood aside a few times, too: a wait the timer let run
    // long (a busy machine) is earned back first, over as many steps.
    const auto steps = [&] { return platform::background_turns() - base; };
    while (steps() < kSteps || (background_account().asides < 3 && steps() < 100 * kSteps)) work(kStep);
    turns = platform::background_turns() - base;
    account = background_account();
    end_background_work();
  });
  EXPECT_GE(turns, kSteps);
  EXPECT_GE(account.worked, kSteps * kStep);
  EXPECT_GE(account.asides, 3u) << "it stood aside again once its allowance came back, in " << turns << " steps";
  EXPECT_LE(account.waited - account.longest, kLongestAside + account.worked / kAsidePerWork)
      << "stood aside " << std::chrono::duration<double, std::milli>(account.waited).count() << " ms beside "
      << std::chrono::duration<double, std::milli>(account.worked).count() << " ms of its own work";
}

// A casino that keeps up with its rounds works in pieces shorter than a
// step and waits for work between them: those pieces earn its allowance
// too, so that it stands aside for members' work again and again, and
// still for no more than its share.
TEST(WorkOrder, WorkBetweenWaitsForWorkEarnsTheAllowanceToo) {
  const MemberFacing forever;
  BackgroundAccount account;
  on_own_thread([&] {
    ASSERT_TRUE(begin_background_work());
    for (int piece = 0; piece < 300 && background_account().asides < 5; ++piece) {
      work(kStep * 3 / 10);
      idle_background_work();
    }
    account = background_account();
    end_background_work();
  });
  EXPECT_GE(account.asides, 5u) << "it stood aside again once its work had earned it";
  EXPECT_LE(account.waited - account.longest, kLongestAside + account.worked / kAsidePerWork);
}

}  // namespace
}  // namespace qev::hub
