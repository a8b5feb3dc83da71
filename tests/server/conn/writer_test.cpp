#include "server/conn/writer.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include <optional>
#include <string>

#include "server/hub/outbox_reader.hpp"
#include "support/manual_clock.hpp"
#include "support/quic_fixture.hpp"

namespace qev::conn {
namespace {

using namespace quic::testing;
using namespace std::chrono_literals;
using hub::Pace;
using qev::testing::ManualClock;

class ConnWriterTest : public QuicTest {
 protected:
  // The server's half of a stream the client opened, and the client's.
  struct Streams {
    quic::SendStream server;
    quic::RecvStream client;
  };
  Streams open(Pair& p) {
    auto got = rt_.run([&]() -> asio::awaitable<std::optional<Streams>> {
      auto s = co_await p.client.open_bi();
      if (!s || !co_await s->send.write_all(bytes("?"))) co_return std::nullopt;
      auto in = co_await p.server.accept_bi();
      if (!in) co_return std::nullopt;
      co_return Streams{std::move(in->send), std::move(s->recv)};
    }());
    if (!got) throw std::runtime_error("no stream");
    return std::move(*got);
  }
};

bool send(const hub::Outbox& outbox, std::string text, Pace pace) {
  return hub::send_frame(outbox, hub::make_frame(std::move(text)), pace);
}

// The writer's end takes the presence frames still in their window along:
// nothing queued is lost, and the order is the order queued.
TEST_F(ConnWriterTest, WritesEveryFrameInOrderAndFinishesWithPresenceStillWaiting) {
  Pair p = pair();
  Streams s = open(p);
  auto [outbox, reader] = hub::Outbox::create(nullptr, std::make_shared<ManualClock>());
  Writer writer = Writer::start(p.server.executor(), std::move(reader), std::move(s.server));
  ASSERT_TRUE(send(outbox, "p1.", Pace::presence));
  ASSERT_TRUE(send(outbox, "p2.", Pace::presence));
  ASSERT_TRUE(send(outbox, "chat.", Pace::now));
  ASSERT_TRUE(send(outbox, "p3.", Pace::presence));
  outbox = hub::Outbox();  // the last sender goes: the writer finishes
  const auto got = rt_.run(read_all(s.client));
  ASSERT_TRUE(got);
  EXPECT_EQ(text(*got), "p1.p2.chat.p3.");
  EXPECT_TRUE(rt_.run(writer.wait(test::patience())));
}

// A presence frame with nothing behind it leaves once its window is over
// on the queue's clock, and not a millisecond before.
TEST_F(ConnWriterTest, APresenceFrameAloneLeavesAfterItsWindow) {
  Pair p = pair();
  Streams s = open(p);
  auto clock = std::make_shared<ManualClock>();
  auto [outbox, reader] = hub::Outbox::create(nullptr, clock);
  const auto executor = p.server.executor();
  Writer writer = Writer::start(executor, std::move(reader), std::move(s.server));
  for (const std::string text : {"first", "again"}) {
    ASSERT_TRUE(send(outbox, text, Pace::presence));
    // The writer's work runs in order on its executor: once this has run,
    // it has seen the frame and asked the clock to wake it.
    asio::post(executor, asio::use_future).get();
    ASSERT_EQ(clock->next_alarm_in(), std::optional(ManualClock::Duration(hub::kPresenceWindow)));
    clock->advance(hub::kPresenceWindow - 1ms);
    EXPECT_EQ(outbox.queued_bytes(), text.size()) << "left before its window was over";
    clock->advance(1ms);
    std::vector<std::uint8_t> read(text.size());
    const auto got = rt_.run(quic::timed(s.client.read_exact(read), test::patience()));
    ASSERT_TRUE(got && *got) << "the presence frame never left";
    EXPECT_EQ(quic::testing::text(ByteView(read)), text);
    EXPECT_EQ(outbox.queued_bytes(), 0u) << "written and counted off";
  }
  outbox = hub::Outbox();
  EXPECT_TRUE(rt_.run(writer.wait(test::patience())));
}

}  // namespace
}  // namespace qev::conn
