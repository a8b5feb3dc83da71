#include "support/quic_fixture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace qev::quic::testing {
namespace {

// The server's way of running: one endpoint whose connections spread over
// `contexts`, each run by one thread alone.
class OneThreadContextsTest : public QuicTest {
 protected:
  bool serve_on(std::vector<asio::io_context*> contexts) {
    auto config = tls::server_config(test_identity(), {test::kAlpn}, {});
    if (!config) return false;
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, *config, std::move(contexts));
    if (!bound) return false;
    server_ = bound->endpoint;
    server_target_ = server_.local_address();
    return true;
  }
  bool serve_on_two() { return serve_on({&first_.context(), &second_.context()}); }

  // `clients` at once, each from a port of its own, each sends `bytes` of
  // its own and checks it gets them back whole.
  void echo_from_clients(int clients, std::size_t bytes) {
    std::vector<std::future<bool>> echoed;
    for (int i = 0; i < clients; ++i) {
      auto round_trip = [](Connection c, std::vector<std::uint8_t> data) -> asio::awaitable<bool> {
        if (!co_await c.handshake()) co_return false;
        auto s = co_await c.open_bi();
        if (!s) co_return false;
        if (!co_await s->send.write_all(ByteView(data))) co_return false;
        s->send.finish();
        auto back = co_await read_all(s->recv);
        co_return back && *back == data;
      };
      echoed.push_back(asio::co_spawn(rt_.context(), round_trip(connect(), random_data(bytes, i)), asio::use_future));
    }
    for (auto& e : echoed) {
      ASSERT_EQ(e.wait_for(test::patience()), std::future_status::ready);
      EXPECT_TRUE(e.get());
    }
  }

  // The endpoint keeps a timer on each of its contexts, so it must be gone
  // before either context is: it waits here for its connections to end
  // (the base waits a moment only), then, once the base has let go of it,
  // each context runs what that set going, the receive loop's end among it.
  void TearDown() override {
    if (server_) {
      server_.close(0, "test over");
      rt_.run(server_.wait_idle(test::patience()));
    }
    QuicTest::TearDown();
    for (int round = 0; round < 2; ++round) {
      for (test::Runtime* r : {&first_, &second_}) r->run([]() -> asio::awaitable<void> { co_return; }());
    }
  }

  // The server's contexts, each run by one thread. Members, not a test's
  // locals, so that they still run when the fixture ends the server, also
  // after an assertion has ended the test early.
  test::Runtime first_{1}, second_{1};
};

TEST_F(QuicTest, ServesOnEveryKindOfBindAddress) {
  struct Case {
    const char* bind;
    const char* client_from;  // the loopback the client reaches it through
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"0.0.0.0", "127.0.0.1"},  // replies must leave from the address the client used
      {"::1", "::1"},
      {"::", "127.0.0.1"},  // a dual-stack socket serving an IPv4 client
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bind);
    start_server({}, c.bind);
    server_target_.address(asio::ip::make_address(c.client_from));
    spawn(echo_server(server_));
    Connection client = connect();
    auto echoed = rt_.run([&]() -> asio::awaitable<std::string> {
      auto hs = co_await client.handshake();
      if (!hs) co_return hs.error().text();
      auto s = co_await client.open_bi();
      if (!s) co_return s.error().text();
      co_await s->send.write_all(bytes("ok"));
      s->send.finish();
      std::vector<std::uint8_t> back(2);
      auto r = co_await s->recv.read_exact(back);
      co_return r ? text(back) : r.error().text();
    }());
    EXPECT_EQ(echoed, "ok");
    server_.close(0, "next");
  }
}

TEST_F(QuicTest, RetryMakesTheClientProveItsAddress) {
  start_server();
  Connection client = connect();
  rt_.run([&]() -> asio::awaitable<void> {
    auto first = co_await server_.accept();
    CO_ASSERT(first);
    EXPECT_FALSE(first->remote_address_validated());
    const auto client_address = first->remote_address();
    EXPECT_TRUE(first->retry());

    auto second = co_await server_.accept();
    CO_ASSERT(second);
    EXPECT_TRUE(second->remote_address_validated());
    EXPECT_EQ(second->remote_address(), client_address);
    EXPECT_FALSE(second->retry());  // a validated attempt cannot be retried; still ours to decide
    auto conn = second->accept();
    CO_ASSERT(conn);
    auto s = co_await conn->handshake();
    auto c = co_await client.handshake();
    EXPECT_TRUE(s) << (s ? "" : s.error().text());
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
  }());
}

TEST_F(QuicTest, RefusedAttemptSeesConnectionRefused) {
  start_server();
  Connection client = connect();
  rt_.run([&]() -> asio::awaitable<void> {
    auto in = co_await server_.accept();
    CO_ASSERT(in);
    in->refuse();
    auto c = co_await client.handshake();
    CO_ASSERT(!(c));
    EXPECT_EQ(c.error().errc, Errc::transport_error);
    EXPECT_EQ(c.error().code, 0x2u);  // CONNECTION_REFUSED
    EXPECT_EQ(server_.connection_count(), 0u);
  }());
}

TEST_F(QuicTest, AttemptsBeyondThePendingLimitGetNoAnswerUntilThereIsRoom) {
  // Shared with the hook, which the endpoint may still call after the body.
  struct Shed {
    std::promise<asio::ip::udp::endpoint> first;
    std::atomic<bool> seen{false};
  };
  auto shed = std::make_shared<Shed>();
  EndpointConfig config;
  config.max_pending_incoming = 2;
  config.on_shed = [shed](const asio::ip::udp::endpoint& remote) {
    if (!shed->seen.exchange(true)) shed->first.set_value(remote);
  };
  start_server({}, "127.0.0.1", std::move(config));
  std::vector<Connection> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connect());

  // Nobody accepts yet: two attempts wait, the third is dropped unanswered.
  auto dropped = shed->first.get_future();
  ASSERT_EQ(dropped.wait_for(test::patience()), std::future_status::ready);
  const asio::ip::udp::endpoint dropped_address = dropped.get();
  rt_.run([&]() -> asio::awaitable<void> {
    std::vector<Connection> servers;
    for (int i = 0; i < 3; ++i) {
      auto in = co_await server_.accept();
      CO_ASSERT(in);
      // The dropped client comes back with its next Initial, once the two
      // before it are taken.
      EXPECT_EQ(in->remote_address() == dropped_address, i == 2);
      auto conn = in->accept();
      CO_ASSERT(conn);
      servers.push_back(*conn);
    }
    for (Connection& c : clients) EXPECT_TRUE(co_await c.handshake());
  }());
}

TEST_F(QuicTest, EndpointCloseReachesEveryConnectionAndGoesIdle) {
  start_server();
  std::vector<Connection> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connect());
  rt_.run([&]() -> asio::awaitable<void> {
    std::vector<Connection> servers;
    for (int i = 0; i < 3; ++i) servers.push_back(co_await accept_one());
    // Both sides done: the server has round-trip samples, so its closing
    // period is short (before any sample it lasts about 3 s).
    for (Connection& c : clients) EXPECT_TRUE(co_await c.handshake());
    for (Connection& c : servers) EXPECT_TRUE(co_await c.handshake());

    server_.close(0, "server shutting down");
    for (Connection& c : clients) {
      const Error end = co_await c.closed();
      EXPECT_EQ(end, (Error{Errc::application_closed, 0, "server shutting down"}));
    }
    auto after = co_await server_.accept();
    EXPECT_FALSE(after);
    // The closing period lasts three probe timeouts, which grow with the
    // round trips measured: long ones on a busy machine or under an
    // emulator.
    const bool idle = co_await server_.wait_idle(test::patience());
    EXPECT_TRUE(idle);
    EXPECT_EQ(server_.connection_count(), 0u);
  }());
}

// A wait raced against a timer that ends at the same moment: whichever
// wins cancels the other, on the coroutine's executor. On a context that
// several threads run, the two ended at once and the cancel touched freed
// memory; only the sanitizers see it, within a few hundred tries.
TEST_F(QuicTest, AWaitAndItsTimeLimitEndingTogetherLeaveNothingBehind) {
  start_server();
  for (int i = 0; i < 2000; ++i) {
    const bool idle = rt_.run([](Endpoint e, std::chrono::microseconds limit) -> asio::awaitable<bool> {
      // An idle endpoint's wait ends at once, as does a limit of a few µs.
      auto waiting = timed(e.wait_idle(test::patience()), limit);
      auto r = co_await std::move(waiting);
      co_return !r || *r;
    }(server_, std::chrono::microseconds(i % 50)));
    ASSERT_TRUE(idle);
  }
}

TEST_F(QuicTest, TwoHundredConcurrentConnectionsEachExchangeAMessage) {
  start_server();
  spawn(echo_server(server_));
  auto config = client_config({"vorne/1"}, CertificateCheck::pin(test_identity().fingerprint));
  ASSERT_TRUE(config) << config.error();
  Connection first = connect();
  Endpoint client_endpoint = clients_.back().endpoint;

  auto exchange = [](Connection c, int i) -> asio::awaitable<bool> {
    if (!co_await c.handshake()) co_return false;
    auto s = co_await c.open_bi();
    if (!s) co_return false;
    const std::string msg = "message " + std::to_string(i);
    if (!co_await s->send.write_all(bytes(msg))) co_return false;
    s->send.finish();
    std::vector<std::uint8_t> back(msg.size());
    auto r = co_await s->recv.read_exact(back);
    c.close(0, "bye");
    co_return r && text(back) == msg;
  };

  std::vector<std::future<bool>> results;
  results.push_back(asio::co_spawn(rt_.context(), exchange(first, 0), asio::use_future));
  for (int i = 1; i < 200; ++i) {
    auto c = client_endpoint.connect(server_address(), *config);
    ASSERT_TRUE(c);
    results.push_back(asio::co_spawn(rt_.context(), exchange(*c, i), asio::use_future));
  }
  int ok = 0;
  for (auto& f : results) {
    ASSERT_EQ(f.wait_for(test::patience()), std::future_status::ready);
    ok += f.get();
  }
  EXPECT_EQ(ok, 200);
}

// The server's way of running: connections spread over I/O contexts that
// one thread each runs alone, without strands, while the clients live on
// strands of a shared context. Clients at once each get their own bytes
// back whole (the echo answers in small writes, so each connection writes
// many times a turn). Each small write leaves in a packet of its own, so
// the bytes are few: under Wine a packet is costly.
TEST_F(OneThreadContextsTest, ConnectionsOnContextsRunByOneThreadEachEchoIntact) {
  ASSERT_TRUE(serve_on_two());
  asio::co_spawn(first_.context(), echo_server(server_), asio::detached);

  echo_from_clients(8, 16 * 1024);
}

// Where the system spreads the peers over a group of sockets sharing the
// port, each of the server's contexts reads one, and a connection lives on
// the context whose socket its client's first packet reached: every packet
// of it is then read on the thread it lives on, none handed from one
// thread to another. Each client here sends from a port of its own, as
// members' apps do.
TEST_F(OneThreadContextsTest, EachConnectionsPacketsAreReadOnTheThreadItLivesOn) {
  ASSERT_TRUE(serve_on_two());
  if (server_.reading().sockets == 1) GTEST_SKIP() << "this system reads one socket for every context";
  EXPECT_EQ(server_.reading().sockets, 2u);
  asio::co_spawn(first_.context(), echo_server(server_), asio::detached);

  echo_from_clients(16, 4 * 1024);
  EXPECT_EQ(server_.reading().handed_between_workers, 0u);
}

// A refusal: the server answers, then closes the connection straight away.
// The answer was only queued when the close came; the client must still get
// it whole before it hears the close, on the server's one-thread contexts
// as much as on strands.
TEST_F(OneThreadContextsTest, AnAnswerWrittenJustBeforeTheCloseArrivesFirst) {
  ASSERT_TRUE(serve_on_two());
  const std::vector<std::uint8_t> answer = random_data(3000, 7);  // more than one packet
  auto answer_and_close = [](Connection c, std::vector<std::uint8_t> answer) -> asio::awaitable<void> {
    if (!co_await c.handshake()) co_return;
    auto s = co_await c.accept_bi();
    if (!s) co_return;
    std::vector<std::uint8_t> ask(1);
    if (!co_await s->recv.read_exact(ask)) co_return;
    if (!co_await s->send.write_all(ByteView(answer))) co_return;
    c.close(0, "bye");
  };
  // What the loop uses comes as parameters, which live in its frame: a
  // capture would live in the lambda, gone once co_spawn has returned. The
  // fixture's own handle, by reference: the endpoint stops when the fixture
  // lets go of it, before the contexts go, which a copy here would delay.
  auto accept_all = [](Endpoint& server, asio::io_context& answering, auto answer_and_close,
                       std::vector<std::uint8_t> answer) -> asio::awaitable<void> {
    while (auto in = co_await server.accept()) {
      auto conn = in->accept();
      if (conn) asio::co_spawn(answering, answer_and_close(*conn, answer), asio::detached);
    }
  };
  asio::co_spawn(first_.context(), accept_all(server_, rt_.context(), answer_and_close, answer), asio::detached);

  constexpr int kClients = 16;
  std::vector<std::future<std::string>> heard;
  for (int i = 0; i < kClients; ++i) {
    auto ask = [](Connection c, std::vector<std::uint8_t> expected) -> asio::awaitable<std::string> {
      if (auto hs = co_await c.handshake(); !hs) co_return hs.error().text();
      auto s = co_await c.open_bi();
      if (!s) co_return s.error().text();
      if (auto w = co_await s->send.write_all(bytes("?")); !w) co_return w.error().text();
      std::vector<std::uint8_t> back(expected.size());
      if (auto r = co_await s->recv.read_exact(back); !r) co_return "lost: " + r.error().text();
      if (back != expected) co_return "garbled";
      const Error closed = co_await c.closed();
      co_return closed.reason;
    };
    heard.push_back(asio::co_spawn(rt_.context(), ask(connect(), answer), asio::use_future));
  }
  for (auto& h : heard) {
    ASSERT_EQ(h.wait_for(test::patience()), std::future_status::ready);
    EXPECT_EQ(h.get(), "bye");
  }
}

}  // namespace
}  // namespace qev::quic::testing
