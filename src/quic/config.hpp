// Configuration of QUIC endpoints and connections: the server side (TLS
// certificate, accepted ALPN, transport settings), the client side (offered
// ALPN, how the server's certificate is checked) and the endpoint itself.
// Configs are immutable values, cheap to copy and safe to share.
#pragma once

#include "base/result.hpp"
#include "quic/transport.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qev::quic {

namespace detail {
struct ServerTls;
struct ClientTls;
}  // namespace detail

// Built by tls::server_config.
struct ServerConfig {
  std::shared_ptr<const detail::ServerTls> tls;
  TransportConfig transport;
};

using Fingerprint = std::array<std::uint8_t, 32>;

// How a client checks the server's certificate: by the SHA-256 of its DER
// bytes (how Qev invite links identify a server), or not at all (tests).
struct CertificateCheck {
  std::optional<Fingerprint> pinned;
  bool accept_any = false;

  static CertificateCheck pin(const Fingerprint& f) { return {f, false}; }
  static CertificateCheck insecure_accept_any() { return {std::nullopt, true}; }
};

struct ClientConfig {
  std::shared_ptr<const detail::ClientTls> tls;
  std::string server_name = "localhost";  // sent as SNI
  TransportConfig transport;
};

// A client config that offers `alpn` (in order of preference).
// Errors: the TLS layer's message when credentials cannot be built, or
// "no ALPN protocol" for an empty list.
[[nodiscard]] Result<ClientConfig, std::string> client_config(std::vector<std::string> alpn,
                                                              CertificateCheck check,
                                                              TransportConfig transport = {});

struct EndpointConfig {
  // Client attempts that wait for the accept loop; more are dropped unanswered.
  std::size_t max_pending_incoming = 4096;
  // How long a Retry token stays good.
  std::chrono::milliseconds retry_token_lifetime{10'000};
  // Applies this transport's socket options to a freshly bound socket. A
  // failure makes udp::bind_endpoint fall back to a plain socket. Empty: the
  // built-in options. Tests replace it to force the fallback.
  std::function<std::error_code(int fd, bool ipv6)> configure_socket;
};

}  // namespace qev::quic
