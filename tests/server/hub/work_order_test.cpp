#include "server/hub/work_order.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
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
#include <string>
#include <thread>
#include <vector>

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

// A batch of `queued` frames whose writers wake on two I/O threads, the
// pieces one per thread. Returns after the batch handed over.
void fan_out(asio::io_context& a, asio::io_context& b, std::size_t queued) {
  quic::PostBatch batch;
  for (std::size_t i = 0; i < queued; ++i) frame_queued();
  quic::post_batched(a.get_executor(), quic::Work([] {}));
  quic::post_batched(asio::make_strand(b), quic::Work([] {}));
}

// Only a batch of kLargeFanOut frames or more marks member-facing work,
// from its kLargeFanOut-th frame until every I/O thread it reached has run
// the writers it woke; the frames of nested batches count in the outermost.
// Frames queued outside a batch, or on the casino's thread, mark nothing.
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
    quic::PostBatch outer;
    for (int walk = 0; walk < 2; ++walk) {
      quic::PostBatch inner;
      for (std::size_t i = 0; i < kLargeFanOut / 2; ++i) frame_queued();
    }
    EXPECT_TRUE(member_facing_under_way()) << "two walks of half as many in one batch";
  }
  EXPECT_FALSE(member_facing_under_way()) << "a batch that handed nothing over";

  for (std::size_t i = 0; i < 2 * kLargeFanOut; ++i) frame_queued();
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
// still for no more than its share. (It pauses before each operation, so
// that its work is timed from where its wait ended.)
TEST(WorkOrder, WorkBetweenWaitsForWorkEarnsTheAllowanceToo) {
  const MemberFacing forever;
  BackgroundAccount account;
  on_own_thread([&] {
    ASSERT_TRUE(begin_background_work());
    // Bounded far above the few pieces an idle machine takes: on a busy
    // one a wait can run 10 ms over, which takes a hundred to earn back.
    for (int piece = 0; piece < 3000 && background_account().asides < 5; ++piece) {
      pause_background_work();
      work(kStep * 3 / 10);
      idle_background_work();
    }
    account = background_account();
    end_background_work();
  });
  EXPECT_GE(account.asides, 5u) << "it stood aside again once its work had earned it";
  EXPECT_LE(account.waited - account.longest, kLongestAside + account.worked / kAsidePerWork);
}

// An allowance is for the member-facing work that comes while the casino
// works: however long the casino worked with none under way, work that
// comes then takes no more than kLongestAside beyond its share.
TEST(WorkOrder, AnAllowanceSavedWhileNothingWasUnderWayIsCappedAtTheLongestWait) {
  BackgroundAccount before, after;
  on_own_thread([&] {
    ASSERT_TRUE(begin_background_work());
    work(100 * kStep);
    const MemberFacing from_now;
    before = background_account();
    work(10 * kStep);
    after = background_account();
    end_background_work();
  });
  const auto waited = after.waited - before.waited;
  const auto worked = after.worked - before.worked;
  EXPECT_EQ(before.asides, 0u);
  EXPECT_LE(waited - after.longest, kLongestAside + worked / kAsidePerWork)
      << "stood aside " << std::chrono::duration<double, std::milli>(waited).count() << " ms beside "
      << std::chrono::duration<double, std::milli>(worked).count() << " ms of its own work";
}

// run_background_work starts a step afresh wherever the casino's thread
// waits for work: work that comes in pieces shorter than a step, with
// waits between them, takes no turns.
TEST(WorkOrder, RunningBackgroundWorkStartsAStepAfreshAtEachWaitForWork) {
  constexpr int kPieces = 20;
  std::uint64_t turns = 99;
  int ran = 0;
  on_own_thread([&] {
    ASSERT_TRUE(begin_background_work());
    const std::uint64_t base = platform::background_turns();
    asio::io_context context;
    asio::steady_timer later(context);
    std::function<void()> piece = [&] {
      // Half a step of the steady clock's time: work() runs until the
      // pacing clock moves, a whole tick on a clock of scheduler ticks.
      const auto until = std::chrono::steady_clock::now() + kStep / 2;
      volatile std::uint64_t x = 1;
      while (std::chrono::steady_clock::now() < until) {
        x = x * 3 + 1;
        pause_background_work();
      }
      if (++ran == kPieces) return;
      later.expires_after(2ms);
      later.async_wait([&](const std::error_code&) { piece(); });
    };
    asio::post(context, piece);
    run_background_work(context);  // until it runs out of work
    turns = platform::background_turns() - base;
    end_background_work();
  });
  EXPECT_EQ(ran, kPieces);
  // Half a step a piece: one turn every other piece were the steps not
  // started afresh. A thread held off a processor for the whole of a
  // wait skips one fresh start.
  EXPECT_LE(turns, kPieces / 5u);
}

// What an operation on the casino's thread hands to an I/O thread (a
// round's news to its player, then the reply's writer to wake) reaches it
// as one hand-off, once the operation ends: at the next operation's pause,
// or at the end of the handler that ran it. Operations on a strand, as the
// casino's service runs them: those queued while one runs (the second and
// third here) run in one handler after it.
TEST(WorkOrder, EachOperationsHandOffsOnTheCasinosThreadGoAsOneWhenItEnds) {
  asio::io_context io;
  std::vector<std::string> ran;
  std::size_t handed_before_third = 0;
  std::vector<std::string> ran_before_third;
  on_own_thread([&] {
    asio::io_context context;
    auto strand = asio::make_strand(context);
    const auto operation = [&](const char* news, const char* reply) {
      pause_background_work();
      quic::post_batched(io.get_executor(), quic::Work([&ran, news] { ran.push_back(news); }));
      quic::post_batched(io.get_executor(), quic::Work([&ran, reply] { ran.push_back(reply); }));
    };
    asio::post(strand, [&] {
      operation("first's news", "first's reply");
      asio::post(strand, [&] { operation("second's news", "second's reply"); });
      asio::post(strand, [&] {
        pause_background_work();
        // The I/O context, read here on this thread as no one else runs it.
        handed_before_third = io.poll();
        ran_before_third = ran;
        operation("third's news", "third's reply");
      });
    });
    run_background_work(context);  // until it runs out of work
  });
  EXPECT_EQ(handed_before_third, 2u) << "the first's and the second's, each as one, before the third ran";
  EXPECT_EQ(ran_before_third,
            (std::vector<std::string>{"first's news", "first's reply", "second's news", "second's reply"}));
  io.restart();
  EXPECT_EQ(io.poll(), 1u);
  EXPECT_EQ(ran.size(), 6u);
  EXPECT_EQ(ran.back(), "third's reply") << "the third's, as one, at the end of the handler that ran it";
}

// Clocks a casino's steps may be measured on: one that never moves, one of
// Windows' scheduler ticks, and one of ticks that lands one more across
// each wait for work the thread makes: a clock of ticks charges a whole one
// to whatever thread runs as it lands, a thread on its way into or out of
// a wait too. That one is the worst a clock of ticks can do, every time.
constexpr std::chrono::nanoseconds kTick = 15600us;
std::chrono::nanoseconds frozen_clock() { return {}; }
std::chrono::nanoseconds ticking_clock() { return platform::step_clock() / kTick * kTick; }
thread_local std::int64_t waits_for_work = 0;
std::chrono::nanoseconds tick_across_each_wait_clock() { return ticking_clock() + waits_for_work * kTick; }

// Whatever clock the casino's steps are measured on, its allowance is
// earned by its work only: never by the time it stood aside, nor by a tick
// that counts work counted already, nor by a wait for work, short or longer
// than a tick. Beside member-facing work that never ends, standing aside
// takes at most a quarter of its time (work, turns and standing aside),
// plus kLongestAside and what the last wait ran over.
TEST(WorkOrder, OnACoarseClockStandingAsideStillTakesAtMostAQuarter) {
  using Steady = std::chrono::steady_clock;
  struct Case {
    const char* name;
    std::chrono::nanoseconds (*clock)();
    std::chrono::milliseconds wait_for_work;  // zero: none
    int pieces;                               // of work between two waits for work
    std::chrono::milliseconds stretch;        // of the casino's time, at least
  };
  for (const Case c : {
           Case{"a frozen clock", &frozen_clock, 0ms, 10, 300ms},
           Case{"ticks", &ticking_clock, 0ms, 10, 300ms},
           Case{"a frozen clock, short waits for work", &frozen_clock, 1ms, 3, 300ms},
           Case{"ticks, short waits for work", &ticking_clock, 1ms, 3, 300ms},
           // Waits longer than a tick, which the steady time since a
           // wait began cannot tell from work; more work between two of
           // them, so that the stretch takes fewer.
           Case{"ticks, waits for work longer than a tick", &ticking_clock, 20ms, 30, 100ms},
           Case{"a tick across each wait for work", &tick_across_each_wait_clock, 20ms, 30, 100ms},
       }) {
    SCOPED_TRACE(c.name);
    const MemberFacing forever;
    BackgroundAccount account;
    Steady::duration casino_time{};
    on_own_thread([&] {
      waits_for_work = 0;
      ASSERT_TRUE(begin_background_work(c.clock));
      volatile std::uint64_t x = 1;
      // Until it has stood aside a few times, too: on a busy machine a
      // turn or a wait that ran long can take much of a stretch.
      const auto enough = [&] {
        return casino_time >= c.stretch && (background_account().asides >= 3 || casino_time >= 20 * c.stretch);
      };
      while (!enough()) {
        const auto start = Steady::now();
        // Pieces of work between pauses, measured on the steady clock.
        for (int i = 0; i < c.pieces; ++i) {
          const auto until = Steady::now() + kStep / 10;
          while (Steady::now() < until) x = x * 3 + 1;
          pause_background_work();
        }
        casino_time += Steady::now() - start;
        if (c.wait_for_work > 0ms) {
          idle_background_work();
          std::this_thread::sleep_for(c.wait_for_work);
          ++waits_for_work;
        }
      }
      account = background_account();
      end_background_work();
    });
    EXPECT_GE(account.asides, 3u);
    const auto working = casino_time - account.waited;
    EXPECT_LE(account.waited - account.longest, kLongestAside + working / kAsidePerWork)
        << "stood aside " << std::chrono::duration<double, std::milli>(account.waited).count() << " ms of "
        << std::chrono::duration<double, std::milli>(casino_time).count() << " ms";
  }
}

}  // namespace
}  // namespace qev::hub
