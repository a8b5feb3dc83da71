// A loopback QUIC server and client for the tests of this folder: one
// runtime, one server endpoint on 127.0.0.1 with a freshly made identity,
// and helpers to connect to it and to accept on it.
#pragma once

#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/timeout.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "support/quic_client.hpp"

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <span>
#include <stdexcept>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

// ASSERT_TRUE for coroutines returning awaitable<void>: gtest's ASSERT_*
// macros `return`, which a coroutine may not.
#define CO_ASSERT(cond)                           \
  do {                                            \
    if (!(cond)) {                                \
      ADD_FAILURE() << "assertion failed: " #cond; \
      co_return;                                  \
    }                                             \
  } while (0)

namespace qev::quic::testing {

using namespace std::chrono_literals;

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string text(ByteView b) { return std::string(b.text()); }

// The names a test server's certificate carries.
inline const std::vector<std::string> kTestNames = {"qev", "localhost"};

// One identity for the whole test program: making keys is not what is tested.
inline const tls::ServerIdentity& test_identity() {
  static const tls::ServerIdentity id = [] {
    auto made = tls::make_identity(kTestNames);
    if (!made) throw std::runtime_error(made.error().chain());
    return std::move(*made);
  }();
  return id;
}

class QuicTest : public ::testing::Test {
 protected:
  // Starts the server with `transport` on `address` (port chosen by the OS).
  void start_server(TransportConfig transport = {}, std::string_view address = "127.0.0.1",
                    EndpointConfig config = {}) {
    auto server = tls::server_config(test_identity(), {test::kAlpn}, transport);
    ASSERT_TRUE(server) << server.error();
    auto bound = udp::bind_endpoint({asio::ip::make_address(address), 0}, std::move(config), *server,
                                    rt_.context());
    ASSERT_TRUE(bound) << bound.error();
    server_ = bound->endpoint;
    server_target_ = server_.local_address();
    // A wildcard bind is reached through the loopback of its family.
    if (server_target_.address().is_unspecified())
      server_target_.address(server_target_.address().is_v6()
                                 ? asio::ip::address(asio::ip::address_v6::loopback())
                                 : asio::ip::address(asio::ip::address_v4::loopback()));
  }

  void TearDown() override {
    // Close everything and let the close exchanges finish before the
    // runtime stops.
    std::vector<Endpoint> all;
    for (auto& c : clients_) all.push_back(c.endpoint);
    if (server_) all.push_back(server_);
    for (Endpoint& e : all) e.close(0, "test over");
    rt_.run(all_idle(all));
    clients_.clear();
    server_ = {};
  }

  // Waits a little for every endpoint to finish its closes. Connections
  // that failed their handshake linger for three probe timeouts of the
  // initial RTT (about 3 s); the runtime's shutdown drops those.
  static asio::awaitable<void> all_idle(std::vector<Endpoint> all) {
    const auto deadline = std::chrono::steady_clock::now() + 300ms;
    for (Endpoint& e : all) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      co_await e.wait_idle(left);
    }
  }

  // Accepts one attempt per client made so far by connect() and returns the
  // server's sides in the order the clients were made. Attempts race, so the
  // order they are accepted in says nothing about who is who: each is
  // matched by the address it came from.
  asio::awaitable<std::vector<Connection>> accept_each_client() {
    std::vector<Connection> out(clients_.size());
    for (std::size_t n = 0; n < clients_.size(); ++n) {
      Connection c = co_await accept_one();
      for (std::size_t i = 0; i < clients_.size(); ++i)
        if (clients_[i].endpoint.local_address() == c.remote_address()) out[i] = c;
    }
    co_return out;
  }

  // Where clients reach the server.
  asio::ip::udp::endpoint server_address() const { return server_target_; }

  // A client connection to the server (handshake not awaited).
  Connection connect(std::vector<std::string> alpn = {test::kAlpn},
                     CertificateCheck check = CertificateCheck::insecure_accept_any(),
                     TransportConfig transport = {}) {
    auto c = test::connect(rt_.context(), server_address(), std::move(alpn), check, transport);
    EXPECT_TRUE(c) << (c ? "" : c.error());
    if (!c) return {};
    clients_.push_back(*c);
    return c->connection;
  }

  // Runs `task` on the runtime without waiting for it. It must not use the
  // fixture: it may outlive the test body.
  void spawn(asio::awaitable<void> task) { asio::co_spawn(rt_.context(), std::move(task), asio::detached); }

  // The next attempt on the server, accepted.
  asio::awaitable<Connection> accept_one() {
    auto in = co_await server_.accept();
    if (!in) co_return Connection{};
    auto conn = in->accept();
    co_return conn ? *conn : Connection{};
  }

  test::Runtime rt_{4};
  Endpoint server_;
  asio::ip::udp::endpoint server_target_;
  std::vector<test::Client> clients_;
};

}  // namespace qev::quic::testing
