// quic::Connection: a handle to one QUIC connection, client or server side.
// Copies share the connection; it closes with code 0 and no reason once the
// last handle (connection or stream) is gone. Every member is safe to call
// from any thread. Awaitable members run on the connection's strand and
// resume the caller on its own executor; each supports per-operation
// cancellation and ends with the connection's close error once it closes.
#pragma once

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "base/shared_bytes.hpp"
#include "quic/error.hpp"
#include "quic/stream.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qev::quic {

// A snapshot of the transport's view of the connection.
struct Stats {
  // The smoothed round-trip time; the initial estimate before any sample.
  std::chrono::nanoseconds rtt{0};
  // The lowest sample seen; zero before the first sample.
  std::chrono::nanoseconds min_rtt{0};
  std::chrono::nanoseconds latest_rtt{0};
  std::uint64_t sent_packets = 0;
  // Packets declared lost that carried stream data (counted per stream, so a
  // packet with frames of two streams counts twice) or datagrams. The
  // transport keeps no connection-wide total; this is its closest measure.
  std::uint64_t lost_packets = 0;
  std::uint64_t congestion_window = 0;
  std::uint64_t bytes_in_flight = 0;
};

class Connection {
 public:
  Connection() = default;
  explicit operator bool() const { return handle_ != nullptr; }

  // Completes when the TLS handshake is done (ALPN agreed, certificate
  // checked). Errors: the close error, e.g. transport_error with the TLS
  // alert for a refused ALPN.
  asio::awaitable<Result<void, Error>> handshake();

  // Streams the peer opens, in the order it opened them.
  asio::awaitable<Result<BiStream, Error>> accept_bi();
  asio::awaitable<Result<RecvStream, Error>> accept_uni();
  // Opens a stream, waiting while the peer's stream limit is reached.
  asio::awaitable<Result<BiStream, Error>> open_bi();
  asio::awaitable<Result<SendStream, Error>> open_uni();

  // Queues an unreliable datagram. When the queue's bytes would pass the
  // send buffer, the oldest queued datagrams are dropped. False when the
  // connection is closed, the peer takes no datagrams, or it is too large.
  // The shared form sends from `data` itself: one buffer serves any number
  // of connections.
  bool send_datagram(ByteView data);
  bool send_datagram(SharedBytes data);
  // The next datagram from the peer. Unread datagrams wait in a queue of
  // TransportConfig::datagram_receive_buffer bytes that drops its oldest.
  asio::awaitable<Result<Bytes, Error>> read_datagram();
  // The largest datagram payload that fits one packet on the current path
  // within what the peer takes; 0 before the handshake or when the peer
  // takes none. It grows once path-MTU discovery finds a larger path (from
  // the 1200-byte packets every path carries up to 1452).
  std::size_t max_datagram_size() const;

  // TLS keying material (RFC 5705 / TLS 1.3 exporter) with an empty context.
  // Errors: invalid_argument when the TLS layer cannot export (no handshake
  // yet), the close error.
  asio::awaitable<Result<std::array<std::uint8_t, 32>, Error>> export_keying_material(
      std::string label);

  Stats stats() const;
  asio::ip::udp::endpoint remote_address() const;

  // Where the connection's own work runs (a strand of one I/O thread). A
  // task that runs there reads and writes the connection's streams without
  // handing each operation to another thread. Empty without a connection.
  asio::any_io_executor executor() const;

  // Closes with an application code and reason phrase, which the peer sees.
  // Pending operations end with locally_closed. Idempotent: the first close
  // (or failure) decides the reason.
  void close(std::uint64_t code, std::string_view reason);
  // Waits until the connection has closed; returns how.
  asio::awaitable<Error> closed();
  // How it closed, or none while open.
  std::optional<Error> close_reason() const;

  bool operator==(const Connection& o) const;

 private:
  friend class Endpoint;
  friend class Incoming;
  friend class detail::ConnectionCore;
  explicit Connection(std::shared_ptr<detail::ConnectionHandle> h) : handle_(std::move(h)) {}

  std::shared_ptr<detail::ConnectionHandle> handle_;
};

}  // namespace qev::quic
