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

#include <asio/ip/udp.hpp>

namespace qev::quic {

namespace detail {
struct TlsContext;
}  // namespace detail

// Built by tls::server_config.
struct ServerConfig {
  std::shared_ptr<const detail::TlsContext> tls;
  TransportConfig transport;
};

using Fingerprint = std::array<std::uint8_t, 32>;

// How a client checks the server's certificate: by the SHA-256 of its DER
// bytes (a fingerprint the client got from elsewhere), or not at all (tests).
struct CertificateCheck {
  std::optional<Fingerprint> pinned;
  bool accept_any = false;

  static CertificateCheck pin(const Fingerprint& f) { return {f, false}; }
  static CertificateCheck insecure_accept_any() { return {std::nullopt, true}; }
};

struct ClientConfig {
  std::shared_ptr<const detail::TlsContext> tls;
  std::string server_name = "localhost";  // sent as SNI
  TransportConfig transport;
};

// A client config that offers `alpn` (in order of preference).
// Errors: "no ALPN protocol" for an empty list, "no way to check the
// server's certificate" for an empty check, GnuTLS's text when the
// credentials cannot be built.
[[nodiscard]] Result<ClientConfig> client_config(std::vector<std::string> alpn, CertificateCheck check,
                                                 TransportConfig transport = {});

struct EndpointConfig {
  // Client attempts that wait for the accept loop; more are dropped
  // unanswered (the client tries again after its probe time-out), so that
  // a flood of attempts cannot grow the queue without bound.
  std::size_t max_pending_incoming = 4096;
  // Called on the endpoint's strand with the client's address for each
  // attempt dropped because `max_pending_incoming` attempts already wait:
  // where a server counts or logs overload. It may use the endpoint but
  // must not block: the endpoint receives nothing while it runs.
  std::function<void(const asio::ip::udp::endpoint& remote)> on_shed;
  // Called on the thread that has just read datagrams from the endpoint's
  // socket `socket` (0 for the first; one per worker where each worker
  // reads its own), before they go to their connections: where tests see
  // which thread reads which socket. It must not block.
  std::function<void(std::size_t socket)> on_receive;
  // How long a Retry token stays good.
  std::chrono::milliseconds retry_token_lifetime{10'000};
  // Bytes of received datagrams the socket may hold before the kernel drops
  // more; it is what carries a burst while the endpoint catches up. The
  // kernel may grant less (udp::Bound says what it granted).
  std::size_t socket_receive_buffer = 8 * 1024 * 1024;
  std::size_t socket_send_buffer = 4 * 1024 * 1024;
  // Applies this transport's socket options to a freshly bound socket. A
  // failure makes udp::bind_endpoint fall back to a plain socket. Empty: the
  // built-in options. Tests replace it to force the fallback.
  std::function<std::error_code(asio::ip::udp::socket::native_handle_type fd, bool ipv6)> configure_socket;
  // Keeps the group of sockets sharing a server's port (udp::bind_endpoint
  // with several workers) to the server's own: given the first socket,
  // before it binds, and how many the group has. A failure makes the
  // endpoint read one socket (udp::Bound::ungrouped). Empty: the system's
  // way. Tests replace it to force the fallback.
  std::function<std::error_code(asio::ip::udp::socket::native_handle_type fd, std::size_t members)> keep_group;
  // Each I/O context the connections are served on is run by one thread
  // alone (udp::bind_endpoint's list of workers sets it). A connection's
  // work then runs on its context itself rather than on a strand of it, and
  // work handed from one connection to another of the same thread runs at
  // once rather than queued behind everything else: with one thread there
  // is nothing for a strand to keep apart.
  bool one_thread_per_context = false;
};

}  // namespace qev::quic
