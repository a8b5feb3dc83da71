#include "server/directory/mailbox.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "support/manual_clock.hpp"

namespace qev::directory {
namespace {

using Box = Mailbox<int>;
using Received = Box::Received;

// A clock whose alarm() runs `inside` on the receiver's thread, while the
// wait is being set up: how a test steps in between the wait's parts.
class SteppingClock final : public Clock {
 public:
  Instant now() const override { return clock.now(); }
  std::int64_t unix_ms() const override { return clock.unix_ms(); }
  void after(std::chrono::milliseconds delay, std::function<void()> fire) override {
    clock.after(delay, std::move(fire));
  }
  std::unique_ptr<Alarm> alarm(Instant when, std::function<void()> fire) override {
    auto alarm = clock.alarm(when, fire);
    if (inside) std::exchange(inside, nullptr)(fire);
    return alarm;
  }

  qev::testing::ManualClock clock;
  std::function<void(const std::function<void()>& fire)> inside;
};

// Runs one receive() to its end and gives what it received; none when it
// had not ended after a while.
std::optional<Received> receive_once(const std::shared_ptr<Box>& box, Clock& clock, std::optional<Instant> deadline,
                                     std::stop_token stop = {}) {
  asio::io_context io;
  std::optional<Received> got;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto wait = box->receive(clock, deadline, stop);
        got = co_await std::move(wait);
      },
      asio::detached);
  // A wait that never ends fails the test rather than hang it, and is then
  // ended, so that nothing of it outlives `io`.
  io.run_for(std::chrono::seconds(10));
  if (!got) {
    box->close();
    io.run();
    return std::nullopt;
  }
  return got;
}

// Once its waiter is stored, a wait may be completed on another thread and
// its receiver go on and end, taking the clock and the stop token it was
// given: the wait touches neither after that. Its alarm is set while no
// sender can reach it yet, and an end that comes meanwhile ends it as soon
// as it is stored.
TEST(MailboxTest, AWaitIsSetUpWholeBeforeASenderCanEndIt) {
  SteppingClock clock;
  auto box = std::make_shared<Box>();
  bool reached_a_waiter = false;
  clock.inside = [&](const std::function<void()>&) {
    ASSERT_TRUE(box->send(7));
    // Taken back at once when no waiter was there to take it.
    const auto queued = box->try_receive();
    reached_a_waiter = !queued;
    if (queued) {
      ASSERT_TRUE(box->send(*queued));
    }
  };
  const auto got = receive_once(box, clock, clock.now() + std::chrono::seconds(5));
  EXPECT_FALSE(reached_a_waiter) << "a sender reached the waiter before its alarm was set";
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, Box::Status::item);
  EXPECT_EQ(got->item, 7);
}

// The ends that come while the wait is set up: each ends it once, as what
// it is.
TEST(MailboxTest, AnEndThatComesWhileTheWaitIsSetUpEndsItOnceStored) {
  struct Case {
    const char* name;
    std::function<void(Box&, std::stop_source&, const std::function<void()>& fire)> inside;
    Box::Status status;
  };
  const Case cases[] = {
      {"its deadline", [](Box&, std::stop_source&, const auto& fire) { fire(); }, Box::Status::timed_out},
      {"its stop", [](Box&, std::stop_source& stop, const auto&) { stop.request_stop(); }, Box::Status::closed},
      {"the mailbox's close", [](Box& box, std::stop_source&, const auto&) { box.close(); }, Box::Status::closed},
      {"its deadline, then an item",
       [](Box& box, std::stop_source&, const auto& fire) {
         fire();
         ASSERT_TRUE(box.send(1));
       },
       Box::Status::timed_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingClock clock;
    auto box = std::make_shared<Box>();
    std::stop_source stop;
    clock.inside = [&](const std::function<void()>& fire) { c.inside(*box, stop, fire); };
    const auto got = receive_once(box, clock, clock.now() + std::chrono::seconds(5), stop.get_token());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, c.status);
  }
}

// A stale end never ends a later wait.
TEST(MailboxTest, AnEndOfAnEarlierWaitLeavesTheNextAlone) {
  SteppingClock clock;
  auto box = std::make_shared<Box>();
  std::function<void()> first_fire;
  clock.inside = [&](const std::function<void()>& fire) {
    first_fire = fire;
    ASSERT_TRUE(box->send(1));
  };
  auto got = receive_once(box, clock, clock.now() + std::chrono::seconds(5));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->item, 1);
  first_fire();  // the first wait's deadline, after it ended
  clock.inside = [&](const std::function<void()>&) { ASSERT_TRUE(box->send(2)); };
  got = receive_once(box, clock, clock.now() + std::chrono::seconds(5));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, Box::Status::item);
  EXPECT_EQ(got->item, 2);
}

}  // namespace
}  // namespace qev::directory
