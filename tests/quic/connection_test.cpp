#include "fixture.hpp"

#include <asio/experimental/awaitable_operators.hpp>

namespace qev::quic::testing {
namespace {

TEST_F(QuicTest, HandshakeAndEcho) {
  start_server();
  Connection client = connect();
  auto result = rt_.run([&]() -> asio::awaitable<std::string> {
    Connection server = co_await accept_one();
    auto sh = co_await server.handshake();
    EXPECT_TRUE(sh) << (sh ? "" : sh.error().text());
    auto ch = co_await client.handshake();
    EXPECT_TRUE(ch) << (ch ? "" : ch.error().text());

    auto out = co_await client.open_bi();
    EXPECT_TRUE(out);
    const std::string hello = "hello";
    co_await out->send.write_all({reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()});
    out->send.finish();

    auto in = co_await server.accept_bi();
    EXPECT_TRUE(in);
    std::vector<std::uint8_t> buf(5);
    auto r = co_await in->recv.read_exact(buf);
    EXPECT_TRUE(r);
    co_await in->send.write_all(buf);
    in->send.finish();

    std::vector<std::uint8_t> back(5);
    auto r2 = co_await out->recv.read_exact(back);
    EXPECT_TRUE(r2);
    co_return std::string(back.begin(), back.end());
  }());
  EXPECT_EQ(result, "hello");
}

}  // namespace
}  // namespace qev::quic::testing
