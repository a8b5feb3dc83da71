// Datagrams: the send and receive queues (each drops its oldest when full),
// packing queued datagrams into packets, and the largest payload the path
// carries in one packet.
#include "quic/detail/connection_core.hpp"

namespace qev::quic::detail {

namespace {

// Bytes a short-header packet adds around its frames: the first byte, the
// peer's connection ID, a packet number and the AEAD tag. ngtcp2 writes
// the packet number in 1 to 4 bytes, as many as the packets in flight need;
// 2 bytes cover up to 32,767 of them (47 MB of 1444-byte packets), so the
// capacity counts 2: counting 4 would cost the 2 bytes by which a client's
// largest datagram (1406 bytes, from a 1452-byte path) outgrows what ngtcp2
// could then relay on its largest probed path (1444 bytes). Past that many
// packets in flight a largest datagram waits for acknowledgements.
constexpr std::size_t kShortHeaderOverhead = 1 + 2 + 16;
// A DATAGRAM frame's type and length (a 2-byte varint: payloads stay far
// below 16384 bytes).
constexpr std::size_t kDatagramFrameOverhead = 1 + 2;

}  // namespace

bool ConnectionCore::datagram_fits(std::size_t size) const {
  if (size > transport_.datagram_send_buffer) return false;
  if (!dgram_known_.load(std::memory_order_acquire)) return true;  // decided at the handshake
  return size <= max_dgram_.load(std::memory_order_relaxed);
}

// The payload that fits one packet on the current path, within what the
// peer takes. Path-MTU discovery raises it after the handshake (from the
// 1200 bytes every path carries to as much as 1444 bytes, the largest size
// ngtcp2 0.12 probes below its 1452-byte limit), so the write loop calls
// this after each round.
std::size_t ConnectionCore::datagram_basis() const {
  return ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_) << 8 | ngtcp2_conn_get_dcid(conn_)->datalen;
}

void ConnectionCore::refresh_datagram_capacity() {
  if (!conn_ || !handshake_done_) return;
  dgram_basis_ = datagram_basis();
  const ngtcp2_transport_params* remote = ngtcp2_conn_get_remote_transport_params(conn_);
  std::size_t max = 0;
  if (remote && remote->max_datagram_frame_size > kDatagramFrameOverhead) {
    const std::size_t packet = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
    const std::size_t overhead =
        kShortHeaderOverhead + ngtcp2_conn_get_dcid(conn_)->datalen + kDatagramFrameOverhead;
    if (packet > overhead) max = packet - overhead;
    // Tainted (the peer's transport parameter), hence the bound above.
    max = static_cast<std::size_t>(std::min<std::uint64_t>(max, remote->max_datagram_frame_size - kDatagramFrameOverhead));
  }
  max_dgram_.store(max, std::memory_order_relaxed);
  dgram_known_.store(true, std::memory_order_release);
}

void ConnectionCore::queue_datagram(SharedBytes data) {
  if (error_ || state_ >= State::closing) return;
  if (handshake_done_ && data.size() > max_dgram_.load(std::memory_order_relaxed)) return;
  if (dgram_tx_.push(std::move(data)) && state_ == State::established) schedule_write();
}

std::optional<ngtcp2_ssize> ConnectionCore::write_datagram_packet(std::uint8_t* dest, std::size_t destlen,
                                                                  ngtcp2_path_storage& ps, ngtcp2_pkt_info& pi,
                                                                  ngtcp2_tstamp ts) {
  if (state_ != State::established) return std::nullopt;
  while (!dgram_tx_.empty()) {
    const SharedBytes& d = dgram_tx_.front();
    // Queued before the handshake, or the path shrank since (a new path
    // starts again at 1200 bytes): it can never leave.
    if (d.size() > max_dgram_.load(std::memory_order_relaxed)) {
      dgram_tx_.pop();
      continue;
    }
    ngtcp2_vec v{const_cast<std::uint8_t*>(d.data()), d.size()};
    int accepted = 0;
    const ngtcp2_ssize n = ngtcp2_conn_writev_datagram(conn_, &ps.path, &pi, dest, destlen, &accepted,
                                                       NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &v, 1, ts);
    if (accepted || n == NGTCP2_ERR_INVALID_ARGUMENT) dgram_tx_.pop();  // sent, or too big for the peer
    if (n == NGTCP2_ERR_INVALID_ARGUMENT) continue;
    if (n == NGTCP2_ERR_INVALID_STATE) {  // the peer takes no datagrams
      dgram_tx_.clear();
      break;
    }
    // Nothing written (congestion or pacing): the streams' turn, which
    // ngtcp2 limits the same way but which may still carry an ACK.
    if (n == 0) break;
    return n;
  }
  return std::nullopt;
}

int ConnectionCore::on_datagram(const std::uint8_t* data, std::size_t len) {
  if (!dgram_readers_.empty()) {
    dgram_readers_.pop()->complete(DatagramResult(Bytes(data, data + len)));
    return 0;
  }
  (void)dgram_rx_.push(Bytes(data, data + len));  // a datagram larger than the whole buffer is dropped
  return 0;
}

int ConnectionCore::on_lost_datagram() {
  ++lost_datagrams_;
  return 0;
}

void ConnectionCore::start_datagram_read(WaiterPtr<DatagramResult> w) {
  if (!dgram_rx_.empty()) return w->complete(DatagramResult(dgram_rx_.pop()));
  if (error_) return w->complete(DatagramResult(fail(*error_)));
  dgram_readers_.push(std::move(w));
}

}  // namespace qev::quic::detail
