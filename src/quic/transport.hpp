// Transport settings of one QUIC connection: flow-control windows, stream
// limits, datagram buffers, keep-alive, idle time-out and the congestion
// controller. Plain data; each connection copies what it is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qev::quic {

enum class Congestion { bbr, cubic };

struct TransportConfig {
  // Announced to the peer; the connection ends after this long without traffic.
  std::chrono::milliseconds idle_timeout{20'000};
  // A PING goes out after this long without sending; zero turns it off.
  std::chrono::milliseconds keep_alive{4'000};
  // Streams the peer may have open at once. A stream counts until both its
  // halves are done at the transport and this side has dropped or read it.
  std::uint64_t max_concurrent_bidi_streams = 16;
  std::uint64_t max_concurrent_uni_streams = 64;
  std::uint64_t stream_receive_window = 8 * 1024 * 1024;
  std::uint64_t receive_window = 64 * 1024 * 1024;
  // Stream bytes this side keeps buffered (written, not yet acknowledged) per
  // connection; writers wait when it is full. A stream never buffers past
  // what the peer's flow control allows it, so a peer that stops reading one
  // stream holds up only that stream.
  std::uint64_t send_window = 32 * 1024 * 1024;
  // Unread incoming datagrams beyond this many bytes drop the oldest.
  std::size_t datagram_receive_buffer = 1024 * 1024;
  // Unsent outgoing datagrams beyond this many bytes drop the oldest.
  std::size_t datagram_send_buffer = 16 * 1024;
  Congestion congestion = Congestion::bbr;
  // Zero: no limit of the transport's own (the caller's deadline decides).
  std::chrono::milliseconds handshake_timeout{0};
};

}  // namespace qev::quic
