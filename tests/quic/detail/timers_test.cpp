#include "quic/detail/timers.hpp"

#include "quic/detail/common.hpp"
#include "quic/detail/timer_target.hpp"
#include "support/time_scale.hpp"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace qev::quic::detail {
namespace {

using namespace std::chrono_literals;

ngtcp2_tstamp in_ms(std::uint64_t ms) { return now_ts() + ms * NGTCP2_MILLISECONDS; }

// Records the wake-ups it takes; like a connection it takes only the one it
// asked for last.
struct Probe final : TimerTarget {
  int id = 0;
  std::vector<int>* order = nullptr;
  std::atomic<std::uint64_t> current{0};
  std::atomic<int> taken{0};
  std::vector<std::uint64_t> tokens;  // taken, on the firing thread

  void timer_due(std::uint64_t token) override {
    if (token != current.load()) return;
    ++taken;
    tokens.push_back(token);
    if (order) order->push_back(id);
  }
};

class TimersTest : public ::testing::Test {
 protected:
  asio::io_context ctx;
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(ctx);
  std::shared_ptr<Timers> timers = std::make_shared<Timers>(ctx);

  struct Armed {
    std::shared_ptr<Probe> probe;
    std::uint32_t slot;
  };
  Armed enrol(int id, std::vector<int>* order = nullptr) {
    auto p = std::make_shared<Probe>();
    p->id = id;
    p->order = order;
    return {p, timers->enrol(p)};
  }
  void wake(const Armed& a, ngtcp2_tstamp at) {
    const std::uint64_t token = a.probe->current.load() + 1;
    a.probe->current = token;
    timers->wake(a.slot, token, at);
  }
  // Runs the context until `done` holds, or gives up after a long while.
  bool run_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + test::patience();
    while (!done() && std::chrono::steady_clock::now() < until) ctx.run_one_for(10ms);
    return done();
  }
};

TEST_F(TimersTest, ManyRequestsKeepOneEntryPerTargetAndFireInOrderOfTheirLastMoment) {
  std::vector<int> order;
  std::vector<Armed> armed;
  for (int i = 0; i < 6; ++i) armed.push_back(enrol(i, &order));
  // Each target asks many times, earlier and later; its last moment puts it
  // in the order 3 1 5 0 4 2, 10 ms apart.
  const int last_place[] = {3, 1, 5, 0, 4, 2};
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    for (auto& a : armed) wake(a, in_ms(20 + rng() % 200));
  }
  const ngtcp2_tstamp base = in_ms(20);
  for (int i = 0; i < 6; ++i) wake(armed[i], base + last_place[i] * 10 * NGTCP2_MILLISECONDS);
  EXPECT_EQ(timers->size(), 6u);

  ASSERT_TRUE(run_until([&] { return order.size() == 6; }));
  EXPECT_EQ(order, (std::vector<int>{3, 1, 5, 0, 4, 2}));
  EXPECT_EQ(timers->size(), 0u);
  ctx.run_for(30ms);  // the earlier requests are gone, not fired late
  for (auto& a : armed) EXPECT_EQ(a.probe->taken, 1) << a.probe->id;
}

// Against a model: after any mix of requests, moves, cancels and releases,
// one firing takes exactly the wake-ups left, earliest first.
TEST_F(TimersTest, AnyMixOfRequestsFiresWhatIsLeftEarliestFirst) {
  std::vector<int> order;
  constexpr int kTargets = 256;
  std::vector<Armed> armed;
  std::vector<ngtcp2_tstamp> model(kTargets, 0);  // 0: nothing asked
  for (int i = 0; i < kTargets; ++i) armed.push_back(enrol(i, &order));
  std::mt19937 rng(11);
  // Distinct moments, all past, in random order.
  const ngtcp2_tstamp past = now_ts() - 10 * NGTCP2_SECONDS;
  std::vector<ngtcp2_tstamp> moments(8000);
  for (std::size_t i = 0; i < moments.size(); ++i) moments[i] = past + i * 1000;
  std::shuffle(moments.begin(), moments.end(), rng);
  for (int i = 0; i < kTargets; ++i) {  // a full heap first
    wake(armed[i], moments.back());
    model[i] = moments.back();
    moments.pop_back();
  }
  for (ngtcp2_tstamp at : moments) {
    const int i = static_cast<int>(rng() % kTargets);
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2: timers->cancel(armed[i].slot); model[i] = 0; break;
      case 3:
        timers->release(armed[i].slot);
        armed[i] = enrol(i, &order);
        model[i] = 0;
        break;
      default: wake(armed[i], at); model[i] = at; break;
    }
  }
  std::vector<int> expected;
  for (int i = 0; i < kTargets; ++i) {
    if (model[i]) expected.push_back(i);
  }
  std::sort(expected.begin(), expected.end(), [&](int a, int b) { return model[a] < model[b]; });
  EXPECT_EQ(timers->size(), expected.size());
  ASSERT_TRUE(run_until([&] { return order.size() >= expected.size(); }));
  EXPECT_EQ(order, expected);
}

TEST_F(TimersTest, AMomentMovedEarlierFiresThenAndOneMovedLaterWaits) {
  std::vector<int> order;
  Armed sooner = enrol(1, &order);
  Armed later = enrol(2, &order);
  wake(sooner, in_ms(10'000));
  wake(later, in_ms(15));
  wake(sooner, in_ms(20));    // earlier than asked: must fire now
  wake(later, in_ms(10'000));  // later: the timer fires early, finds it not due
  ASSERT_TRUE(run_until([&] { return !order.empty(); }));
  ctx.run_for(50ms);
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(timers->size(), 1u);
  // Asked again for now, it fires.
  wake(later, now_ts());
  ASSERT_TRUE(run_until([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(TimersTest, AWakeUpForgottenOrReleasedWhileDueNeverFiresAndTheOthersKeepTheirOrder) {
  std::vector<int> order;
  std::vector<Armed> armed;
  for (int i = 0; i < 8; ++i) armed.push_back(enrol(i, &order));
  const ngtcp2_tstamp at = now_ts();
  for (int i = 0; i < 8; ++i) wake(armed[i], at - (8 - i));  // all due, in order of id
  // Out of the middle, the top and the bottom of the heap.
  timers->cancel(armed[3].slot);
  timers->release(armed[0].slot);
  timers->cancel(armed[7].slot);
  timers->cancel(armed[7].slot);  // nothing left to forget
  EXPECT_EQ(timers->size(), 5u);

  // A released number goes to the next target, which fires with its own
  // request and not the released one's.
  Armed reused = enrol(100, &order);
  EXPECT_EQ(reused.slot, armed[0].slot);
  wake(reused, at - 100);
  ASSERT_TRUE(run_until([&] { return order.size() == 6; }));
  ctx.run_for(20ms);
  EXPECT_EQ(order, (std::vector<int>{100, 1, 2, 4, 5, 6}));
  EXPECT_EQ(armed[0].probe->taken, 0);

  // A cancelled slot can ask again.
  wake(armed[3], now_ts());
  ASSERT_TRUE(run_until([&] { return armed[3].probe->taken == 1; }));
}

TEST_F(TimersTest, ATargetGoneBeforeItsMomentIsSkippedAndOneEndingInItsFiringReleasesItsSlot) {
  std::vector<int> order;
  Armed gone = enrol(1, &order);
  Armed stays = enrol(2, &order);
  wake(gone, now_ts());
  wake(stays, now_ts());
  std::weak_ptr<Probe> watch = gone.probe;
  gone.probe.reset();  // never released: its slot's entry is left
  ASSERT_TRUE(watch.expired());

  // A target whose last owner is its own firing: it lets go of itself and,
  // as a connection does, gives its slot back as it is destroyed, while the
  // timers are still firing.
  struct SelfReleasing final : TimerTarget {
    std::shared_ptr<Timers> timers;
    std::shared_ptr<SelfReleasing> self;
    std::uint32_t slot = 0;
    bool* destroyed = nullptr;
    void timer_due(std::uint64_t) override { self.reset(); }
    ~SelfReleasing() {
      timers->release(slot);
      *destroyed = true;
    }
  };
  bool destroyed = false;
  auto s = std::make_shared<SelfReleasing>();
  s->timers = timers;
  s->destroyed = &destroyed;
  s->self = s;
  s->slot = timers->enrol(s);
  timers->wake(s->slot, 1, now_ts());
  s.reset();

  ASSERT_TRUE(run_until([&] { return destroyed && order.size() == 1; }));
  EXPECT_EQ(order, (std::vector<int>{2}));
  EXPECT_EQ(timers->size(), 0u);
}

// Several threads ask, move, forget and release while the worker fires; each
// target's last request fires exactly once.
TEST_F(TimersTest, RequestsFromManyThreadsWhileFiringEachEndInTheirLastWakeUp) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 40;
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) ctx.run_one_for(5ms);
  });
  std::vector<std::vector<Armed>> sets(kThreads);
  std::vector<std::thread> askers;
  for (int t = 0; t < kThreads; ++t) {
    askers.emplace_back([&, t] {
      std::mt19937 rng(t + 1);
      auto& mine = sets[t];
      for (int i = 0; i < kPerThread; ++i) mine.push_back(enrol(t * 1000 + i));
      for (int round = 0; round < 200; ++round) {
        Armed& a = mine[rng() % mine.size()];
        switch (rng() % 8) {
          case 0: timers->cancel(a.slot); a.probe->current += 1; break;
          case 1: {  // a target ends and a new one takes its place
            timers->release(a.slot);
            a.probe->current += 1;
            a = enrol(a.probe->id);
            break;
          }
          default: wake(a, in_ms(rng() % 4)); break;
        }
      }
      for (auto& a : mine) wake(a, in_ms(20 + rng() % 20));
    });
  }
  for (auto& t : askers) t.join();
  std::vector<Armed> all;
  for (auto& s : sets) all.insert(all.end(), s.begin(), s.end());
  const bool fired = [&] {
    const auto until = std::chrono::steady_clock::now() + test::patience();
    while (std::chrono::steady_clock::now() < until) {
      if (std::all_of(all.begin(), all.end(), [](const Armed& a) { return a.probe->taken > 0; })) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }();
  // Nothing more comes for a request fired already.
  std::this_thread::sleep_for(30ms);
  stop = true;
  worker.join();
  EXPECT_TRUE(fired);
  EXPECT_EQ(timers->size(), 0u);
  for (auto& a : all) {
    // Earlier requests may have fired before the target asked again; the
    // last one fires once, and last.
    const std::uint64_t last = a.probe->current.load();
    ASSERT_FALSE(a.probe->tokens.empty()) << a.probe->id;
    EXPECT_EQ(a.probe->tokens.back(), last) << a.probe->id;
    EXPECT_EQ(std::count(a.probe->tokens.begin(), a.probe->tokens.end(), last), 1) << a.probe->id;
  }
}

}  // namespace
}  // namespace qev::quic::detail
