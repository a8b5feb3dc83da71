#include "server/app/transport.hpp"

namespace qev::server {

quic::TransportConfig transport_config(bool big_datagram_buffer, env::CongestionControl cc) {
  quic::TransportConfig t;
  t.idle_timeout = std::chrono::milliseconds(20'000);
  t.keep_alive = std::chrono::seconds(4);
  t.max_concurrent_bidi_streams = 16;
  t.max_concurrent_uni_streams = 64;
  t.stream_receive_window = 8 * 1024 * 1024;
  t.receive_window = 64 * 1024 * 1024;
  t.send_window = 32 * 1024 * 1024;
  t.datagram_receive_buffer = 1024 * 1024;
  t.datagram_send_buffer = big_datagram_buffer ? 128 * 1024 : 16 * 1024;
  // The transport has no setting for BBR's first window; it starts from its
  // own default.
  t.congestion = cc == env::CongestionControl::cubic ? quic::Congestion::cubic : quic::Congestion::bbr;
  return t;
}

quic::TransportConfig transport_config() {
  return transport_config(env::trial_enabled("dgram"), env::congestion_control());
}

}  // namespace qev::server
