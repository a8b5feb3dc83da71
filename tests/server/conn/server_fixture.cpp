/*
 * Brings up a server endpoint and a client endpoint on loopback in one runtime and serves admitted
 * connections against the fixture's hub. The accept loop runs detached on the runtime's strand
 * while a test drives its clients step by step through run(). greeted() takes a client as far as
 * `hello`, and logged_in() builds on it, storing the member first. The destructor closes both
 * endpoints and gives them time to go idle while the runtime still exists.
 */
#include "server_fixture.hpp"

#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "support/quic_fixture.hpp"

namespace qev::conn::testing {

ConnServerTest::ConnServerTest() {
  auto config = tls::server_config(quic::testing::test_identity(), {test::kAlpn}, {});
  if (!config) throw std::runtime_error(config.error().chain());
  // Port 0 lets the system pick a free port; greeted() reads the chosen one from local_address().
  auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, *config, rt_.context());
  if (!bound) throw std::runtime_error(bound.error().chain());
  server_ = bound->endpoint;
  asio::co_spawn(rt_.strand(), accept_loop(server_, hub_, limits_), asio::detached);
  auto client_side = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
  if (!client_side) throw std::runtime_error(client_side.error().chain());
  clients_ = client_side->endpoint;
}

ConnServerTest::~ConnServerTest() {
  server_.close(0, "test over");
  clients_.close(0, "test over");
  // The endpoints are passed as parameters, so the coroutine frame holds them itself.
  rt_.run([](quic::Endpoint a, quic::Endpoint b) -> asio::awaitable<void> {
    co_await a.wait_idle(std::chrono::milliseconds(300));
    co_await b.wait_idle(std::chrono::milliseconds(300));
  }(server_, clients_));
  // A writer's presence wake-up waits on the fake clock holding an executor
  // of this fixture's contexts, which go before the hub's bench does.
  clock().drop_pending();
}

// Runs detached, so it takes its arguments by value. It ends when accept() yields nothing.
asio::awaitable<void> ConnServerTest::accept_loop(quic::Endpoint server, std::shared_ptr<hub::Hub> hub,
                                                  SessionLimits limits) {
  while (auto incoming = co_await server.accept()) {
    auto admission = hub::admit(hub, incoming->remote_address().address(), true);
    auto connection = incoming->accept();
    if (!connection || admission.verdict != hub::Verdict::admitted) continue;
    // On the connection's own executor, as the server runs it.
    const auto executor = connection->executor();
    // The admission slot moves into serve(), so the session holds it from here on.
    asio::co_spawn(executor, serve(hub, *connection, std::move(admission.slot), limits), asio::detached);
  }
}

std::unique_ptr<test::QevClient> ConnServerTest::greeted(const crypto::Block32* seed) {
  auto c = seed ? std::make_unique<test::QevClient>(*seed) : std::make_unique<test::QevClient>();
  const Status ok = run(c->greet(clients_, server_.local_address()));
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().chain());
  return c;
}

std::unique_ptr<test::QevClient> ConnServerTest::logged_in(MemberRole role, const crypto::Block32* seed) {
  auto c = greeted(seed);
  // The row must exist before the login: without one, and without an invite, the login is refused.
  EXPECT_TRUE(db::upsert_member(hub().db, c->id(), "m", role, false, clock().unix_ms()));
  const auto ready = run(c->login());
  EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
  return c;
}

std::pair<std::uint64_t, std::string> ConnServerTest::close_of(test::QevClient& c) {
  const quic::Error e = run(c.closed());
  EXPECT_EQ(e.errc, quic::Errc::application_closed) << e.text();
  return {e.code, e.reason};
}

// A missing reply becomes "no frame: ..." so that a failed comparison prints the cause.
std::string ConnServerTest::error_of(const Result<test::ServerFrame>& frame) {
  if (!frame) return "no frame: " + frame.error().chain();
  return test::text_at(frame->body, {"ev", "code"}).value_or("?") + ": " +
         test::text_at(frame->body, {"ev", "message"}).value_or("?");
}

}  // namespace qev::conn::testing
