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

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace qev::quic::testing {

using namespace std::chrono_literals;

// One identity for the whole test program: making keys is not what is tested.
inline const tls::ServerIdentity& test_identity() {
  static const tls::ServerIdentity id = [] {
    auto made = tls::make_identity();
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }();
  return id;
}

class QuicTest : public ::testing::Test {
 protected:
  // Starts the server with `transport` (and the given endpoint config).
  void start_server(TransportConfig transport = {}, EndpointConfig config = {}) {
    auto server = tls::server_config(test_identity(), {std::string(tls::alpn)}, transport);
    ASSERT_TRUE(server) << server.error();
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, std::move(config), *server,
                                    rt_.context());
    ASSERT_TRUE(bound) << bound.error().message();
    server_ = bound->endpoint;
  }

  void TearDown() override {
    // Close everything and let the close exchanges finish before the
    // runtime stops.
    for (auto& c : clients_) c.endpoint.close(0, "test over");
    if (server_) server_.close(0, "test over");
    auto idle = [](Endpoint e) -> asio::awaitable<bool> { co_return co_await e.wait_idle(2s); };
    for (auto& c : clients_) rt_.run(idle(c.endpoint));
    if (server_) rt_.run(idle(server_));
    clients_.clear();
    server_ = {};
  }

  asio::ip::udp::endpoint server_address() const { return server_.local_address(); }

  // A client connection to the server (handshake not awaited).
  Connection connect(std::vector<std::string> alpn = {std::string(tls::alpn)},
                     CertificateCheck check = CertificateCheck::insecure_accept_any(),
                     TransportConfig transport = {}) {
    auto c = test::connect(rt_.context(), server_address(), std::move(alpn), check, transport);
    EXPECT_TRUE(c) << (c ? "" : c.error());
    if (!c) return {};
    clients_.push_back(*c);
    return c->connection;
  }

  // The next attempt on the server, accepted.
  asio::awaitable<Connection> accept_one() {
    auto in = co_await server_.accept();
    if (!in) co_return Connection{};
    auto conn = in->accept();
    co_return conn ? *conn : Connection{};
  }

  test::Runtime rt_{4};
  Endpoint server_;
  std::vector<test::Client> clients_;
};

}  // namespace qev::quic::testing
