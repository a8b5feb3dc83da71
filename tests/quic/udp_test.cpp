#include "fixture.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <cerrno>

namespace qev::quic::testing {
namespace {

TEST(PlainUdp, AReceiveFillsOnlyTheFirstBufferAndMetaRecord) {
  asio::io_context ctx;
  asio::ip::udp::socket raw(ctx, {asio::ip::make_address("127.0.0.1"), 0});
  raw.non_blocking(true);
  udp::PlainUdp plain(std::move(raw));
  auto local = plain.local_address();
  ASSERT_TRUE(local);

  asio::ip::udp::socket sender(ctx, {asio::ip::make_address("127.0.0.1"), 0});
  sender.send_to(asio::buffer(std::string("first")), *local);
  sender.send_to(asio::buffer(std::string("second")), *local);
  plain.asio_socket().wait(asio::ip::udp::socket::wait_read);

  std::vector<std::uint8_t> b0(100, 0), b1(100, 0), b2(100, 0);
  const std::span<std::uint8_t> buffers[] = {b0, b1, b2};
  udp::RecvMeta meta[3];
  meta[1].length = 77;  // must stay untouched
  auto n = plain.receive(buffers, meta);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(std::string(b0.begin(), b0.begin() + 5), "first");
  EXPECT_EQ(meta[0].length, 5u);
  EXPECT_EQ(meta[0].stride, 5u);
  EXPECT_EQ(meta[0].source, sender.local_endpoint());
  EXPECT_FALSE(meta[0].destination);
  EXPECT_EQ(meta[1].length, 77u);
  EXPECT_EQ(b1, std::vector<std::uint8_t>(100, 0));
  EXPECT_EQ(plain.max_transmit_segments(), 1u);
  EXPECT_TRUE(plain.may_fragment());
  EXPECT_EQ(plain.describe(), "PlainUdp { local: 127.0.0.1:" + std::to_string(local->port()) + " }");
}

TEST_F(QuicTest, RefusedSocketOptionsFallBackToAPlainSocketThatWorks) {
  EndpointConfig refusing;
  refusing.configure_socket = [](int, bool) { return std::error_code(EPERM, std::system_category()); };
  auto server = tls::server_config(test_identity(), {"vorne/1"}, {});
  ASSERT_TRUE(server);
  auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, refusing, *server, rt_.context());
  ASSERT_TRUE(bound) << bound.error().message();
  ASSERT_TRUE(bound->refused);
  EXPECT_EQ(*bound->refused, std::error_code(EPERM, std::system_category()));
  server_ = bound->endpoint;
  server_target_ = server_.local_address();

  Connection client = connect();
  rt_.run([&]() -> asio::awaitable<void> {
    Connection conn = co_await accept_one();
    EXPECT_TRUE(co_await conn.handshake());
    EXPECT_TRUE(co_await client.handshake());
    auto out = co_await client.open_bi();
    CO_ASSERT(out);
    co_await out->send.write_all(bytes("over plain udp"));
    out->send.finish();
    auto in = co_await conn.accept_bi();
    CO_ASSERT(in);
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
  start_server();
  auto server = tls::server_config(test_identity(), {"vorne/1"}, {});
  ASSERT_TRUE(server);
  struct Case {
    const char* name;
    asio::ip::udp::endpoint bind;
    std::function<std::error_code(int, bool)> configure;
  };
  const Case cases[] = {
      {"the port is taken", server_address(), {}},
      {"the options say address in use", {asio::ip::make_address("127.0.0.1"), 0},
       [](int, bool) { return std::make_error_code(std::errc::address_in_use); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndpointConfig config;
    config.configure_socket = c.configure;
    auto bound = udp::bind_endpoint(c.bind, config, *server, rt_.context());
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().value(), EADDRINUSE);
  }
}

}  // namespace
}  // namespace qev::quic::testing
