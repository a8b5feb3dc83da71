// The server's side of QUIC: the protocol it speaks, where its TLS identity
// is kept and which names its certificate carries, and the transport
// settings every connection gets (windows, stream limits, datagram buffers,
// keep-alive, idle time-out, congestion controller). The transport layer
// knows none of these; they are this server's policy.
//
// Thread safety: pure functions; transport_config() reads the process-wide
// switches, which are fixed at their first use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "proto/env.hpp"
#include "quic/tls.hpp"
#include "quic/transport.hpp"

namespace qev::server {

// The one application protocol (ALPN) clients must offer.
inline constexpr std::string_view kAlpn = "vorne/1";

inline std::vector<std::string> alpn_protocols() { return {std::string(kAlpn)}; }

// The certificate and its PKCS#8 key in the data folder, each in DER.
inline tls::IdentityFiles identity_files(const std::filesystem::path& data) {
  return {data / "server-cert.der", data / "server-key.der"};
}
// The names a new certificate is made for.
inline std::vector<std::string> certificate_names() { return {"qev", "localhost"}; }

// The settings for a given "dgram" switch and congestion choice: idle
// time-out 20 s, keep-alive 4 s, 16 bidirectional and 64 unidirectional
// streams from the peer, windows of 8 MiB per stream, 64 MiB per connection
// and 32 MiB to send, datagram buffers of 1 MiB to receive and 16 KiB to
// send (128 KiB with "dgram"), and BBR or Cubic.
quic::TransportConfig transport_config(bool big_datagram_buffer, env::CongestionControl cc);

// The same from the environment: the `AB` switch "dgram" (or "all") and `CC`.
quic::TransportConfig transport_config();

}  // namespace qev::server
