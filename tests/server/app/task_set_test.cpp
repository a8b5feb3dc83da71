#include "server/app/task_set.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <optional>
#include <stdexcept>

#include "server/hub/fixture.hpp"
#include "server/hub/interval.hpp"
#include "support/manual_clock.hpp"

namespace qev::server {
namespace {

using hub::testing::LogCapture;
using qev::testing::ManualClock;
using namespace std::chrono_literals;
using Deadline = std::chrono::steady_clock::time_point;

// Sleeps an hour on the clock; counts how the sleep ended.
asio::awaitable<void> sleeper(std::shared_ptr<Clock> clock, std::stop_token stop, int* woke, int* stopped) {
  auto waiting = hub::wait_until(clock, clock->now() + 1h, std::move(stop));
  if (co_await std::move(waiting)) ++*woke;
  else ++*stopped;
}

asio::awaitable<void> thrower() {
  throw std::runtime_error("boom");
  co_return;
}

class TaskSetTest : public ::testing::Test {
 protected:
  ~TaskSetTest() override { clock_->drop_pending(); }

  // Runs what is ready; neither clock moves.
  void settle() {
    io_.restart();
    while (io_.poll() > 0) {
    }
  }
  // Awaits ended(deadline) on the test's one thread; the answer lands in
  // the cell once it came.
  std::shared_ptr<std::optional<bool>> ended(Deadline deadline) {
    auto cell = std::make_shared<std::optional<bool>>();
    asio::co_spawn(
        io_,
        [](TaskSet tasks, Deadline deadline, std::shared_ptr<std::optional<bool>> cell) -> asio::awaitable<void> {
          auto waiting = tasks.ended(deadline);
          *cell = co_await std::move(waiting);
        }(tasks_, deadline, cell),
        [](std::exception_ptr) {});
    return cell;
  }

  asio::io_context io_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  TaskSet tasks_;
  int woke_ = 0, stopped_ = 0;
};

TEST_F(TaskSetTest, TheStopEndsEveryWaitAtOnceAndEndedSeesTheLastTaskGo) {
  auto none = ended(std::chrono::steady_clock::now() + 1h);
  settle();
  ASSERT_TRUE(none->has_value());
  EXPECT_TRUE(**none) << "no task: at once";

  for (int i = 0; i < 3; ++i)
    tasks_.spawn(io_.get_executor(), sleeper(clock_, tasks_.stop_token(), &woke_, &stopped_), "a sleeper");
  settle();
  EXPECT_EQ(tasks_.running(), 3u);
  auto all = ended(std::chrono::steady_clock::now() + 1h);
  settle();
  EXPECT_FALSE(all->has_value());

  tasks_.stop();  // the hour has not passed, on either clock
  settle();
  ASSERT_TRUE(all->has_value());
  EXPECT_TRUE(**all);
  EXPECT_EQ(stopped_, 3);
  EXPECT_EQ(woke_, 0);
  EXPECT_EQ(tasks_.running(), 0u);

  tasks_.spawn(io_.get_executor(), sleeper(clock_, tasks_.stop_token(), &woke_, &stopped_), "a late sleeper");
  settle();
  EXPECT_EQ(stopped_, 4) << "a wait begun after the stop ends at once";
}

TEST_F(TaskSetTest, EndedGivesUpAtItsDeadlineAndATaskThatThrowsIsLoggedAndEnds) {
  LogCapture log("qev_server=error,off");
  tasks_.spawn(io_.get_executor(), sleeper(clock_, {}, &woke_, &stopped_), "a task deaf to the stop");
  tasks_.spawn(io_.get_executor(), thrower(), "the thrower");
  settle();
  EXPECT_TRUE(log.contains("qev_server: the thrower stopped: boom"));
  EXPECT_EQ(tasks_.running(), 1u);

  tasks_.stop();
  auto done = ended(std::chrono::steady_clock::now());
  // The deadline has passed, yet a timer's expiry may reach the context by
  // a path of its own (on Windows a timer thread posts it): wait for the
  // answer rather than for what is ready now.
  for (int i = 0; i < 100 && !done->has_value(); ++i) io_.run_one_for(100ms);
  settle();
  ASSERT_TRUE(done->has_value());
  EXPECT_FALSE(**done);
  EXPECT_EQ(tasks_.running(), 1u);

  clock_->advance(1h);
  settle();
  EXPECT_EQ(woke_, 1);
  EXPECT_EQ(tasks_.running(), 0u);
}

}  // namespace
}  // namespace qev::server
