#include "casino/service.hpp"

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "platform/thread_priority.hpp"

// The operations handed to the service are named types at namespace scope:
// the service's coroutine frames, declared in its header, hold them.
namespace qev::casino::testing {

// Counts in plain memory, noting whether another operation was running.
struct CountInside {
  std::atomic<int>* inside;
  std::atomic<bool>* overlapped;
  std::uint64_t operator()(Casino& c) const {
    if (inside->fetch_add(1) != 0) *overlapped = true;
    std::this_thread::yield();
    const std::uint64_t n = ++c.state.last_moment_key;
    inside->fetch_sub(1);
    return n;
  }
};

constexpr std::chrono::milliseconds kStep{1};

// Uses a background step of processor time, noting the thread's turns
// before and after.
struct Step {
  std::vector<std::pair<std::uint64_t, std::uint64_t>>* turns;
  void operator()(Casino&) const {
    const std::uint64_t before = platform::background_turns();
    const auto until = platform::step_clock() + kStep;
    volatile std::uint64_t x = 1;
    while (platform::step_clock() < until) x = x * 3 + 1;
    turns->emplace_back(before, platform::background_turns());
  }
};

struct DoNothing {
  void operator()(Casino&) const {}
};

struct Throw {
  int operator()(Casino&) const { throw std::runtime_error("thrown on the casino's executor"); }
};
struct ThrowVoid {
  void operator()(Casino&) const { throw std::runtime_error("thrown on the casino's executor"); }
};

class ServiceTest : public CasinoTest {
 protected:
  std::shared_ptr<Service> make_service(asio::thread_pool& pool, std::function<void()> pause = {}) {
    auto clock_part = std::make_unique<ManualClock>();
    auto random_part = std::make_unique<qev::testing::ScriptedRandom>();
    return std::make_shared<Service>(
        pool.get_executor(),
        Parts{db, std::move(clock_part), std::move(random_part), std::make_unique<RecordingSender>(),
              std::make_shared<Staff>(false), std::move(pause)});
  }
};

TEST_F(ServiceTest, OperationsRunOneAtATimeAndWhole) {
  asio::thread_pool pool(4);
  auto service = make_service(pool);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::future<std::uint64_t>> results;
  for (int i = 0; i < 200; ++i) {
    results.push_back(asio::co_spawn(
        pool,
        [&, service]() -> asio::awaitable<std::uint64_t> {
          auto counting = service->call(CountInside{&inside, &overlapped});
          co_return co_await std::move(counting);
        },
        asio::use_future));
  }
  std::set<std::uint64_t> seen;
  for (auto& r : results) seen.insert(r.get());
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(*seen.rbegin(), 200u);
}

TEST_F(ServiceTest, TicksThatFallBehindAllRunBackToBack) {
  asio::thread_pool pool(2);
  auto service = make_service(pool);
  std::promise<void> release, started;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ticks{0};
  std::atomic<bool> first{true};
  // The first tick holds the executor; the five that fall due meanwhile run
  // after it, before the request queued behind them.
  service->post_tick([&, released](Casino&) {
    if (first.exchange(false)) {
      started.set_value();
      released.wait();
    }
    ++ticks;
  });
  started.get_future().wait();
  for (int i = 0; i < 5; ++i) service->post_tick([](Casino&) { ADD_FAILURE() << "owed ticks run the first's step"; });
  release.set_value();
  auto done = asio::co_spawn(
      pool,
      [service]() -> asio::awaitable<void> {
        auto nothing = service->call(DoNothing{});
        co_await std::move(nothing);
      },
      asio::use_future);
  done.get();
  EXPECT_EQ(ticks.load(), 6);
}

// The caller resumes on its own executor, with the operation's exception
// when it threw, whether or not the operation gives a value.
TEST_F(ServiceTest, TheCallerResumesOnItsOwnExecutorWithWhatTheOperationThrew) {
  asio::thread_pool pool(2), callers(2);
  auto service = make_service(pool);
  auto caller = asio::make_strand(callers);
  auto done = asio::co_spawn(
      caller,
      [service, caller]() -> asio::awaitable<int> {
        int caught = 0;
        try {
          auto throwing = service->call(Throw{});
          (void)co_await std::move(throwing);
        } catch (const std::runtime_error& e) {
          if (std::string_view(e.what()) == "thrown on the casino's executor") ++caught;
        }
        if (!caller.running_in_this_thread()) co_return -1;
        try {
          auto throwing = service->call(ThrowVoid{});
          co_await std::move(throwing);
        } catch (const std::runtime_error&) {
          ++caught;
        }
        if (!caller.running_in_this_thread()) co_return -1;
        co_return caught;
      },
      asio::use_future);
  EXPECT_EQ(done.get(), 2);
}

// The pause it is given runs between operations, where the casino holds
// nothing, and never inside one: whether the operation was called, posted
// or owed as a tick. On a thread made background work, that is where it
// waits for its turn.
TEST_F(ServiceTest, OnABackgroundThreadTurnsComeBetweenOperations) {
  asio::thread_pool pool(1);
  std::promise<bool> made;
  asio::post(pool, [&] { made.set_value(platform::make_background_thread({.step = kStep})); });
  ASSERT_TRUE(made.get_future().get());
  auto service = make_service(pool, [] { (void)platform::background_pause(); });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> turns;  // only the casino's thread adds
  std::promise<void> release, started;
  // Ticks owed while the first is held run back to back.
  service->post([&](Casino&) {
    started.set_value();
    release.get_future().wait();
  });
  started.get_future().wait();
  for (int i = 0; i < 3; ++i) service->post_tick(Step{&turns});
  for (int i = 0; i < 3; ++i) service->post(Step{&turns});
  release.set_value();
  auto done = asio::co_spawn(
      pool,
      [&, service]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
          auto stepping = service->call(Step{&turns});
          co_await std::move(stepping);
        }
      },
      asio::use_future);
  done.get();
  std::promise<void> ended;
  asio::post(pool, [&] {
    platform::end_background_thread();
    ended.set_value();
  });
  ended.get_future().wait();
  ASSERT_EQ(turns.size(), 9u);
  for (std::size_t i = 0; i < turns.size(); ++i) {
    EXPECT_EQ(turns[i].first, turns[i].second) << "a turn inside operation " << i;
    if (i > 0) {
      EXPECT_EQ(turns[i].first, turns[i - 1].second + 1) << "no turn before operation " << i;
    }
  }
}

}  // namespace qev::casino::testing
