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

#include "casino/service.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "platform/data_lock.hpp"
#include "platform/system_clock.hpp"
#include "platform/thread_priority.hpp"
#include "server/app/runtime.hpp"
#include "server/app/tasks.hpp"
#include "server/conn/request_pool.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/interval.hpp"
#include "server/hub/work_order.hpp"
#include "support/captured.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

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

// The I/O threads run in the rule's short slice, so that a datagram that
// wakes one takes a processor from the casino at once; the casino's thread
// keeps the system's slice and runs paced, and the pools that answer
// requests and blocking work keep the system's slice too.
TEST(RunTest, TheIoThreadsRunInShortSlicesAndTheCasinosThreadIsPaced) {
  auto runtime = app::Runtime::build(2);
  ASSERT_TRUE(runtime);
  app::Runtime& rt = **runtime;
  struct Seen {
    std::chrono::nanoseconds slice;
    bool paced;
  };
  const auto seen_on = [](asio::any_io_executor ex) {
    auto seen = std::make_shared<std::promise<Seen>>();
    auto f = seen->get_future();
    asio::post(ex, [seen] { seen->set_value({platform::thread_slice(), platform::is_background_thread()}); });
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "a runtime thread did not run a job within 10 s";
      return Seen{};
    }
    return f.get();
  };
  const std::chrono::nanoseconds system_slice = std::async(std::launch::async, platform::thread_slice).get();
  const Seen casino = seen_on(rt.casino());
  EXPECT_TRUE(casino.paced);
  EXPECT_EQ(casino.slice, system_slice) << "the casino's thread keeps the system's slice";
  for (asio::io_context* io : rt.io_contexts()) EXPECT_FALSE(seen_on(io->get_executor()).paced);

  const bool slices = std::async(std::launch::async, [] {
                        return platform::set_thread_slice(hub::kMemberFacingSlice) &&
                               platform::thread_slice() == hub::kMemberFacingSlice;
                      }).get();
  if (!slices) GTEST_SKIP() << "this system gives no thread a slice of its own";
  for (asio::io_context* io : rt.io_contexts()) EXPECT_EQ(seen_on(io->get_executor()).slice, hub::kMemberFacingSlice);
  // Whichever of the request pool's threads takes a job.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(seen_on(rt.requests()).slice, system_slice) << "a request thread";
  EXPECT_EQ(seen_on(rt.blocking()).slice, system_slice) << "the blocking pool keeps the system's slice";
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
  co_await hub::wait_until(clock, clock->now() + std::chrono::hours(1));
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

// A server started and ended in this process, with a member's connection
// and a round's statistics that the casino writes behind. Once its end has
// returned, with the runtime still up: the connection was told the server
// is shutting down, the statistics are in the database, the hub is gone
// (with the database it owned and the casino and clock that hold the
// runtime's executors) and the data folder is free. Nothing of the server
// is left for the runtime's end to release.
TEST(RunTest, TheEndStoresClosesAndFreesEverythingBeforeItReturns) {
  test::TempDir dir("qev-run");
  const std::filesystem::path data = dir.path() / "data";
  auto runtime = app::Runtime::build(2);
  ASSERT_TRUE(runtime);
  app::Runtime& rt = **runtime;
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(out);

  std::unique_ptr<Running> server;
  auto starting = [&]() -> asio::awaitable<Status> {
    RunOptions options{data, {asio::ip::make_address("127.0.0.1"), 0}, std::nullopt, std::nullopt, std::nullopt};
    auto started = co_await start(rt, options, out);
    if (!started) co_return fail(std::move(started).error());
    server = std::move(*started);
    co_return Status{};
  };
  const Status started = rt.block_on(starting());
  ASSERT_TRUE(started) << started.error().chain();
  const std::weak_ptr<hub::Hub> hub = server->hub();
  ASSERT_FALSE(hub.expired());
  const std::weak_ptr<Clock> clock = hub.lock()->clock;

  test::Runtime client_rt;
  auto client = test::connect(client_rt.context(), {asio::ip::make_address("127.0.0.1"), test::banner_port(test::read_all(out))});
  ASSERT_TRUE(client);
  ASSERT_TRUE(client_rt.run(client->connection.handshake()));

  // Queued on the casino, as a round's last step is: the end stores the
  // books after every operation queued there.
  const std::string stats = R"({"rounds":1,"wagered":100,"paid":0})";
  hub::casino(*hub.lock())->post([stats](casino::Casino& c) { c.state.meta.behind("casino_all:dice", stats); });

  auto stopping = [&]() -> asio::awaitable<Status> {
    auto stop = server->stop();
    co_await std::move(stop);
    co_return Status{};
  };
  ASSERT_TRUE(rt.block_on(stopping()));
  EXPECT_TRUE(hub.expired());
  EXPECT_TRUE(clock.expired()) << "its timers run on the runtime's request pool";
  const quic::Error closed = client_rt.run(client->connection.closed());
  EXPECT_EQ(closed.errc, quic::Errc::application_closed) << closed.text();
  EXPECT_EQ(closed.code, 0u);
  EXPECT_EQ(closed.reason, "server shutting down");
  {
    auto lock = platform::lock_data_folder(data);
    EXPECT_TRUE(lock) << (lock ? "" : lock.error().chain());
    auto db = db::open(data / "qev.db");
    ASSERT_TRUE(db);
    EXPECT_EQ(db::meta_get(*db, "casino_all:dice"), stats);
  }

  server.reset();
  runtime->reset();
  std::fclose(out);
}

}  // namespace
}  // namespace qev::server
