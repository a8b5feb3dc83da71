// The transport settings every connection of this server gets (windows,
// stream limits, datagram buffers, keep-alive, idle time-out, congestion
// controller). The transport layer knows none of these; they are this
// server's policy, beside its identity (server/identity.hpp).
//
// Thread safety: pure functions; transport_config() reads the process-wide
// switches, which are fixed at their first use.
#pragma once

#include "proto/env.hpp"
#include "quic/transport.hpp"
#include "server/identity.hpp"

namespace qev::server {

// The settings for a given "dgram" switch and congestion choice: idle
// time-out 20 s, keep-alive 4 s, 16 bidirectional and 64 unidirectional
// streams from the peer, windows of 8 MiB per stream, 64 MiB per connection
// and 32 MiB to send, datagram buffers of 1 MiB to receive and 16 KiB to
// send (128 KiB with "dgram"), and BBR or Cubic.
quic::TransportConfig transport_config(bool big_datagram_buffer, env::CongestionControl cc);

// The same from the environment: the `AB` switch "dgram" (or "all") and `CC`.
quic::TransportConfig transport_config();

}  // namespace qev::server
