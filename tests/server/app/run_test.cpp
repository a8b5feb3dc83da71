#include "server/app/run.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/system_clock.hpp"
#include "server/app/runtime.hpp"
#include "server/app/tasks.hpp"
#include "server/conn/request_pool.hpp"
#include "support/captured.hpp"

namespace qev::server {
namespace {

struct FakeRunning final : Running {
  int stops = 0;
  asio::awaitable<void> stop() override {
    ++stops;
    co_return;
  }
};

using test::read_all;

// Ctrl+C everywhere, and the system's second shutdown signal: SIGTERM on
// Linux, Ctrl+Break on Windows.
TEST(RunTest, SignalStopsTheServerInOrder) {
#ifdef _WIN32
  for (int signal : {SIGINT, SIGBREAK}) {
#else
  for (int signal : {SIGINT, SIGTERM}) {
#endif
    SCOPED_TRACE(signal);
    asio::io_context io;
    FakeRunning running;
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    std::optional<Status> result;
    asio::co_spawn(io, serve_until_signal(running, out),
                   [&](std::exception_ptr, Status s) { result = std::move(s); });
    io.poll();  // the handlers are installed before the wait begins
    EXPECT_FALSE(result);
    EXPECT_EQ(running.stops, 0);

    ASSERT_EQ(std::raise(signal), 0);
    io.run();  // returns once the task has ended
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    EXPECT_EQ(running.stops, 1);
    EXPECT_EQ(read_all(out), "Shutting down...\n");
    std::fclose(out);
  }
}

TEST(RunTest, RuntimeRunsTheTaskAndGivesItsResult) {
  auto runtime = app::Runtime::build(2);
  ASSERT_TRUE(runtime);
  auto ok = []() -> asio::awaitable<Status> { co_return Status{}; };
  EXPECT_TRUE((*runtime)->block_on(ok()));
  auto failing = []() -> asio::awaitable<Status> { co_return fail(Error("no")); };
  Status status = (*runtime)->block_on(failing());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().chain(), "no");
  auto throwing = []() -> asio::awaitable<Status> {
    throw std::runtime_error("bug");
    co_return Status{};
  };
  status = (*runtime)->block_on(throwing());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().chain(), "the server stopped unexpectedly: bug");
}

TEST(RunTest, TheRuntimeOwnsItsIoThreadsAndTheRequestPool) {
  const auto before = conn::request_pool();
  auto runtime = app::Runtime::build(3);
  ASSERT_TRUE(runtime);
  app::Runtime& rt = **runtime;
  EXPECT_EQ(rt.io_contexts().size(), 3u);
  EXPECT_EQ(&rt.context(), rt.io_contexts().front());
  EXPECT_TRUE(conn::request_pool() == rt.requests()) << "requests are answered on the runtime's pool";

  // The serial executor runs one job at a time, off the I/O threads.
  std::atomic<int> inside{0}, most{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < 8; ++i) {
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    asio::post(rt.serial(), [&, p] {
      most = std::max(most.load(), ++inside);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --inside;
      p->set_value();
    });
  }
  for (auto& f : done) f.wait();
  EXPECT_EQ(most.load(), 1);

  runtime->reset();
  EXPECT_TRUE(conn::request_pool() == before) << "uninstalled with the runtime";
  EXPECT_GE(app::usable_processors(), 1u);
}

TEST(RunTest, EndingTheRuntimeDoesNotWaitForABlockingJobThatHangs) {
  auto runtime = app::Runtime::build(2);
  ASSERT_TRUE(runtime);
  auto release = std::make_shared<std::promise<void>>();
  std::promise<void> started;
  asio::post((*runtime)->blocking(), [hold = release->get_future().share(), &started]() mutable {
    started.set_value();
    hold.wait();  // an HTTPS request that takes its time
  });
  started.get_future().wait();
  runtime->reset();  // returns although the job still runs
  release->set_value();
}

// The file sweeper's shape: a task that runs on the blocking pool and waits
// on a timer of the request pool, for longer than the runtime lives.
struct SetOnEnd {
  bool* ended;
  ~SetOnEnd() { *ended = true; }
};

asio::awaitable<void> wait_an_hour(std::shared_ptr<Clock> clock, bool* ended, std::promise<void>* started) {
  SetOnEnd on_end{ended};
  started->set_value();
  co_await wait_until(clock, clock->now() + std::chrono::hours(1));
}

// Ending the request pool hands the task's unwinding to the blocking pool,
// which must still be there to take it: ended the other way round, the task
// was never unwound (and its unwinding went to freed memory; on Windows the
// end could wait for it for ever).
TEST(RunTest, EndingTheRuntimeUnwindsATaskThatWaitsOnTheOtherPoolsTimer) {
  // No pool job runs, so the end never needs its grace; a long one keeps a
  // slow machine from leaving the runtime unended.
  auto runtime = app::Runtime::build(2, std::chrono::hours(1));
  ASSERT_TRUE(runtime);
  bool ended = false;
  std::promise<void> started;
  asio::co_spawn((*runtime)->blocking(), wait_an_hour(platform::system_clock((*runtime)->serial()), &ended, &started),
                 asio::detached);
  started.get_future().wait();
  runtime->reset();
  EXPECT_TRUE(ended) << "the waiting task's locals were destroyed with the runtime";
}

}  // namespace
}  // namespace qev::server
