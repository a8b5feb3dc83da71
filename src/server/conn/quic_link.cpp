#include "server/conn/quic_link.hpp"

namespace qev::conn {

hub::LinkStats QuicLink::stats() const {
  const quic::Stats s = connection_.stats();
  return {.rtt = s.rtt, .min_rtt = s.min_rtt, .lost_packets = s.lost_packets, .sent_packets = s.sent_packets};
}

}  // namespace qev::conn
