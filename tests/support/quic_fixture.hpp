// A loopback QUIC server and client for the QUIC tests: one runtime, one
// server endpoint on 127.0.0.1 with a freshly made identity, helpers to
// connect to it and to accept on it, and the coroutines tests share. The
// coroutines are compiled once, in quic_fixture.cpp: each costs seconds of
// compile time in every file that would otherwise inline it.
#pragma once

#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/timeout.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "support/quic_client.hpp"
#include "support/time_scale.hpp"

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ASSERT_TRUE for coroutines returning awaitable<void>: gtest's ASSERT_*
// macros `return`, which a coroutine may not.
#define CO_ASSERT(cond)                            \
  do {                                             \
    if (!(cond)) {                                 \
      ADD_FAILURE() << "assertion failed: " #cond; \
      co_return;                                   \
    }                                              \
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
const tls::ServerIdentity& test_identity();

// Random bytes, the same for the same seed.
std::vector<std::uint8_t> random_data(std::size_t n, unsigned seed);

// Reads a stream to its end; none (and a test failure) when it fails.
asio::awaitable<std::optional<std::vector<std::uint8_t>>> read_all(RecvStream& s);

// Echoes the first bidirectional stream back, then holds the connection
// until it closes.
asio::awaitable<void> echo(Connection c);
// Accepts every attempt and echoes on each connection.
asio::awaitable<void> echo_server(Endpoint server);

// A connected pair, both handshakes done.
struct Pair {
  Connection client;
  Connection server;
};

class QuicTest : public ::testing::Test {
 protected:
  // Starts the server with `transport` on `address` (port chosen by the OS).
  void start_server(TransportConfig transport = {}, std::string_view address = "127.0.0.1",
                    EndpointConfig config = {});
  // Closes everything and lets the close exchanges finish before the
  // runtime stops.
  void TearDown() override;

  // Where clients reach the server.
  asio::ip::udp::endpoint server_address() const { return server_target_; }

  // A client connection to the server (handshake not awaited).
  Connection connect(std::vector<std::string> alpn = {test::kAlpn},
                     CertificateCheck check = CertificateCheck::insecure_accept_any(),
                     TransportConfig transport = {});

  // Starts the server with `server_transport` and connects one client with
  // `client_transport`; both handshakes done.
  Pair pair(TransportConfig server_transport = {}, TransportConfig client_transport = {});

  // Runs `task` on the runtime without waiting for it. It must not use the
  // fixture: it may outlive the test body.
  void spawn(asio::awaitable<void> task);

  // The next attempt on the server, accepted.
  asio::awaitable<Connection> accept_one();

  // Accepts one attempt per client made so far by connect() and returns the
  // server's sides in the order the clients were made. Attempts race, so the
  // order they are accepted in says nothing about who is who: each is
  // matched by the address it came from.
  asio::awaitable<std::vector<Connection>> accept_each_client();

  test::Runtime rt_{4};
  Endpoint server_;
  asio::ip::udp::endpoint server_target_;
  std::vector<test::Client> clients_;
};

}  // namespace qev::quic::testing
