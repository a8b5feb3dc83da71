#include "support/quic_fixture.hpp"

#include "proto/frame_reader.hpp"
#include "support/fake_stream.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <asio/steady_timer.hpp>

#include <atomic>
#include <mutex>

namespace qev::quic::testing {
namespace {

using namespace asio::experimental::awaitable_operators;

class StreamTest : public QuicTest {};

asio::awaitable<void> echo_stream(BiStream s) {
  std::vector<std::uint8_t> buf(256 * 1024);
  for (;;) {
    auto n = co_await s.recv.read_some(buf);
    if (!n || *n == 0) break;
    auto w = co_await s.send.write_all(std::span(buf).first(*n));
    if (!w) break;
  }
  s.send.finish();
}

TEST_F(StreamTest, ThirtyTwoMebibytesRoundTripIntact) {
  Pair p = pair();
  const std::vector<std::uint8_t> data = random_data(32 * 1024 * 1024, 7);
  // The stream only reaches the server with data, so write and echo run
  // side by side with the reading.
  auto result = rt_.run(
      [&]() -> asio::awaitable<std::optional<std::vector<std::uint8_t>>> {
        auto ex = co_await asio::this_coro::executor;
        auto s = co_await p.client.open_bi();
        if (!s) co_return std::nullopt;
        auto writer = [](SendStream& out, const std::vector<std::uint8_t>& d) -> asio::awaitable<void> {
          // Several writes of different sizes, like a real sender.
          std::size_t off = 0, step = 1000;
          while (off < d.size()) {
            const std::size_t n = std::min(step, d.size() - off);
            if (!co_await out.write_all(std::span(d).subspan(off, n))) co_return;
            off += n;
            step = step * 3 % 3000001 + 1;
          }
          out.finish();
        };
        auto echo = [](Connection server) -> asio::awaitable<void> {
          auto in = co_await server.accept_bi();
          if (in) co_await echo_stream(std::move(*in));
        };
        asio::co_spawn(ex, echo(p.server), asio::detached);
        auto write = writer(s->send, data);
        auto read = read_all(s->recv);
        auto both = std::move(write) && std::move(read);
        co_return co_await std::move(both);
      }(),
      // The one test that moves this much: alone it takes seconds, but under
      // Wine every datagram passes through the Wine server, which the other
      // programs of a suite run share: eight such transfers at once took
      // over a minute each.
      test::scaled(std::chrono::milliseconds(300'000)));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), data.size());
  EXPECT_TRUE(*result == data);
}

TEST_F(StreamTest, ExactReadsTellAnEarlyEndFromACleanOne) {
  Pair p = pair();
  rt_.run([&]() -> asio::awaitable<void> {
    auto out = co_await p.client.open_uni();
    CO_ASSERT(out);
    co_await out->write_all(bytes("abc"));
    out->finish();
    auto in = co_await p.server.accept_uni();
    CO_ASSERT(in);
    std::vector<std::uint8_t> two(2), five(5), one(1);
    auto r1 = co_await in->read_exact(two);
    EXPECT_TRUE(r1);
    EXPECT_EQ(text(two), "ab");
    auto r2 = co_await in->read_exact(five);  // only "c" is left
    CO_ASSERT(!r2);
    EXPECT_EQ(r2.error(), (Error{Errc::finished_early, 1, {}}));
    auto r3 = co_await in->read_some(one);
    CO_ASSERT(r3);
    EXPECT_EQ(*r3, 0u);  // the end, cleanly
  }());
}

// A stream's end can come in a frame of its own, with no bytes at all: a
// read that waits with nothing buffered takes it as the clean end.
TEST_F(StreamTest, AnEndThatComesAloneEndsAWaitingRead) {
  Pair p = pair();
  rt_.run([&]() -> asio::awaitable<void> {
    auto out = co_await p.client.open_uni();
    CO_ASSERT(out);
    CO_ASSERT(co_await out->write_all(bytes("abc")));
    auto in = co_await p.server.accept_uni();
    CO_ASSERT(in);
    std::vector<std::uint8_t> three(3), more(8);
    CO_ASSERT(co_await in->read_exact(three));
    // Once the read waits, the end goes alone.
    auto finish_later = [](SendStream& s) -> asio::awaitable<void> {
      asio::steady_timer pause(co_await asio::this_coro::executor, 20ms);
      co_await pause.async_wait(asio::use_awaitable);
      s.finish();
    };
    auto read = co_await (in->read_some(more) && finish_later(*out));
    CO_ASSERT(read);
    EXPECT_EQ(*read, 0u);
  }());
}

TEST_F(StreamTest, ResetAndStopReachThePeer) {
  Pair p = pair();
  rt_.run([&]() -> asio::awaitable<void> {
    // The sender gives up: the reader hears the code.
    auto out = co_await p.client.open_uni();
    CO_ASSERT(out);
    co_await out->write_all(bytes("partial"));
    out->reset(7);
    auto in = co_await p.server.accept_uni();
    CO_ASSERT(in);
    std::vector<std::uint8_t> buf(100);
    Result<std::size_t, Error> r = std::size_t{1};
    while (r && *r > 0) r = co_await in->read_some(buf);
    CO_ASSERT(!r);
    EXPECT_EQ(r.error(), (Error{Errc::stream_reset, 7, {}}));

    // The reader gives up: the sender learns it was stopped.
    auto out2 = co_await p.server.open_uni();
    CO_ASSERT(out2);
    co_await out2->write_all(bytes("unwanted"));
    auto in2 = co_await p.client.accept_uni();
    CO_ASSERT(in2);
    in2->stop(9);
    const Delivery d = co_await out2->wait_delivered(test::patience());
    EXPECT_EQ(d, Delivery::stopped);
    std::vector<std::uint8_t> more(1000);
    auto w = co_await out2->write_all(more);
    CO_ASSERT(!w);
    EXPECT_EQ(w.error().errc, Errc::stream_stopped);
  }());
}

TEST_F(StreamTest, DeliveryWaitsForTheAcknowledgementOrTimesOut) {
  // The client takes at most 1000 bytes in all until it reads.
  TransportConfig small;
  small.receive_window = 1000;
  Pair p = pair({}, small);
  rt_.run([&]() -> asio::awaitable<void> {
    const std::vector<std::uint8_t> data(5000, 'x');

    auto blocked = co_await p.server.open_uni();
    CO_ASSERT(blocked);
    co_await blocked->write_all(data);
    blocked->finish();
    // 4000 bytes cannot leave before the client reads, however long it
    // takes: a short wait shows it.
    const Delivery late = co_await blocked->wait_delivered(200ms);
    EXPECT_EQ(late, Delivery::timed_out);

    auto in = co_await p.client.accept_uni();
    CO_ASSERT(in);
    auto all = co_await read_all(*in);
    EXPECT_TRUE(all && all->size() == data.size());
    const Delivery done = co_await blocked->wait_delivered(test::patience());
    EXPECT_EQ(done, Delivery::delivered);
  }());
}

TEST_F(StreamTest, AStreamThePeerDoesNotReadHoldsUpOnlyItself) {
  TransportConfig server_side;
  server_side.send_window = 1024 * 1024;
  TransportConfig client_side;
  client_side.stream_receive_window = 256 * 1024;
  Pair p = pair(server_side, client_side);
  rt_.run([&]() -> asio::awaitable<void> {
    auto stuck = co_await p.server.open_uni();
    auto other = co_await p.server.open_uni();
    CO_ASSERT(stuck && other);
    // The client never reads `stuck`: its write can never complete...
    const std::vector<std::uint8_t> big(4 * 1024 * 1024, 1);
    auto pending = stuck->write_all(big);
    auto blocked = co_await timed(std::move(pending), 300ms);  // would wait for ever
    EXPECT_FALSE(blocked);
    // ...yet the connection's send window is still open to other streams.
    const std::vector<std::uint8_t> small(128 * 1024, 2);
    auto write = other->write_all(small);
    auto done = co_await timed(std::move(write), test::patience());
    CO_ASSERT(done);
    EXPECT_TRUE(*done);
  }());
}

TEST_F(StreamTest, HigherPriorityGoesFirstWhenTheWindowIsTheBottleneck) {
  // The client's connection window (64 KiB) holds the server back; the
  // streams' data waits in the server's send buffer.
  TransportConfig narrow;
  narrow.receive_window = 64 * 1024;
  Pair p = pair({}, narrow);
  const std::vector<std::uint8_t> data = random_data(1024 * 1024, 3);
  rt_.run([&]() -> asio::awaitable<void> {
    auto filler = co_await p.server.open_uni();
    auto low = co_await p.server.open_uni();
    auto high = co_await p.server.open_uni();
    CO_ASSERT(filler && low && high);
    // The filler goes before anything and takes the whole window, so both
    // streams wait with all their data queued, the low one first.
    filler->set_priority(20);
    high->set_priority(10);
    co_await filler->write_all(std::span(data).first(narrow.receive_window));
    filler->finish();
    co_await low->write_all(std::span(data).first(data.size() / 2));
    co_await high->write_all(data);
    low->finish();
    high->finish();

    // Each byte the client reads opens the window by one. Read the filler,
    // then the high stream to its end without reading the low one: that
    // ends only if every byte of room went to the high stream (any byte of
    // the low one would sit unread and close the window for good).
    std::optional<RecvStream> held;
    for (int done = 0; done < 2;) {
      auto in = co_await p.client.accept_uni();
      CO_ASSERT(in);
      if (in->id() == low->id()) {
        held = std::move(*in);  // kept unread, so whatever it got stays in the window
        continue;
      }
      auto all = co_await timed(read_all(*in), test::patience());
      CO_ASSERT(all && *all);
      EXPECT_EQ((*all)->size(), in->id() == high->id() ? data.size() : narrow.receive_window);
      ++done;
    }
    // Only now does the low stream get its turn.
    if (!held) {
      auto in = co_await p.client.accept_uni();
      CO_ASSERT(in);
      held = std::move(*in);
    }
    auto rest = co_await read_all(*held);
    EXPECT_TRUE(rest && rest->size() == data.size() / 2);
  }());
}

TEST_F(StreamTest, APeerStreamSlotComesBackOnlyWhenTheStreamIsDone) {
  TransportConfig two;
  two.max_concurrent_uni_streams = 2;
  Pair p = pair(two);
  rt_.run([&]() -> asio::awaitable<void> {
    auto a = co_await p.client.open_uni();
    auto b = co_await p.client.open_uni();
    CO_ASSERT(a && b);
    co_await a->write_all(bytes("a"));
    a->finish();
    co_await b->write_all(bytes("b"));
    b->finish();

    auto third = p.client.open_uni();
    auto early = co_await timed(std::move(third), 200ms);
    EXPECT_FALSE(early);  // both slots are taken while the server holds the streams

    {
      auto in = co_await p.server.accept_uni();
      CO_ASSERT(in);
      auto all = co_await read_all(*in);
      EXPECT_TRUE(all);
    }  // read to the end and dropped: its slot is free
    auto fourth = p.client.open_uni();
    auto later = co_await timed(std::move(fourth), test::patience());
    CO_ASSERT(later);
    EXPECT_TRUE(*later);
  }());
}

TEST_F(StreamTest, AFrameSharedByManyStreamsArrivesWholeOnEach) {
  Pair p = pair();
  // Larger than one chunk of the send buffer, so each stream holds slices.
  const std::vector<std::uint8_t> data = random_data(300 * 1024, 11);
  const SharedBytes frame = SharedBytes::copy_of(data);
  rt_.run([&]() -> asio::awaitable<void> {
    std::vector<SendStream> outs;
    for (int i = 0; i < 3; ++i) {
      auto out = co_await p.server.open_uni();
      CO_ASSERT(out);
      auto w = co_await out->write_all(frame);
      EXPECT_TRUE(w);
      out->finish();
      outs.push_back(std::move(*out));
    }
    for (int i = 0; i < 3; ++i) {
      auto in = co_await p.client.accept_uni();
      CO_ASSERT(in);
      auto all = co_await read_all(*in);
      EXPECT_TRUE(all && *all == data);
    }
  }());
}

// The writer task's path: a write the window takes whole ends inside the
// call; one that must wait for room calls back once, later, on the
// connection's executor, and the bytes of both arrive in order.
TEST_F(StreamTest, AWriteThenEndsInTheCallOrCallsBackOnceWhenItHadToWait) {
  TransportConfig narrow;
  narrow.send_window = 64 * 1024;
  Pair p = pair(narrow);
  const std::vector<std::uint8_t> data = random_data(1024 + 1024 * 1024, 13);
  const SharedBytes first = SharedBytes::copy_of(std::span(data).first(1024));
  std::vector<SharedBytes> rest;
  for (std::size_t off = 1024; off < data.size(); off += 256 * 1024)
    rest.push_back(SharedBytes::copy_of(std::span(data).subspan(off, 256 * 1024)));
  // Written on the connection's executor, read here once the bytes are in.
  std::optional<Result<void, Error>> small, big;
  std::atomic<int> calls{0};
  std::atomic<bool> called_in_the_call{false}, later_ok{false};
  // Whether the big write's call is still on the stack; here, not in the
  // posted function, since its callback runs after that has returned.
  std::atomic<bool> in_call{false};
  rt_.run([&]() -> asio::awaitable<void> {
    auto out = co_await p.server.open_uni();
    CO_ASSERT(out);
    asio::post(out->executor(), [&] {
      std::vector<SharedBytes> pieces{first};
      small = out->write_then(pieces, [&](Result<void, Error>) { called_in_the_call = true; });
      pieces = rest;
      in_call = true;
      big = out->write_then(pieces, [&](Result<void, Error> r) {
        if (in_call) called_in_the_call = true;
        later_ok = bool(r);
        ++calls;
      });
      in_call = false;
    });
    auto in = co_await p.client.accept_uni();
    CO_ASSERT(in);
    std::vector<std::uint8_t> got(data.size());
    auto n = co_await in->read_exact(got);
    CO_ASSERT(n);
    EXPECT_TRUE(got == data);
    asio::steady_timer pause(co_await asio::this_coro::executor);
    const auto until = std::chrono::steady_clock::now() + test::patience();
    while (calls == 0 && std::chrono::steady_clock::now() < until) {
      pause.expires_after(10ms);
      co_await pause.async_wait(asio::use_awaitable);
    }
    out->finish();
  }());
  ASSERT_TRUE(small.has_value()) << "the window took the small write whole";
  EXPECT_TRUE(bool(*small));
  EXPECT_FALSE(big.has_value()) << "a mebibyte does not fit a 64 KiB window";
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(later_ok);
  EXPECT_FALSE(called_in_the_call);
}

TEST_F(StreamTest, AReceiveStreamIsAFrameSourceThatKeepsTheStreamsErrors) {
  static_assert(framing::ByteSource<RecvStream>);
  static_assert(std::is_same_v<framing::source_error_t<RecvStream>, Error>);
  Pair p = pair();
  rt_.run([&]() -> asio::awaitable<void> {
    auto out = co_await p.client.open_uni();
    CO_ASSERT(out);
    co_await out->write_all(bytes(::qev::testing::frame_of("first") + ::qev::testing::frame_of("")));
    auto in = co_await p.server.accept_uni();
    CO_ASSERT(in);
    auto first = co_await framing::read_body(*in);
    CO_ASSERT(first && *first);
    EXPECT_EQ(**first, "first");
    auto empty = co_await framing::read_body(*in);
    CO_ASSERT(empty && *empty);
    EXPECT_EQ(**empty, "");

    // The sender gives up inside a body: the reader hears its code.
    co_await out->write_all(bytes(::qev::testing::frame_of("cut short").substr(0, 6)));
    out->reset(7);
    auto cut = co_await framing::read_body(*in);
    CO_ASSERT(!cut);
    const auto* stream = std::get_if<framing::StreamError<Error>>(&cut.error());
    CO_ASSERT(stream && stream->cause);
    EXPECT_EQ(*stream->cause, (Error{Errc::stream_reset, 7, {}}));
    EXPECT_EQ(stream->message(), "stream reset by peer: 7");

    // A clean end between frames is the quiet end.
    auto out2 = co_await p.client.open_uni();
    CO_ASSERT(out2);
    co_await out2->write_all(bytes(::qev::testing::frame_of("last")));
    out2->finish();
    auto in2 = co_await p.server.accept_uni();
    CO_ASSERT(in2);
    auto last = co_await framing::read_body(*in2);
    CO_ASSERT(last && *last);
    auto end = co_await framing::read_body(*in2);
    CO_ASSERT(end);
    EXPECT_FALSE(*end);

    // The connection's close reason reaches a reader waiting for a frame.
    auto out3 = co_await p.client.open_uni();
    CO_ASSERT(out3);
    co_await out3->write_all(bytes(std::string(2, '\0')));  // half a length
    auto in3 = co_await p.server.accept_uni();
    CO_ASSERT(in3);
    p.client.close(4, "removed");
    auto gone = co_await framing::read_body(*in3);
    CO_ASSERT(!gone);
    const auto* closed = std::get_if<framing::StreamError<Error>>(&gone.error());
    CO_ASSERT(closed && closed->cause);
    EXPECT_EQ(*closed->cause, (Error{Errc::application_closed, 4, "removed"}));
  }());
}

}  // namespace
}  // namespace qev::quic::testing
