// The end of a server started in this process, held at one step at a time by
// something that still runs there: the end must wait for it, not go past it.
// A casino operation still running keeps the casino, and so the hub, until
// it has ended and the books it wrote behind are stored; a last holder of
// the hub keeps the database open, and so the data folder locked, until it
// lets the hub go. Each test holds its step for a while and watches the end
// meanwhile; every wait is bounded.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "casino/service.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "platform/data_lock.hpp"
#include "server/app/run.hpp"
#include "server/app/runtime.hpp"
#include "server/hub/hub.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

namespace qev::server {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// How long a step is held while the test watches the end: far longer than
// the end takes to get past a step it does not wait for.
constexpr auto kHeld = 300ms;
// Beyond the end's own bounds (kIdleWait, then kTaskWait twice).
constexpr auto kStopBound = 30s;
// Longer than any step takes to signal on a busy machine.
constexpr auto kSignalBound = 10s;

class RunStopOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = app::Runtime::build(2);
    ASSERT_TRUE(built);
    runtime_ = std::move(*built);
    out_ = std::tmpfile();
    ASSERT_TRUE(out_);
    auto starting = [this]() -> asio::awaitable<Status> {
      RunOptions options{data_, {asio::ip::make_address("127.0.0.1"), 0}, std::nullopt, std::nullopt, std::nullopt};
      auto started = co_await start(*runtime_, options, out_);
      if (!started) co_return fail(std::move(started).error());
      server_ = std::move(*started);
      co_return Status{};
    };
    const Status started = runtime_->block_on(starting());
    ASSERT_TRUE(started) << started.error().chain();
  }
  void TearDown() override {
    server_.reset();
    runtime_.reset();
    if (out_) std::fclose(out_);
  }

  // Starts the end on the runtime's first I/O thread, as the signal does;
  // the future is ready once it has returned.
  std::future<void> stop_in_background() {
    auto done = std::make_shared<std::promise<void>>();
    auto stopped = done->get_future();
    asio::co_spawn(runtime_->executor(), stopping(*server_), [done](std::exception_ptr) { done->set_value(); });
    return stopped;
  }
  // A function, not a lambda: the frame keeps its parameter, where a
  // lambda's captures go with the lambda.
  static asio::awaitable<void> stopping(Running& server) {
    auto stop = server.stop();
    co_await std::move(stop);
  }
  // Waits for the end. One that never returns ends the program, which is a
  // failure, rather than hangs it: the server cannot be dropped under it.
  static void finish(std::future<void>& stopped) {
    if (stopped.wait_for(kStopBound) != std::future_status::ready) {
      ADD_FAILURE() << "the end never returned";
      std::abort();
    }
  }

  test::TempDir dir_{"qev-stop"};
  const std::filesystem::path data_ = dir_.path() / "data";
  std::unique_ptr<app::Runtime> runtime_;
  std::unique_ptr<Running> server_;
  std::FILE* out_ = nullptr;
};

// A round's last step still runs on the casino's thread when the end comes.
// The end waits for it: it neither returns nor lets the hub, and the casino
// with it, go meanwhile; then the books it wrote behind are stored before
// the database closes.
TEST_F(RunStopOrderTest, TheEndWaitsForARunningCasinoOperationAndStoresTheBooksItWrote) {
  const std::weak_ptr<hub::Hub> hub = server_->hub();
  const std::string stats = R"({"rounds":1,"wagered":100,"paid":0})";
  test::Signal running, go, ended;
  std::atomic<bool> gone_meanwhile{false};
  hub::casino(*hub.lock())->post([&, hub](casino::Casino& c) {
    running.set();
    EXPECT_TRUE(go.wait(kSignalBound));
    // A casino that went meanwhile is not touched: the test reports it.
    if (hub.expired()) {
      gone_meanwhile = true;
    } else {
      c.state.meta.behind("casino_all:dice", stats);
    }
    ended.set();
  });
  ASSERT_TRUE(running.wait(kSignalBound));

  auto stopped = stop_in_background();
  const auto held_from = Steady::now();
  const bool returned = stopped.wait_for(kHeld) == std::future_status::ready;
  EXPECT_FALSE(returned) << "the end returned after "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - held_from).count()
                         << " ms while a casino operation still ran";
  EXPECT_FALSE(hub.expired()) << "the hub, and the casino with it, went while a casino operation still ran";
  go.set();
  finish(stopped);
  // At once, unless the end went on without it.
  EXPECT_TRUE(ended.wait(kSignalBound)) << "the casino operation never ended";

  EXPECT_FALSE(gone_meanwhile) << "the operation ran on after the hub and the casino were gone";
  EXPECT_TRUE(hub.expired());
  auto db = db::open(data_ / "qev.db");
  ASSERT_TRUE(db);
  EXPECT_EQ(db::meta_get(*db, "casino_all:dice"), stats) << "the books written behind were lost";
}

// Something still holds the hub when the end comes (a connection's media
// relay or file stream unwinding). The database it owns stays open until
// that holder lets go: until then the end does not return and the data
// folder stays locked, so that no other server opens it while this one may
// still write to it.
TEST_F(RunStopOrderTest, TheFolderStaysLockedUntilTheLastHolderOfTheHubLetsItGo) {
  std::shared_ptr<hub::Hub> holder = server_->hub().lock();
  ASSERT_TRUE(holder);
  const std::weak_ptr<hub::Hub> hub = holder;

  auto stopped = stop_in_background();
  const auto held_from = Steady::now();
  bool freed = false;
  bool returned = false;
  while (!freed && Steady::now() - held_from < kHeld) {
    // A lock taken here is let go at once.
    freed = static_cast<bool>(platform::lock_data_folder(data_));
    if (!returned) returned = stopped.wait_for(5ms) == std::future_status::ready;
  }
  const auto after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - held_from).count();
  EXPECT_FALSE(freed) << "the data folder was free " << after_ms << " ms into the end, with the database open";
  EXPECT_FALSE(returned) << "the end returned while the hub was still held";
  EXPECT_FALSE(hub.expired());

  holder.reset();
  finish(stopped);
  EXPECT_TRUE(hub.expired());
  auto lock = platform::lock_data_folder(data_);
  EXPECT_TRUE(lock) << (lock ? "" : lock.error().chain());
}

}  // namespace
}  // namespace qev::server
