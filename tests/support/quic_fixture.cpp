/*
 * Gives QUIC tests a server on a free port, clients connected to it and echo coroutines to talk
 * to. start_server must come before connect, which aims at the address it stored; pair does both
 * and waits for the two handshakes. Each client is kept in clients_, which accept_each_client uses
 * for matching and TearDown for closing.
 */
#include "support/quic_fixture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

namespace qev::quic::testing {

namespace {

// Waits a little for every endpoint to finish its closes. Connections that
// failed their handshake linger for three probe timeouts of the initial RTT
// (about 3 s); the runtime's shutdown drops those.
asio::awaitable<void> all_idle(std::vector<Endpoint> all) {
  // One deadline for all endpoints: if the first takes 200 ms, about 100 ms are left for the rest.
  const auto deadline = std::chrono::steady_clock::now() + 300ms;
  for (Endpoint& e : all) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    co_await e.wait_idle(left);
  }
}

}  // namespace

const tls::ServerIdentity& test_identity() {
  // Made once, at the first call, and shared by later tests; a failure throws and the next call
  // tries again.
  static const tls::ServerIdentity id = [] {
    auto made = tls::make_identity(kTestNames);
    if (!made) throw std::runtime_error(made.error().chain());
    return std::move(*made);
  }();
  return id;
}

std::vector<std::uint8_t> random_data(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> v(n);
  // Fills whole groups of eight bytes; a remainder stays zero. With n = 20, bytes 0 to 15 are
  // random and the last four are zero.
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t x = rng();
    std::memcpy(v.data() + i, &x, 8);
  }
  return v;
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> read_all(RecvStream& s) {
  std::vector<std::uint8_t> out, buf(64 * 1024);
  for (;;) {
    auto n = co_await s.read_some(buf);
    if (!n) {
      ADD_FAILURE() << n.error().text();
      co_return std::nullopt;
    }
    // A read of zero bytes is the end of the stream, not an error.
    if (*n == 0) co_return out;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

asio::awaitable<void> echo(Connection c) {
  if (!co_await c.handshake()) co_return;
  auto s = co_await c.accept_bi();
  if (!s) co_return;
  std::vector<std::uint8_t> buf(64);
  for (;;) {
    auto n = co_await s->recv.read_some(buf);
    if (!n || *n == 0) break;
    if (!co_await s->send.write_all(std::span(buf).first(*n))) break;
  }
  s->send.finish();
  // Keeps the connection held here until it has closed, as echoed bytes may still be under way
  // after finish.
  co_await c.closed();
}

asio::awaitable<void> echo_server(Endpoint server) {
  auto ex = co_await asio::this_coro::executor;
  while (auto in = co_await server.accept()) {
    auto conn = in->accept();
    // Each connection gets its own coroutine, so a slow one does not hold up the next accept.
    if (conn) asio::co_spawn(ex, echo(*conn), asio::detached);
  }
}

void QuicTest::start_server(TransportConfig transport, std::string_view address, EndpointConfig config) {
  auto server = tls::server_config(test_identity(), {test::kAlpn}, transport);
  // A failed assertion returns from this function only; server_ then stays unset, which TearDown
  // checks for.
  ASSERT_TRUE(server) << server.error();
  auto bound = udp::bind_endpoint({asio::ip::make_address(address), 0}, std::move(config), *server, rt_.context());
  ASSERT_TRUE(bound) << bound.error();
  server_ = bound->endpoint;
  server_target_ = server_.local_address();
  // A wildcard bind is reached through the loopback of its family.
  if (server_target_.address().is_unspecified())
    server_target_.address(server_target_.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                            : asio::ip::address(asio::ip::address_v4::loopback()));
}

void QuicTest::TearDown() {
  std::vector<Endpoint> all;
  for (auto& c : clients_) all.push_back(c.endpoint);
  if (server_) all.push_back(server_);
  // All are told to close before any wait begins, so the short wait covers both sides at once.
  for (Endpoint& e : all) e.close(0, "test over");
  rt_.run(all_idle(all));
  clients_.clear();
  server_ = {};
}

Connection QuicTest::connect(std::vector<std::string> alpn, CertificateCheck check, TransportConfig transport) {
  auto c = test::connect(rt_.context(), server_address(), std::move(alpn), check, transport);
  EXPECT_TRUE(c) << (c ? "" : c.error());
  // The expectation above records the failure without stopping the test, so the caller gets an
  // empty connection.
  if (!c) return {};
  clients_.push_back(*c);
  return c->connection;
}

Pair QuicTest::pair(TransportConfig server_transport, TransportConfig client_transport) {
  start_server(server_transport);
  Connection client = connect({test::kAlpn}, CertificateCheck::insecure_accept_any(), client_transport);
  // The coroutine reaches `client` and the fixture through the lambda object, a temporary that
  // lives until run() has returned.
  return rt_.run([&]() -> asio::awaitable<Pair> {
    Connection server = co_await accept_one();
    auto s = co_await server.handshake();
    auto c = co_await client.handshake();
    EXPECT_TRUE(s && c);
    co_return Pair{client, server};
  }());
}

// Nobody waits for the task, and an exception from it is dropped; a task must report its own
// failures.
void QuicTest::spawn(asio::awaitable<void> task) { asio::co_spawn(rt_.strand(), std::move(task), asio::detached); }

asio::awaitable<Connection> QuicTest::accept_one() {
  auto in = co_await server_.accept();
  if (!in) co_return Connection{};
  auto conn = in->accept();
  // An empty connection stands for both a closed endpoint and a refused accept.
  co_return conn ? *conn : Connection{};
}

asio::awaitable<std::vector<Connection>> QuicTest::accept_each_client() {
  std::vector<Connection> out(clients_.size());
  for (std::size_t n = 0; n < clients_.size(); ++n) {
    // Connections may arrive in another order than the clients were made. Each client has its own
    // endpoint, so its address tells which slot is meant; a slot stays empty when no connection
    // matches.
    Connection c = co_await accept_one();
    for (std::size_t i = 0; i < clients_.size(); ++i)
      if (clients_[i].endpoint.local_address() == c.remote_address()) out[i] = c;
  }
  co_return out;
}

}  // namespace qev::quic::testing
