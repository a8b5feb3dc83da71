/*
 * Runs real client and server connections over loopback and checks what both ends observe:
 * handshake results, exported keys, close codes and timeouts. A test starts the server, connects a
 * client through the fixture, then runs a coroutine to its end with rt_.run. Checks are made on
 * both sides where possible, because an error seen by one end has to arrive at the other with the
 * right code. The order of awaits matters, since handshakes must finish before keys are exported
 * and a stream must carry data before the peer can accept it.
 */
#include "support/quic_fixture.hpp"

#include "quic/detail/tls_context.hpp"

namespace qev::quic::testing {
namespace {

TEST_F(QuicTest, HandshakeAndEcho) {
  start_server();
  // The echo side has to run in the background, because the client below waits for its reply.
  spawn(echo_server(server_));
  Connection client = connect();
  // The closure is a temporary that lives until run returns, and the coroutine reaches its
  // captures through it. Spawning this coroutine to outlive the statement would leave those
  // references dangling.
  auto echoed = rt_.run([&]() -> asio::awaitable<std::string> {
    auto hs = co_await client.handshake();
    EXPECT_TRUE(hs) << (hs ? "" : hs.error().text());
    auto s = co_await client.open_bi();
    if (!s) co_return "no stream";
    co_await s->send.write_all(bytes("hello"));
    s->send.finish();
    std::vector<std::uint8_t> back(5);
    auto r = co_await s->recv.read_exact(back);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    co_return text(back);
  }());
  EXPECT_EQ(echoed, "hello");
  const Stats st = client.stats();
  EXPECT_GT(st.min_rtt.count(), 0);
  EXPECT_LE(st.min_rtt, st.latest_rtt);
  // Made of the samples (min_rtt shows one was taken), never below the
  // least of them. How long a loopback round trip takes is not this test's
  // business: on a busy machine it can exceed the initial estimate.
  EXPECT_GE(st.rtt, st.min_rtt);
  EXPECT_GE(st.sent_packets, 3u);
  EXPECT_EQ(st.lost_packets, 0u);
  EXPECT_EQ(client.remote_address(), server_address());
}

TEST_F(QuicTest, ClientOfferingAnotherProtocolFailsTheHandshakeOnBothSides) {
  start_server();
  Connection client = connect({"other/1", "h3"});
  rt_.run([&]() -> asio::awaitable<void> {
    Connection server = co_await accept_one();
    auto s = co_await server.handshake();
    auto c = co_await client.handshake();
    // GoogleTest's ASSERT_ macros contain a plain return, which a coroutine may not use, so checks
    // that guard later accesses use CO_ASSERT here.
    CO_ASSERT(!(s));
    CO_ASSERT(!(c));
    // CRYPTO_ERROR with the TLS alert no_application_protocol (120).
    EXPECT_EQ(c.error().errc, Errc::transport_error);
    EXPECT_EQ(c.error().code, 0x100u + 120);
    EXPECT_EQ(s.error().code, 0x100u + 120);
  }());
}

TEST_F(QuicTest, PinnedCertificateDecidesTheHandshake) {
  start_server();
  spawn(echo_server(server_));
  Fingerprint wrong = test_identity().fingerprint;
  // A single flipped bit is enough to show that the pin is really compared, and the fingerprint
  // still has the right size.
  wrong[0] ^= 1;
  struct Case {
    const char* name;
    Fingerprint pin;
    bool ok;
  };
  for (const Case& c : {Case{"the server's fingerprint", test_identity().fingerprint, true},
                        Case{"another fingerprint", wrong, false}}) {
    SCOPED_TRACE(c.name);
    Connection client = connect({"vorne/1"}, CertificateCheck::pin(c.pin));
    auto r = rt_.run(client.handshake());
    EXPECT_EQ(r.ok(), c.ok) << (r ? "" : r.error().text());
  }
}

TEST_F(QuicTest, ExportedKeyingMaterialMatchesAcrossSidesAndDiffersPerLabelAndConnection) {
  start_server();
  Connection client1 = connect();
  Connection client2 = connect();
  rt_.run([&]() -> asio::awaitable<void> {
    std::vector<Connection> servers = co_await accept_each_client();
    // servers[0] is the server's end of client1: the equal keys expected below depend on the list
    // following the order in which the clients connected.
    Connection server1 = servers[0];
    CO_ASSERT(server1 && servers[1]);
    // Exported keys derive from the secrets of the finished handshake, so all four ends complete
    // it first.
    for (Connection c : {client1, client2, servers[0], servers[1]}) EXPECT_TRUE(co_await c.handshake());

    const std::string login = "EXPORTER-vorne-login", submission = "EXPORTER-vorne-submission";
    auto login_c = co_await client1.export_keying_material(login);
    auto login_s = co_await server1.export_keying_material(login);
    auto submission_c = co_await client1.export_keying_material(submission);
    auto submission_s = co_await server1.export_keying_material(submission);
    auto other_conn = co_await client2.export_keying_material(login);
    CO_ASSERT(login_c && login_s && submission_c && submission_s && other_conn);
    EXPECT_EQ(*login_c, *login_s);
    EXPECT_EQ(*submission_c, *submission_s);
    // The label separates keys within one connection, and the connection's own secrets separate
    // them for the same label.
    EXPECT_NE(*login_c, *submission_c);
    EXPECT_NE(*login_c, *other_conn);
  }());
}

TEST_F(QuicTest, ClientOfferingNoProtocolAtAllFailsTheHandshakeOnBothSides) {
  start_server();
  // client_config refuses an empty list, so build what such a client sends.
  auto tls = detail::make_tls_context(detail::Side::client, {});
  ASSERT_TRUE(tls) << tls.error();
  ClientConfig silent;
  silent.tls = *tls;
  // Port 0 lets the system choose a free port, so parallel runs do not collide.
  auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
  ASSERT_TRUE(bound) << bound.error();
  clients_.push_back({bound->endpoint, {}});
  auto client = bound->endpoint.connect(server_address(), silent);
  ASSERT_TRUE(client);
  rt_.run([&]() -> asio::awaitable<void> {
    Connection server = co_await accept_one();
    auto s = co_await server.handshake();
    auto c = co_await client->handshake();
    CO_ASSERT(!s && !c);
    // CRYPTO_ERROR with the TLS alert no_application_protocol (120).
    EXPECT_EQ(c.error().code, 0x100u + 120);
    EXPECT_EQ(s.error().code, 0x100u + 120);
  }());
}

// The name of 40 bytes exceeds the limit, yet connect still returns a connection: the setup
// failure is reported by handshake, as a transport error whose reason names the GnuTLS call.
TEST_F(QuicTest, AFailedTlsSetupSaysWhatGnuTlsSaid) {
  start_server();
  // GnuTLS takes protocol names of at most 31 bytes.
  Connection client = connect({std::string(40, 'p')});
  auto r = rt_.run(client.handshake());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().errc, Errc::transport_error);
  EXPECT_EQ(r.error().code, 0x1u);  // INTERNAL_ERROR
  // The message text comes from the library at run time, so a change in its wording does not break
  // the test.
  EXPECT_EQ(r.error().reason,
            std::string("TLS setup: gnutls_alpn_set_protocols: ") + gnutls_strerror(GNUTLS_E_INVALID_REQUEST));
}

TEST_F(QuicTest, CloseCodeAndReasonReachThePeerAndItsWaitingOperations) {
  start_server();
  Connection client = connect();
  rt_.run([&]() -> asio::awaitable<void> {
    Connection server = co_await accept_one();
    EXPECT_TRUE(co_await server.handshake());
    auto s = co_await client.open_bi();
    CO_ASSERT(s);
    // Opening a stream sends nothing by itself in QUIC. Without this byte the server would not
    // learn of the stream and accept_bi would keep waiting.
    co_await s->send.write_all(bytes("x"));
    auto in = co_await server.accept_bi();
    CO_ASSERT(in);

    server.close(4, "removed");
    std::vector<std::uint8_t> buf(8);
    auto read = co_await s->recv.read_some(buf);  // waiting when the close arrives
    CO_ASSERT(!(read));
    // Both ends report the same code and reason, but errc tells who closed: application_closed at
    // the peer, locally_closed at the caller.
    const Error expected{Errc::application_closed, 4, "removed"};
    EXPECT_EQ(read.error(), expected);
    const Error client_end = co_await client.closed();
    EXPECT_EQ(client_end, expected);
    EXPECT_EQ(client.close_reason(), expected);
    const Error server_end = co_await server.closed();
    EXPECT_EQ(server_end, (Error{Errc::locally_closed, 4, "removed"}));
    // Operations started after the close must fail as well, not only those that were waiting.
    auto late = co_await client.open_uni();
    EXPECT_FALSE(late);
  }());
}

TEST_F(QuicTest, DroppingTheLastHandleClosesTheConnection) {
  start_server();
  Connection client = connect();
  rt_.run([&]() -> asio::awaitable<void> {
    {
      // This is the test's only handle to the server side, so leaving the block releases it. The
      // client handle stays alive outside, so the close can only come from the server, with code 0
      // and an empty reason.
      Connection server = co_await accept_one();
      EXPECT_TRUE(co_await server.handshake());
    }
    const Error end = co_await client.closed();
    EXPECT_EQ(end, (Error{Errc::application_closed, 0, ""}));
  }());
}

TEST_F(QuicTest, IdleTimeoutEndsAQuietConnectionUnlessKeptAlive) {
  // Pings ten times as often as the idle timeout: only a machine that
  // stalls the client for a whole second could let the kept-alive one end.
  TransportConfig fast;
  fast.idle_timeout = 1s;
  // Zero turns keep-alive off. The server keeps this setting in both cases, so only the client's
  // pings can hold a connection open.
  fast.keep_alive = 0ms;
  start_server(fast);
  struct Case {
    const char* name;
    std::chrono::milliseconds client_keep_alive;
    bool ends;
  };
  for (const Case& c : {Case{"no keep-alive", 0ms, true}, Case{"client pings every 100 ms", 100ms, false}}) {
    SCOPED_TRACE(c.name);
    TransportConfig client_transport = fast;
    client_transport.keep_alive = c.client_keep_alive;
    // Each case gets a fresh connection, since the first one ends by timing out.
    Connection client = connect({"vorne/1"}, CertificateCheck::insecure_accept_any(), client_transport);
    rt_.run([&]() -> asio::awaitable<void> {
      Connection server = co_await accept_one();
      EXPECT_TRUE(co_await server.handshake());
      EXPECT_TRUE(co_await client.handshake());
      // Without keep-alive the connection ends after the longer of the idle
      // timeout and three probe timeouts, which grow with the round trips.
      // Kept alive, it must outlive three idle timeouts.
      auto wait = timed(client.closed(), c.ends ? test::patience() : 3s);
      auto ended = co_await std::move(wait);
      // An empty result from timed means the wait ran out with the connection still open, which is
      // the outcome wanted when the client pings.
      if (c.ends) {
        CO_ASSERT(ended);
        EXPECT_EQ(ended->errc, Errc::timed_out);
        // An idle timeout is silent in QUIC, so the server has to reach it by its own timer and
        // reports timed_out, not a close by the peer.
        const Error server_end = co_await server.closed();
        EXPECT_EQ(server_end.errc, Errc::timed_out);
      } else {
        EXPECT_FALSE(ended) << ended->text();
      }
    }());
  }
}

}  // namespace
}  // namespace qev::quic::testing
