// Sending: the write loop (packets from ngtcp2 in segmented bursts, paced),
// what goes into each packet, the hand-over to the worker's queue of
// outgoing packets and its back-pressure, the one timer and the statistics
// refreshed as packets are read.
#include "quic/detail/connection_core.hpp"

#include "quic/detail/endpoint_core.hpp"
#include "quic/detail/timers.hpp"
#include "quic/detail/tx_queue.hpp"

#include <asio/dispatch.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace qev::quic::detail {

namespace {

// UDP_MAX_SEGMENTS of the kernel.
constexpr std::size_t kMaxSegments = 64;
// Bursts written per turn on the strand before yielding to other work.
constexpr int kMaxBurstsPerTurn = 8;
// How far ahead of its pacing moment ngtcp2 lets a packet go.
constexpr ngtcp2_tstamp kPacingSlack = NGTCP2_MILLISECONDS;
// The statistics other threads read are refreshed at most this often.
constexpr ngtcp2_tstamp kStatsPace = NGTCP2_MILLISECONDS;

// A plain array: the MinGW runtime ends a thread_local vector after its
// storage is gone, which crashed a Windows program as a thread ended.
std::uint8_t* tx_buffer() {
  thread_local std::array<std::uint8_t, kMaxSegments * kMaxPacket> buf;
  return buf.data();
}

}  // namespace

void ConnectionCore::schedule_write() {
  if (write_scheduled_) return;
  write_scheduled_ = true;
  if (tx_->write_soon(shared_from_this())) return;
  asio::post(strand_, [self = shared_from_this()] { self->write_scheduled(); });
}

void ConnectionCore::write_scheduled() {
  write_scheduled_ = false;
  write();
}

void ConnectionCore::write() { write_at(now_ts()); }

void ConnectionCore::write_at(ngtcp2_tstamp ts) {
  if (!conn_ || state_ == State::starting || state_ >= State::closing || !tx_blocked_.empty()) return;
  // What fell due by now (a probe, an ACK that waited long enough) is
  // handled first, so that this one pass writes whatever it brings.
  if (ngtcp2_conn_get_expiry(conn_) <= ts) {
    if (int rv = ngtcp2_conn_handle_expiry(conn_, ts); rv != 0) {
      fatal(rv);
      return;
    }
  }
  const Burst end = write_bursts(ts);
  if (end == Burst::failed) return;
  // Asked once for both uses below: the expiry walks much of ngtcp2's
  // state, and a fan-out asks it of every connection for every frame.
  ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  // The packets just written set a pacing moment a few microseconds on,
  // which ngtcp2 lets pass within its pacing slack anyway: with nothing
  // left to send, waking for it costs every connection of a fan-out a
  // hand-off and a timer turn per frame for nothing. Handling the expiry
  // now drops it; everything else due by `ts` was handled before the
  // packets were written and nothing written sets a moment already past,
  // so there is nothing more to write.
  if (end == Burst::drained && expiry <= ts + kPacingSlack) {
    if (int rv = ngtcp2_conn_handle_expiry(conn_, ts); rv != 0) {
      fatal(rv);
      return;
    }
    expiry = ngtcp2_conn_get_expiry(conn_);
  }
  arm_timer(expiry, ts);
}

ConnectionCore::Burst ConnectionCore::write_bursts(ngtcp2_tstamp ts) {
  // Packets are as large as the path is known to carry; each gets room for
  // the largest ngtcp2 may write, which a path-MTU probe needs (with less,
  // ngtcp2 never probes).
  const std::size_t max_pkt = std::min<std::size_t>(ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_), kMaxPacket);
  const std::size_t room = std::min<std::size_t>(ngtcp2_conn_get_max_tx_udp_payload_size(conn_), kMaxPacket);
  const std::size_t seg_limit =
      std::max<std::size_t>(1, std::min({max_segments_, kMaxSegments, std::size_t{65000} / max_pkt}));
  ++write_round_;
  std::uint8_t* buf = tx_buffer();
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};

  for (int burst = 0; burst < kMaxBurstsPerTurn; ++burst) {
    const std::size_t limit = std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn_) / max_pkt, 1, seg_limit);
    std::size_t used = 0, count = 0, seg = 0;
    std::uint32_t ecn = 0;
    asio::ip::udp::endpoint to;
    bool more = true;
    while (count < limit) {
      const ngtcp2_ssize n = write_packet(buf + used, room, ps, pi, ts);
      if (n < 0) {
        fatal(static_cast<int>(n));
        return Burst::failed;
      }
      if (n == 0) {
        more = false;
        break;
      }
      sent_packets_.fetch_add(1, std::memory_order_relaxed);
      const asio::ip::udp::endpoint dest = endpoint_of(ps.path.remote);
      if (count > 0 && (pi.ecn != ecn || dest != to || static_cast<std::size_t>(n) > seg)) {
        // This packet cannot join the batch: send the batch, start anew.
        if (!send_batch(buf, used, seg, ecn, to)) {
          tx_blocked_.push_back({Bytes(buf + used, buf + used + n), static_cast<std::size_t>(n), pi.ecn, dest});
          ngtcp2_conn_update_pkt_tx_time(conn_, ts);
          return Burst::blocked;
        }
        std::memmove(buf, buf + used, static_cast<std::size_t>(n));
        used = 0;
        count = 0;
      }
      if (count == 0) {
        seg = static_cast<std::size_t>(n);
        ecn = pi.ecn;
        to = dest;
      }
      used += static_cast<std::size_t>(n);
      ++count;
      if (static_cast<std::size_t>(n) < seg) break;  // a short packet ends a segmented send
    }
    const bool blocked = count > 0 && !send_batch(buf, used, seg, ecn, to);
    ngtcp2_conn_update_pkt_tx_time(conn_, ts);
    if (blocked) return Burst::blocked;
    if (!more) return Burst::drained;
  }
  schedule_write();
  return Burst::more;
}

ngtcp2_ssize ConnectionCore::write_packet(std::uint8_t* dest, std::size_t destlen, ngtcp2_path_storage& ps,
                                          ngtcp2_pkt_info& pi, ngtcp2_tstamp ts) {
  for (;;) {
    // Datagrams first: they are small and late ones are worthless.
    if (auto n = write_datagram_packet(dest, destlen, ps, pi, ts)) {
      if (*n == NGTCP2_ERR_WRITE_MORE) continue;
      return *n;
    }
    if (StreamState* s = next_ready()) {
      const ngtcp2_ssize n = write_stream_packet(*s, dest, destlen, ps, pi, ts);
      if (n == NGTCP2_ERR_WRITE_MORE) continue;
      return n;
    }
    return ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, dest, destlen, nullptr, NGTCP2_WRITE_STREAM_FLAG_NONE,
                                     -1, nullptr, 0, ts);
  }
}

// Hands ngtcp2 the unsent bytes of `s` (up to 16 chunks) for one packet.
// NGTCP2_ERR_WRITE_MORE when the packet has room for more.
ngtcp2_ssize ConnectionCore::write_stream_packet(StreamState& s, std::uint8_t* dest, std::size_t destlen,
                                                 ngtcp2_path_storage& ps, ngtcp2_pkt_info& pi, ngtcp2_tstamp ts) {
  ngtcp2_vec vec[16];
  std::size_t nvec = 0;
  std::uint64_t off = s.tx_base;
  std::uint64_t covered = s.tx_sent;
  for (const TxChunk& chunk : s.tx) {
    const std::uint64_t end = off + chunk.size();
    if (end > s.tx_sent) {
      const std::size_t skip = s.tx_sent > off ? static_cast<std::size_t>(s.tx_sent - off) : 0;
      vec[nvec++] = {const_cast<std::uint8_t*>(chunk.data()) + skip, chunk.size() - skip};
      covered = end;
      if (nvec == std::size(vec)) break;
    }
    off = end;
  }
  // With nothing else to write after these bytes the packet is closed in
  // this call: asking for room for more would cost a further call only to
  // learn that there is none. The write after it still asks ngtcp2 for
  // anything of its own (ACKs, control frames).
  std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
  if (covered == s.tx_end && dgram_tx_.empty() && only_ready(s)) flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
  if (s.fin_requested && covered == s.tx_end) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
  ngtcp2_ssize ndatalen = -1;
  const ngtcp2_ssize n =
      ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, dest, destlen, &ndatalen, flags, s.id, vec, nvec, ts);
  if (ndatalen >= 0) {
    s.tx_sent += static_cast<std::uint64_t>(ndatalen);
    if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && s.tx_sent == s.tx_end) s.fin_sent = true;
    if (s.has_unsent()) {
      rotate(s);
    } else {
      unready(s);
    }
  }
  switch (n) {
    case NGTCP2_ERR_STREAM_DATA_BLOCKED:
      s.skip_round = write_round_;
      return NGTCP2_ERR_WRITE_MORE;
    case NGTCP2_ERR_STREAM_SHUT_WR:
    case NGTCP2_ERR_STREAM_NOT_FOUND:
      on_shut_wr(s);
      return NGTCP2_ERR_WRITE_MORE;
    default: return n;
  }
}

// Hands `len` bytes of packets of `segment` bytes each (the last may be
// shorter) to the worker's queue, which sends them with the other
// connections' packets of this turn. False when the queue is full: the
// packets wait in tx_blocked_ until it has room.
bool ConnectionCore::send_batch(const std::uint8_t* data, std::size_t len, std::size_t segment,
                                std::uint32_t ecn, const asio::ip::udp::endpoint& to) {
  udp::Transmit t;
  t.destination = to;
  t.contents = {data, len};
  t.ecn = static_cast<std::uint8_t>(ecn);
  t.segment_size = len > segment ? segment : 0;
  if (bound_to_any_) t.source = local_dst_;
  if (!tx_->add(t, weak_from_this())) {
    tx_blocked_.push_back({Bytes(data, data + len), segment, ecn, to});
    return false;
  }
  return true;
}

void ConnectionCore::on_writable() {
  while (!tx_blocked_.empty()) {
    const PendingTx& p = tx_blocked_.front();
    udp::Transmit t;
    t.destination = p.remote;
    t.contents = p.bytes;
    t.ecn = static_cast<std::uint8_t>(p.ecn);
    t.segment_size = p.bytes.size() > p.segment ? p.segment : 0;
    if (bound_to_any_) t.source = local_dst_;
    if (!tx_->add(t, weak_from_this())) return;  // told again once there is room
    tx_blocked_.pop_front();
  }
  close_blocked_ = false;
  write();
}

// ---- timer ----

void ConnectionCore::arm_timer() {
  if (!conn_ || state_ >= State::closing) return;
  arm_timer(ngtcp2_conn_get_expiry(conn_), now_ts());
}

void ConnectionCore::arm_timer(ngtcp2_tstamp expiry, ngtcp2_tstamp now) {
  if (!conn_ || state_ >= State::closing) return;
  // Statistics held back by their pace are taken by then at the latest.
  if (stats_behind_) expiry = std::min(expiry, stats_at_ + kStatsPace);
  if (expiry == UINT64_MAX) {
    cancel_timer();
    return;
  }
  if (expiry != timer_at_) wake_at(expiry, now);
}

void ConnectionCore::wake_at(ngtcp2_tstamp at, ngtcp2_tstamp now) {
  timer_at_ = at;
  const std::uint64_t token = timer_token_.load(std::memory_order_relaxed) + 1;
  timer_token_.store(token, std::memory_order_relaxed);
  if (timer_slot_ == Timers::kNoSlot) timer_slot_ = timers_->enrol(weak_from_this());
  timers_->wake(timer_slot_, token, at, now);
}

void ConnectionCore::cancel_timer() {
  // Nothing waits in the timers once the last wake-up came or was forgotten.
  if (timer_at_ != UINT64_MAX && timer_slot_ != Timers::kNoSlot) timers_->cancel(timer_slot_);
  timer_at_ = UINT64_MAX;
  timer_token_.fetch_add(1, std::memory_order_relaxed);
}

void ConnectionCore::release_timer() {
  cancel_timer();
  if (timer_slot_ == Timers::kNoSlot) return;
  timers_->release(timer_slot_);
  timer_slot_ = Timers::kNoSlot;
}

void ConnectionCore::timer_due(std::uint64_t token) {
  // Dispatched: a connection served on this thread alone takes it here and
  // now; one on a strand is handed it there.
  if (timer_current(token)) asio::dispatch(strand_, [c = shared_from_this(), token] { c->timer_fired(token); });
}

void ConnectionCore::timer_fired(std::uint64_t token) {
  if (!timer_current(token)) return;
  timer_at_ = UINT64_MAX;
  on_timer();
}

void ConnectionCore::on_timer() {
  if (state_ == State::closing || state_ == State::draining) {
    finalize();
    return;
  }
  if (!conn_ || state_ == State::closed || state_ == State::starting) return;
  const ngtcp2_tstamp now = now_ts();
  refresh_stats(now);
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  if (expiry > now) {  // moved later since it was asked for, or only the statistics were due
    arm_timer(expiry, now);
    return;
  }
  if (int rv = ngtcp2_conn_handle_expiry(conn_, now); rv != 0) {
    fatal(rv);
    return;
  }
  write_at(now);
  // A write held back by a full socket arms nothing.
  if (!tx_blocked_.empty()) arm_timer();
}

void ConnectionCore::refresh_stats(ngtcp2_tstamp ts) {
  if (!conn_) return;
  // Path-MTU discovery may have raised what a datagram can carry: told at
  // once, as a sender may be waiting to send a larger one.
  if (handshake_done_ && datagram_basis() != dgram_basis_) refresh_datagram_capacity();
  // The rest at a pace: a connection reading a stream of acknowledgements
  // would otherwise copy them out for each one. What it holds back is taken
  // by the next read or by the timer (arm_timer), so a connection that goes
  // quiet still shows its last figures.
  if (ts - stats_at_ < kStatsPace) {
    stats_behind_ = true;
    return;
  }
  stats_at_ = ts;
  stats_behind_ = false;
  ngtcp2_conn_stat st;
  ngtcp2_conn_get_conn_stat(conn_, &st);
  rtt_ns_.store(static_cast<std::int64_t>(st.smoothed_rtt), std::memory_order_relaxed);
  const bool sampled = st.first_rtt_sample_ts != UINT64_MAX;
  min_rtt_ns_.store(sampled ? static_cast<std::int64_t>(st.min_rtt) : 0, std::memory_order_relaxed);
  latest_rtt_ns_.store(sampled ? static_cast<std::int64_t>(st.latest_rtt) : 0, std::memory_order_relaxed);
  cwnd_.store(st.cwnd, std::memory_order_relaxed);
  in_flight_.store(st.bytes_in_flight, std::memory_order_relaxed);
  // Losses are summed per stream; walking the streams is worth it only now
  // and then.
  if (ts - losses_at_ < 100 * NGTCP2_MILLISECONDS) return;
  losses_at_ = ts;
  std::uint64_t lost = lost_in_closed_streams_ + lost_datagrams_;
  for (const auto& [id, s] : streams_)
    if (!s->transport_closed) lost += ngtcp2_conn_get_stream_loss_count(conn_, id);
  lost_packets_.store(lost, std::memory_order_relaxed);
}

}  // namespace qev::quic::detail
