/*
 * Pins the settings the server hands to QUIC connections, so that a changed timeout, window or
 * buffer shows up here.
 */
#include "server/app/transport.hpp"

#include <gtest/gtest.h>

namespace qev::server {
namespace {

TEST(TransportTest, TheServersSettings) {
  const quic::TransportConfig t = transport_config(false, env::CongestionControl::bbr);
  EXPECT_EQ(t.idle_timeout, std::chrono::milliseconds(20'000));
  EXPECT_EQ(t.keep_alive, std::chrono::seconds(4));
  EXPECT_EQ(t.max_concurrent_bidi_streams, 16u);
  EXPECT_EQ(t.max_concurrent_uni_streams, 64u);
  EXPECT_EQ(t.stream_receive_window, 8'388'608u);
  EXPECT_EQ(t.receive_window, 67'108'864u);
  EXPECT_EQ(t.send_window, 33'554'432u);
  EXPECT_EQ(t.datagram_receive_buffer, 1'048'576u);
  EXPECT_EQ(t.datagram_send_buffer, 16'384u);
  EXPECT_EQ(t.congestion, quic::Congestion::bbr);

  // The flag multiplies the datagram send buffer by eight (16,384 × 8 = 131,072), and the
  // congestion choice passes straight through from the second argument.
  const quic::TransportConfig big = transport_config(true, env::CongestionControl::cubic);
  EXPECT_EQ(big.datagram_send_buffer, 131'072u);
  EXPECT_EQ(big.congestion, quic::Congestion::cubic);
}

}  // namespace
}  // namespace qev::server
