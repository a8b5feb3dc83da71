#include "support/quic_fixture.hpp"

#include "platform/error_text.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/use_future.hpp>

#ifdef __linux__
#include <sys/socket.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qev::quic::testing {
namespace {

// The server's way of running: one endpoint whose connections spread over
// `contexts`, each run by one thread alone.
class OneThreadContextsTest : public QuicTest {
 protected:
  // The server on `contexts` at `address` (the port the system picks):
  // what the bind gave, or none.
  std::optional<udp::Bound> serve_on(std::vector<asio::io_context*> contexts, EndpointConfig endpoint = {},
                                     const char* address = "127.0.0.1") {
    auto config = tls::server_config(test_identity(), {test::kAlpn}, {});
    if (!config) return std::nullopt;
    auto bound = udp::bind_endpoint({asio::ip::make_address(address), 0}, std::move(endpoint), *config,
                                    std::move(contexts));
    if (!bound) {
      ADD_FAILURE() << bound.error();
      return std::nullopt;
    }
    server_ = bound->endpoint;
    server_target_ = server_.local_address();
    // A wildcard bind is reached through the loopback of its family.
    if (server_target_.address().is_unspecified())
      server_target_.address(server_target_.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                              : asio::ip::address(asio::ip::address_v4::loopback()));
    return std::move(*bound);
  }
  std::vector<asio::io_context*> both() { return {&first_.context(), &second_.context()}; }
  bool serve_on_two() { return serve_on(both()).has_value(); }

  // Closes the server and waits for its connections to end.
  void end_server() {
    if (!server_) return;
    server_.close(0, "next");
    rt_.run(server_.wait_idle(test::patience()));
    server_ = {};
  }

  static std::thread::id thread_of(test::Runtime& r) {
    return r.run([]() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); }());
  }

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

  // The endpoint works on both contexts, and the fixture ends them one at
  // a time, the other still running: the endpoint must be done before
  // either ends. It waits here for its connections to end (the base waits
  // a moment only), then, once the base has let go of it, each context runs
  // what that set going, the receive loops' end among it.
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
// port, each of the server's contexts reads one, on its own thread, and a
// connection lives on the context whose socket its client's first packet
// reached: every packet of it is then read on the thread it lives on, none
// handed from one thread to another. Each client here sends from a port of
// its own, as members' apps do; their ports spread them over both sockets
// (all to one with a chance of 2 in 65,536), on IPv4 and IPv6 alike.
TEST_F(OneThreadContextsTest, EachConnectionsPacketsAreReadOnTheThreadItLivesOn) {
  // The threads that read each socket, as they read it.
  struct Reads {
    std::mutex mu;
    std::map<std::size_t, std::set<std::thread::id>> by_socket;
  };
  const std::map<std::size_t, std::set<std::thread::id>> each_on_its_own = {{0, {thread_of(first_)}},
                                                                            {1, {thread_of(second_)}}};
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    end_server();
    auto reads = std::make_shared<Reads>();
    EndpointConfig config;
    config.on_receive = [reads](std::size_t socket) {
      std::lock_guard lk(reads->mu);
      reads->by_socket[socket].insert(std::this_thread::get_id());
    };
    ASSERT_TRUE(serve_on(both(), config, address));
    if (server_.reading().sockets == 1) GTEST_SKIP() << "this system reads one socket for every context";
    EXPECT_EQ(server_.reading().sockets, 2u);
    asio::co_spawn(first_.context(), echo_server(server_), asio::detached);

    echo_from_clients(16, 4 * 1024);
    EXPECT_EQ(server_.reading().handed_between_workers, 0u);
    std::lock_guard lk(reads->mu);
    EXPECT_EQ(reads->by_socket, each_on_its_own);
  }
}

#ifdef __linux__
// A socket of the server's user, bound with SO_REUSEPORT to `at` and the
// server's port: another program that asks to share the port. Not bound
// (`refused` says why) where the port refuses it.
struct Sharer {
  Sharer(asio::io_context& ctx, const asio::ip::address& at, std::uint16_t port) : socket(ctx) {
    socket.open(at.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4());
    const int yes = 1;
    EXPECT_EQ(::setsockopt(socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
    socket.bind({at, port}, refused);
  }
  // Datagrams it was handed, unread.
  std::size_t got() {
    std::error_code ec;
    return refused ? 0 : socket.available(ec);
  }
  asio::ip::udp::socket socket;
  std::error_code refused;
};

// Another program of the server's user that asks to share its port gets
// none of its peers. Bound to the server's address its socket joins the
// port's group, over which the system would spread the peers; bound to a
// more particular address beside the server's wildcard one it would be
// handed whatever is sent to that address. The port refuses it, or the
// server's sockets alone are picked. (Where the system would not keep the
// group to the server's sockets, as under qemu-user, which passes no
// program on, the server reads one socket it shares with no one.) Every
// fresh client, each from a port of its own and sending where the other
// socket would take it, gets its handshake and its echo.
TEST_F(OneThreadContextsTest, ASocketThatAsksToShareThePortGetsNoneOfItsPeers) {
  struct Case {
    const char* server;
    const char* sharer;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"0.0.0.0", "127.0.0.1"}, {"::", "::1"}, {"::", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("server on ") + c.server + ", the other socket on " + c.sharer);
    end_server();
    ASSERT_TRUE(serve_on(both(), {}, c.server));
    const asio::ip::address at = asio::ip::make_address(c.sharer);
    Sharer sharer(rt_.context(), at, server_.local_address().port());
    if (sharer.refused) {
      EXPECT_EQ(sharer.refused, asio::error::address_in_use) << sharer.refused.message();
    }
    if (!at.is_unspecified()) server_target_.address(at);
    asio::co_spawn(first_.context(), echo_server(server_), asio::detached);

    echo_from_clients(16, 1024);
    EXPECT_EQ(sharer.got(), 0u);
  }
}

// Where the system would not keep the port's group to the server's own
// sockets, the server does without the group: its first context reads one
// socket for every connection, the bind says why (start-up logs it), and
// the port is not shared: a socket that asks is refused.
TEST_F(OneThreadContextsTest, WithoutAGroupKeptToItsOwnSocketsTheServerReadsOneSocketItSharesWithNoOne) {
  EndpointConfig config;
  config.keep_group = [](auto, std::size_t) { return std::error_code(EPERM, std::system_category()); };
  auto bound = serve_on(both(), config);
  ASSERT_TRUE(bound);
  ASSERT_TRUE(bound->ungrouped);
  EXPECT_EQ(bound->ungrouped->chain(), platform::error_text(std::error_code(EPERM, std::system_category())));
  EXPECT_EQ(server_.reading().sockets, 1u);
  Sharer sharer(rt_.context(), server_.local_address().address(), server_.local_address().port());
  EXPECT_EQ(sharer.refused, asio::error::address_in_use);
  asio::co_spawn(first_.context(), echo_server(server_), asio::detached);

  echo_from_clients(4, 1024);
}
#endif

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

// An I/O context run by one thread, which the test stops and destroys when
// it chooses.
struct Worker {
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::thread thread{[this] { context.run(); }};

  void stop() {
    guard.reset();
    context.stop();
    thread.join();
  }
};

// An endpoint's sockets and timers belong to its contexts, while its last
// holder may go with any of them: here both contexts stop with the
// endpoint and its connections still there, and then end one after the
// other, in either order. (A benchmark's end did so: the second context's
// end let the endpoint go, which closed the first context's socket on the
// service that context had freed.) Only the sanitizers see it go wrong.
TEST_F(QuicTest, AnEndpointsContextsMayEndInEitherOrder) {
  for (const bool first_ends_first : {true, false}) {
    SCOPED_TRACE(first_ends_first ? "the first context ends first" : "the second context ends first");
    std::array<std::unique_ptr<Worker>, 2> workers = {std::make_unique<Worker>(), std::make_unique<Worker>()};
    auto config = tls::server_config(test_identity(), {test::kAlpn}, {});
    ASSERT_TRUE(config);
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, *config,
                                    {&workers[0]->context, &workers[1]->context});
    ASSERT_TRUE(bound) << bound.error();
    server_ = std::move(bound->endpoint);  // its one handle
    server_target_ = server_.local_address();
    // Clients from ports of their own: connections on both contexts, where
    // each reads a socket of its own.
    for (int i = 0; i < 6; ++i) connect();
    std::vector<Connection> served = rt_.run(accept_each_client());
    rt_.run([](std::vector<Connection> served, std::vector<test::Client> clients) -> asio::awaitable<void> {
      for (Connection& c : served) EXPECT_TRUE(co_await c.handshake());
      for (test::Client& c : clients) EXPECT_TRUE(co_await c.connection.handshake());
    }(served, clients_));

    for (auto& w : workers) w->stop();
    served.clear();
    server_ = {};
    if (first_ends_first) {
      workers[0].reset();
      workers[1].reset();
    } else {
      workers[1].reset();
      workers[0].reset();
    }
    for (test::Client& c : clients_) c.endpoint.close(0, "next");
    clients_.clear();
  }
}

}  // namespace
}  // namespace qev::quic::testing
