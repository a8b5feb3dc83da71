/*
 * Tests the UDP sockets underneath the QUIC endpoint, first alone over loopback and then carrying
 * connections. The first two tests use bare asio sockets as peers to check what one receive fills
 * and how a batch of sends is cut into datagrams. The fixture tests then give the server a socket
 * that turns sends away, or socket options that are refused, and expect the data to arrive all the
 * same. The last test covers the failure that must be reported instead of worked around.
 */
#include "support/quic_fixture.hpp"

#include "platform/error_text.hpp"
#include "quic/detail/endpoint_core.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <atomic>
#include <cerrno>

namespace qev::quic::testing {
namespace {

TEST(PlainUdp, AReceiveFillsOnlyTheFirstBufferAndMetaRecord) {
  asio::io_context ctx;
  asio::ip::udp::socket raw(ctx, {asio::ip::make_address("127.0.0.1"), 0});
  // With a non-blocking socket, receive returns at once, which is why the test waits for
  // readability before calling it.
  raw.non_blocking(true);
  udp::PlainUdp plain(std::move(raw));
  auto local = plain.local_address();
  ASSERT_TRUE(local);

  asio::ip::udp::socket sender(ctx, {asio::ip::make_address("127.0.0.1"), 0});
  // Two datagrams are sent while three buffers are on offer, so a receive that filled more than
  // one buffer would have something to put there.
  sender.send_to(asio::buffer(std::string("first")), *local);
  sender.send_to(asio::buffer(std::string("second")), *local);
  plain.asio_socket().wait(asio::ip::udp::socket::wait_read);

  std::vector<std::uint8_t> b0(100, 0), b1(100, 0), b2(100, 0);
  const std::span<std::uint8_t> buffers[] = {b0, b1, b2};
  udp::RecvMeta meta[3];
  meta[1].length = 77;  // must stay untouched
  auto n = plain.receive(buffers, meta);
  ASSERT_TRUE(n) << n.error().message();
  // One datagram per call, although a second was sent and two buffers are still free.
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(std::string(b0.begin(), b0.begin() + 5), "first");
  EXPECT_EQ(meta[0].length, 5u);
  // The stride is the size of the pieces in a buffer. A single datagram is one piece, so it equals
  // the length.
  EXPECT_EQ(meta[0].stride, 5u);
  EXPECT_EQ(meta[0].source, sender.local_endpoint());
  EXPECT_FALSE(meta[0].destination);
  EXPECT_EQ(meta[1].length, 77u);
  EXPECT_EQ(b1, std::vector<std::uint8_t>(100, 0));
  EXPECT_EQ(plain.max_transmit_segments(), 1u);
  EXPECT_TRUE(plain.may_fragment());
  // The socket was bound to port 0, so the expected text takes the port that the system picked.
  EXPECT_EQ(plain.describe(), "PlainUdp { local: 127.0.0.1:" + std::to_string(local->port()) + " }");
}

TEST(NativeUdp, ManyTransmissionsToManyPeersLeaveInOneCallEachWhole) {
  asio::io_context ctx;
  asio::ip::udp::socket raw(ctx, {asio::ip::make_address("127.0.0.1"), 0});
  // Works on the raw handle, so it has to come before the socket is moved into native_socket. A
  // false error code means success.
  ASSERT_FALSE(udp::configure_native(raw.native_handle(), false));
  raw.non_blocking(true);
  auto native = udp::native_socket(std::move(raw));
  asio::ip::udp::socket a(ctx, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::udp::socket b(ctx, {asio::ip::make_address("127.0.0.1"), 0});

  // To a: one datagram; to b: three packets of 4 bytes cut by segment size
  // (the last one shorter), then one more datagram.
  const std::string one = "alpha", cut = "0123456789", last = "omega";
  // The span only points into the string, so the strings must outlive the send_many call.
  const auto bytes = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  udp::Transmit t[3];
  t[0].destination = a.local_endpoint();
  t[0].contents = bytes(one);
  t[1].destination = b.local_endpoint();
  t[1].contents = bytes(cut);
  // The 10 bytes are cut at 4, which gives "0123", "4567" and the remainder "89".
  t[1].segment_size = 4;
  t[2].destination = b.local_endpoint();
  t[2].contents = bytes(last);
  std::error_code ec;
  // The count is of transmissions, not datagrams: 3 entries are accepted, while 5 datagrams go
  // out.
  ASSERT_EQ(native->send_many(t, ec), 3u) << ec.message();

  // One receive returns one datagram, so the reads below check where the datagrams were cut as
  // well as their bytes.
  const auto read = [](asio::ip::udp::socket& s) {
    std::array<char, 64> buf{};
    const std::size_t n = s.receive(asio::buffer(buf));
    return std::string(buf.data(), n);
  };
  EXPECT_EQ(read(a), "alpha");
  EXPECT_EQ(read(b), "0123");
  EXPECT_EQ(read(b), "4567");
  EXPECT_EQ(read(b), "89");
  EXPECT_EQ(read(b), "omega");
}

// A socket that turns every third send away as if its buffer were full,
// which loopback never does by itself.
class FullEveryThirdSend final : public udp::Socket {
 public:
  explicit FullEveryThirdSend(asio::ip::udp::socket s) : Socket(std::move(s)) {}
  std::error_code send(const udp::Transmit& t) override {
    // The counter goes up first, so sends 3, 6, 9 and so on are refused. Nothing has been sent at
    // that point, and the caller has to offer the same packet again.
    if (++sends_ % 3 == 0) return asio::error::would_block;
    std::error_code ec;
    socket_.send_to(asio::buffer(t.contents.data(), t.contents.size()), t.destination, 0, ec);
    return ec;
  }
  // Fills only the first buffer and record. Length and stride are both n because a call delivers a
  // single datagram.
  Result<std::size_t, std::error_code> receive(std::span<const std::span<std::uint8_t>> buffers,
                                               std::span<udp::RecvMeta> meta) override {
    asio::ip::udp::endpoint from;
    std::error_code ec;
    const std::size_t n = socket_.receive_from(asio::buffer(buffers[0].data(), buffers[0].size()), from, 0, ec);
    if (ec) return fail(ec);
    meta[0] = udp::RecvMeta{from, n, n, 0, std::nullopt};
    return std::size_t{1};
  }
  Result<asio::ip::udp::endpoint, std::error_code> local_address() const override {
    return socket_.local_endpoint();
  }
  // send passes the contents on as one datagram and ignores segment_size, so the limit has to be 1
  // for callers not to hand over several packets at once.
  std::size_t max_transmit_segments() const override { return 1; }
  std::size_t max_receive_segments() const override { return 1; }
  bool may_fragment() const override { return true; }
  std::string describe() const override { return "FullEveryThirdSend"; }
  // The counter includes the refused sends, so dividing by 3 gives the refusals: after 7 sends it
  // is 2, for the third and the sixth.
  int blocked() const { return sends_ / 3; }

 private:
  // Atomic, so blocked() may be called from a thread other than the one that sends.
  std::atomic<int> sends_{0};
};

TEST_F(QuicTest, AFullSocketHoldsPacketsBackUntilItIsWritable) {
  asio::ip::udp::socket raw(rt_.context(), {asio::ip::make_address("127.0.0.1"), 0});
  raw.non_blocking(true);
  auto socket = std::make_unique<FullEveryThirdSend>(std::move(raw));
  // Taken before the pointer is moved into the endpoint. Moving the pointer leaves the object
  // where it is, so the reference holds for as long as the endpoint keeps the socket.
  const FullEveryThirdSend& flaky = *socket;
  auto server = tls::server_config(test_identity(), {"vorne/1"}, {});
  ASSERT_TRUE(server);
  server_ = detail::EndpointCore::create(rt_.context(), std::move(socket), {}, *server);
  // The fixture's connect() is called only after this target points at the new server.
  server_target_ = server_.local_address();

  Connection client = connect();
  std::vector<std::uint8_t> data(2 * 1024 * 1024);
  // The first term repeats every 256 bytes; the second shifts it after each 1000, so that blocks
  // swapped or repeated in transit are more likely to show. Byte 1000 is 7001 mod 256 = 89, not
  // 88.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
  // The accepted side writes and the client reads, so the bulk of the data leaves through the
  // socket that refuses sends.
  auto got = rt_.run([&]() -> asio::awaitable<std::vector<std::uint8_t>> {
    Connection conn = co_await accept_one();
    auto out = co_await conn.open_uni();
    if (!out) co_return std::vector<std::uint8_t>{};
    co_await out->write_all(data);
    out->finish();
    auto in = co_await client.accept_uni();
    if (!in) co_return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> all, buf(65536);
    for (;;) {
      auto n = co_await in->read_some(buf);
      // Zero bytes means the stream has ended. An error stops the loop too, and the short result
      // then fails the comparison below.
      if (!n || *n == 0) break;
      all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    co_return all;
  }());
  EXPECT_TRUE(got == data);
  // Shows that the refusals really happened during the transfer: more than 100 of them takes at
  // least 303 sends.
  EXPECT_GT(flaky.blocked(), 100);
  EXPECT_EQ(client.stats().lost_packets, 0u);  // held back, not dropped
}

TEST_F(QuicTest, RefusedSocketOptionsFallBackToAPlainSocketThatWorks) {
  EndpointConfig refusing;
  // Stands in for a system that refuses the options: the hook reports an error whatever socket it
  // is given.
  refusing.configure_socket = [](auto, bool) { return std::error_code(EPERM, std::system_category()); };
  auto server = tls::server_config(test_identity(), {"vorne/1"}, {});
  ASSERT_TRUE(server);
  auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, refusing, *server, rt_.context());
  ASSERT_TRUE(bound) << bound.error();
  // Binding succeeds and still carries the reason for the refusal, so a caller can report the
  // fallback while using the endpoint.
  ASSERT_TRUE(bound->refused);
  EXPECT_EQ(bound->refused->chain(), platform::error_text(std::error_code(EPERM, std::system_category())));
  server_ = bound->endpoint;
  server_target_ = server_.local_address();

  Connection client = connect();
  rt_.run([&]() -> asio::awaitable<void> {
    Connection conn = co_await accept_one();
    EXPECT_TRUE(co_await conn.handshake());
    EXPECT_TRUE(co_await client.handshake());
    auto out = co_await client.open_bi();
    CO_ASSERT(out);
    // The peer learns of a new stream from data arriving on it. Both sides run in this one
    // coroutine, so the write has to come before accept_bi.
    co_await out->send.write_all(bytes("over plain udp"));
    out->send.finish();
    auto in = co_await conn.accept_bi();
    CO_ASSERT(in);
    // Exactly the length of "over plain udp", as read_exact fills the whole buffer.
    std::vector<std::uint8_t> buf(14);
    auto r = co_await in->recv.read_exact(buf);
    EXPECT_TRUE(r);
    EXPECT_EQ(text(buf), "over plain udp");
    EXPECT_TRUE(conn.send_datagram(bytes("dgram")));
    auto d = co_await client.read_datagram();
    CO_ASSERT(d);
    EXPECT_EQ(text(*d), "dgram");
  }());
}

TEST_F(QuicTest, AnAddressInUseIsReportedWithoutTryingAPlainSocket) {
  // Occupies the port that the first case below tries to bind.
  start_server();
  auto server = tls::server_config(test_identity(), {"vorne/1"}, {});
  ASSERT_TRUE(server);
  struct Case {
    const char* name;
    asio::ip::udp::endpoint bind;
    std::function<std::error_code(asio::ip::udp::socket::native_handle_type, bool)> configure;
  };
  // The first case fails in the bind itself and leaves the hook empty. The second binds a free
  // port and lets the option step report the same condition, which must not lead to the fallback
  // that EPERM gets above.
  const Case cases[] = {
      {"the port is taken", server_address(), {}},
      {"the options say address in use", {asio::ip::make_address("127.0.0.1"), 0},
       [](auto, bool) { return std::make_error_code(std::errc::address_in_use); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndpointConfig config;
    config.configure_socket = c.configure;
    auto bound = udp::bind_endpoint(c.bind, config, *server, rt_.context());
    ASSERT_FALSE(bound);
    // The second case returns a generic error code and the expected text comes from asio's, so
    // both have to end up as the same message.
    EXPECT_EQ(bound.error().chain(), platform::error_text(asio::error::address_in_use));
  }
}

}  // namespace
}  // namespace qev::quic::testing
