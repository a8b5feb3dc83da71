// A QUIC server on loopback whose connections conn::serve serves against
// the fixture's hub, and members' clients that talk to it over real QUIC:
// the bench of the tests that follow a session past its login (file
// streams, media, requests that ring other members).
#pragma once

#include <memory>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "fixture.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "server/conn/serve.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/quic_fixture.hpp"

namespace qev::conn::testing {

class ConnServerTest : public ConnTest {
 protected:
  ConnServerTest() {
    auto config = tls::server_config(quic::testing::test_identity(), {test::kAlpn}, {});
    if (!config) throw std::runtime_error(config.error().chain());
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, *config, rt_.context());
    if (!bound) throw std::runtime_error(bound.error().chain());
    server_ = bound->endpoint;
    asio::co_spawn(rt_.context(), accept_loop(server_, hub_, limits_), asio::detached);
    auto client_side = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    if (!client_side) throw std::runtime_error(client_side.error().chain());
    clients_ = client_side->endpoint;
  }
  ~ConnServerTest() override {
    server_.close(0, "test over");
    clients_.close(0, "test over");
    rt_.run([](quic::Endpoint a, quic::Endpoint b) -> asio::awaitable<void> {
      co_await a.wait_idle(std::chrono::milliseconds(300));
      co_await b.wait_idle(std::chrono::milliseconds(300));
    }(server_, clients_));
  }

  static asio::awaitable<void> accept_loop(quic::Endpoint server, std::shared_ptr<hub::Hub> hub, SessionLimits limits) {
    const auto executor = co_await asio::this_coro::executor;
    while (auto incoming = co_await server.accept()) {
      auto admission = hub::admit(hub, incoming->remote_address().address(), true);
      auto connection = incoming->accept();
      if (!connection || admission.verdict != hub::Verdict::admitted) continue;
      asio::co_spawn(executor, serve(hub, *connection, std::move(admission.slot), limits), asio::detached);
    }
  }

  template <class T>
  T run(asio::awaitable<T> step) {
    return rt_.run(std::move(step), std::chrono::seconds(10));
  }

  // A client (with the key made from `seed`, when given) that connected,
  // wrote the preamble and read `hello`.
  std::unique_ptr<test::QevClient> greeted(const crypto::Block32* seed = nullptr) {
    auto c = seed ? std::make_unique<test::QevClient>(*seed) : std::make_unique<test::QevClient>();
    const Status ok = run(c->greet(clients_, server_.local_address()));
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().chain());
    return c;
  }
  // A stored member of `role`, logged in.
  std::unique_ptr<test::QevClient> logged_in(MemberRole role = MemberRole::member,
                                             const crypto::Block32* seed = nullptr) {
    auto c = greeted(seed);
    EXPECT_TRUE(db::upsert_member(hub().db, c->id(), "m", role, false, clock().unix_ms()));
    const auto ready = run(c->login());
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }

  SessionLimits limits_{.login_deadline = std::chrono::seconds(5),
                        .refusal_pause = std::chrono::milliseconds(20),
                        .writer_grace = std::chrono::seconds(1)};
  test::Runtime rt_{4};
  quic::Endpoint server_;
  quic::Endpoint clients_;
};

}  // namespace qev::conn::testing
