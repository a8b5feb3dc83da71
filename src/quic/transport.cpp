/*
 * Turns two switches into a TransportConfig, leaving every other setting at its default.
 */
#include "quic/transport.hpp"

namespace qev::quic {

TransportConfig transport_config(bool big_datagram_buffer, bool cubic) {
  TransportConfig t;
  t.datagram_send_buffer = big_datagram_buffer ? 128 * 1024 : 16 * 1024;
  t.congestion = cubic ? Congestion::cubic : Congestion::bbr;
  return t;
}

}  // namespace qev::quic
