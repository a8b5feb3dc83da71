#include "support/quic_fixture.hpp"

namespace qev::quic::testing {
namespace {

class DatagramTest : public QuicTest {};

TEST_F(DatagramTest, DatagramsTravelBothWays) {
  Pair p = pair();
  rt_.run([&]() -> asio::awaitable<void> {
    EXPECT_GT(p.client.max_datagram_size(), 1000u);
    EXPECT_TRUE(p.client.send_datagram(bytes("ping")));
    auto got = co_await p.server.read_datagram();
    CO_ASSERT(got);
    EXPECT_EQ(text(*got), "ping");

    const SharedBytes shared(Bytes(300, 0xA1));
    EXPECT_TRUE(p.server.send_datagram(shared));
    auto back = co_await p.client.read_datagram();
    CO_ASSERT(back);
    EXPECT_EQ(SharedBytes(std::move(*back)), shared);

    // The capacity grows while path-MTU discovery runs alongside, so one byte
    // over what it is now may fit a moment later (the test of the path's
    // growth tries the exact edge once probing is done); no QUIC packet can
    // carry this.
    const std::vector<std::uint8_t> huge(65'536);
    EXPECT_FALSE(p.client.send_datagram(huge));
  }());
}

TEST_F(DatagramTest, AFullDatagramQueueDropsTheOldest) {
  TransportConfig tiny;
  tiny.datagram_send_buffer = 4000;
  start_server();
  Connection client = connect({"vorne/1"}, CertificateCheck::insecure_accept_any(), tiny);
  // Queued before the handshake, so nothing leaves until all ten are in.
  for (int i = 0; i < 10; ++i) {
    std::vector<std::uint8_t> d(1000, static_cast<std::uint8_t>(i));
    EXPECT_TRUE(client.send_datagram(d));
  }
  rt_.run([&]() -> asio::awaitable<void> {
    Connection server = co_await accept_one();
    EXPECT_TRUE(co_await server.handshake());
    for (int want = 6; want < 10; ++want) {
      auto d = co_await server.read_datagram();
      CO_ASSERT(d && d->size() == 1000);
      EXPECT_EQ((*d)[0], want);
    }
    auto more = server.read_datagram();
    auto none = co_await timed(std::move(more), 200ms);
    EXPECT_FALSE(none);
  }());
}

TEST_F(DatagramTest, AFullDatagramReceiveQueueDropsTheOldest) {
  TransportConfig small;
  small.datagram_receive_buffer = 3000;
  Pair p = pair(small);
  rt_.run([&]() -> asio::awaitable<void> {
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(p.client.send_datagram(Bytes(1000, static_cast<std::uint8_t>(i))));
    // Queued after the datagrams, so it leaves after them: once it is in,
    // every datagram is too, and nobody has read one yet.
    auto marker = co_await p.client.open_uni();
    CO_ASSERT(marker);
    co_await marker->write_all(bytes("sent"));
    marker->finish();
    auto in = co_await p.server.accept_uni();
    CO_ASSERT(in);
    auto all = co_await read_all(*in);
    CO_ASSERT(all && text(*all) == "sent");

    for (int want = 7; want < 10; ++want) {
      auto d = co_await p.server.read_datagram();
      CO_ASSERT(d && d->size() == 1000);
      EXPECT_EQ((*d)[0], want);
    }
    auto more = p.server.read_datagram();
    auto none = co_await timed(std::move(more), 200ms);
    EXPECT_FALSE(none);
  }());
}

TEST_F(DatagramTest, DatagramCapacityGrowsWithThePathSoTheLargestCanBeRelayed) {
  start_server();
  Connection sender = connect();
  Connection receiver = connect();
  rt_.run([&]() -> asio::awaitable<void> {
    std::vector<Connection> servers = co_await accept_each_client();
    Connection a = servers[0], b = servers[1];  // the server's sides of sender and receiver
    CO_ASSERT(a && b);
    for (Connection c : {sender, receiver, a, b}) EXPECT_TRUE(co_await c.handshake());
    // Every path carries 1200-byte packets: 1200 less a short header with
    // a 16-byte connection ID, a 2-byte packet number, the AEAD tag and
    // the DATAGRAM frame's type and length.
    const std::size_t floor = 1200 - (1 + 16 + 2 + 16) - 3;
    for (Connection c : {sender, receiver, a, b}) EXPECT_GE(c.max_datagram_size(), floor);

    // Loopback carries more; path-MTU discovery finds it within a few
    // exchanges (each round trip lets both sides probe), until each side
    // takes at least what a client on a 1452-byte path sends at most.
    auto all_probed = [&] {
      for (Connection c : {sender, receiver, a, b})
        if (c.max_datagram_size() < 1406) return false;
      return true;
    };
    // A datagram may be lost: a round waits a little for each and goes on.
    for (int round = 0; round < 200 && !all_probed(); ++round) {
      for (Connection c : {sender, receiver}) (void)c.send_datagram(bytes("probe"));
      for (Connection c : {a, b}) {
        auto d = co_await timed(c.read_datagram(), 1s);
        if (d && *d) (void)c.send_datagram(bytes("back"));
      }
      for (Connection c : {sender, receiver}) (void)co_await timed(c.read_datagram(), 1s);
    }
    for (Connection c : {sender, receiver, a, b}) EXPECT_GE(c.max_datagram_size(), 1406u);
    CO_ASSERT(all_probed());

    // The largest datagram the sender can send is one the server can relay.
    const Bytes largest(sender.max_datagram_size(), 0xA1);
    EXPECT_FALSE(sender.send_datagram(Bytes(largest.size() + 1, 0xA1)));
    EXPECT_TRUE(sender.send_datagram(largest));
    std::optional<Bytes> got;
    while (!got) {  // "probe" replies may still be queued ahead of it
      auto d = co_await a.read_datagram();
      CO_ASSERT(d);
      if (d->size() == largest.size()) got = std::move(*d);
    }
    EXPECT_TRUE(b.send_datagram(*got));
    std::optional<Bytes> relayed;
    while (!relayed) {
      auto d = co_await receiver.read_datagram();
      CO_ASSERT(d);
      if (d->size() == largest.size()) relayed = std::move(*d);
    }
    EXPECT_EQ(*relayed, largest);
  }());
}

}  // namespace
}  // namespace qev::quic::testing
