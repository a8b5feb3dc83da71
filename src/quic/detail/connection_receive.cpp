// Receiving: packets into ngtcp2, streams the peer opens, stream bytes into
// parked reads, and the flow-control room that reading gives back.
#include "quic/detail/connection_core.hpp"

#include <algorithm>
#include <cstring>

namespace qev::quic::detail {

void ConnectionCore::on_packets(const RxBatch& batch) {
  switch (state_) {
    case State::starting: early_rx_.push_back(batch); return;
    case State::closed:
    case State::draining: return;
    case State::closing: send_close_packet(); return;
    default: break;
  }
  // One moment for the batch and the write that answers it, as the clock
  // is read for every packet otherwise.
  const ngtcp2_tstamp ts = now_ts();
  for (const RxPacket& pkt : batch.packets) {
    if (pkt.local) local_dst_ = pkt.local;
    ngtcp2_path path{addr_of(local_), addr_of(pkt.remote), nullptr};
    ngtcp2_pkt_info pi{pkt.ecn};
    const int rv = ngtcp2_conn_read_pkt(conn_, &path, &pi, batch.bytes.data() + pkt.offset, pkt.length, ts);
    if (rv == 0 || rv == NGTCP2_ERR_DISCARD_PKT) {
      if (state_ >= State::closing) return;  // a callback gave up
      continue;
    }
    if (rv == NGTCP2_ERR_DRAINING) {
      enter_draining();
      return;
    }
    if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_RETRY) {
      give_up(Error{Errc::transport_error, NGTCP2_INTERNAL_ERROR, ngtcp2_strerror(rv)});
      return;
    }
    fatal(rv);
    return;
  }
  update_remote();
  // What reading changes (round-trip samples, the window, losses, the
  // path's size) is shown to other threads from here, before the write arms
  // the timer that takes whatever the pace held back.
  refresh_stats(ts);
  write_at(ts);
}

void ConnectionCore::update_remote() {
  const ngtcp2_path* p = ngtcp2_conn_get_path(conn_);
  asio::ip::udp::endpoint now = endpoint_of(p->remote);
  if (now != remote_) {
    std::lock_guard lk(info_mu_);
    remote_ = now;
  }
}

// ---- streams the peer opens ----

int ConnectionCore::on_stream_open(std::int64_t id) {
  StreamState& s = add_stream(id);
  s.awaiting_accept = true;
  (s.bidi ? incoming_bi_ : incoming_uni_).push_back(id);
  deliver_accept(s.bidi);
  return 0;
}

void ConnectionCore::start_accept(bool bidi, WaiterPtr<StreamIdResult> w) {
  auto& ids = bidi ? incoming_bi_ : incoming_uni_;
  if (ids.empty() && error_) return w->complete(StreamIdResult(fail(*error_)));
  (bidi ? accept_bi_ : accept_uni_).push(std::move(w));
  deliver_accept(bidi);
}

void ConnectionCore::deliver_accept(bool bidi) {
  auto& ids = bidi ? incoming_bi_ : incoming_uni_;
  auto& waiters = bidi ? accept_bi_ : accept_uni_;
  while (!ids.empty() && !waiters.empty()) {
    const std::int64_t id = ids.front();
    ids.pop_front();
    StreamState* s = stream(id);
    if (!s) continue;
    s->awaiting_accept = false;
    s->recv_handle = true;
    s->send_handle = s->bidi;
    waiters.pop()->complete(StreamIdResult(id));
  }
}

// ---- stream bytes ----

int ConnectionCore::on_stream_data(std::uint32_t flags, std::int64_t id, const std::uint8_t* data,
                                   std::size_t len, void* user_data) {
  StreamState* s = stream_from(id, user_data);
  if (!s) return 0;
  if (s->rx_stopped || s->rx_reset) {
    // Nobody will read these: give their room back at once.
    if (len) ngtcp2_conn_extend_max_offset(conn_, len);
    return 0;
  }
  std::size_t used = 0;
  if (s->reader && s->rx.empty()) {  // straight into the waiting reader
    ReadOp& r = *s->reader;
    used = std::min(len, r.buf.size() - r.filled);
    // A frame that only ends the stream comes with no data at all (null).
    if (used) std::memcpy(r.buf.data() + r.filled, data, used);
    r.filled += used;
    credit(*s, used);
  }
  if (used < len) s->rx.append(data + used, len - used);
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->rx_fin = true;
  pump_reader(*s);
  return 0;
}

int ConnectionCore::on_stream_reset(std::int64_t id, std::uint64_t code, void* user_data) {
  StreamState* s = stream_from(id, user_data);
  if (!s) return 0;
  s->rx_reset = code;
  // The unread bytes will never be read: give their room back.
  if (!s->rx.empty()) ngtcp2_conn_extend_max_offset(conn_, s->rx.size());
  s->rx.clear();
  pump_reader(*s);
  return 0;
}

void ConnectionCore::start_read(std::int64_t id, std::span<std::uint8_t> buf, bool exact,
                                WaiterPtr<ReadResult> w) {
  StreamState* s = stream(id);
  if (!s) return w->complete(ReadResult(fail(error_ ? *error_ : Error{Errc::stream_closed, 0, {}})));
  if (s->reader) return w->complete(ReadResult(fail(Error{Errc::invalid_argument, 0, "a read is pending"})));
  if (buf.empty()) return w->complete(ReadResult(std::size_t{0}));
  s->reader = ReadOp{std::move(w), buf, 0, exact};
  pump_reader(*s);
  schedule_write();  // the room given back may need announcing
}

void ConnectionCore::cancel_read(std::int64_t id, std::uint64_t wid) {
  StreamState* s = stream(id);
  if (!s || !s->reader || s->reader->waiter->id() != wid) return;
  auto w = std::move(s->reader->waiter);
  s->reader.reset();
  w->complete(ReadResult(fail(cancelled_error())));
}

void ConnectionCore::pump_reader(StreamState& s) {
  if (!s.reader) return;
  ReadOp& r = *s.reader;
  if (!s.rx.empty() && r.filled < r.buf.size()) {
    const std::size_t n = s.rx.take(r.buf.subspan(r.filled));
    r.filled += n;
    credit(s, n);
  }
  ReadResult result{std::size_t{0}};
  const bool full = r.filled == r.buf.size();
  if (r.exact ? full : r.filled > 0) {
    result = r.filled;
  } else if (s.rx_fin && s.rx.empty()) {
    if (r.exact) {
      result = fail(Error{Errc::finished_early, r.filled, {}});
    } else {
      result = std::size_t{0};
    }
  } else if (s.rx_reset) {
    result = fail(Error{Errc::stream_reset, *s.rx_reset, {}});
  } else if (s.rx_stopped) {
    result = fail(Error{Errc::stream_closed, 0, {}});
  } else if (error_) {
    result = fail(*error_);
  } else {
    return;  // wait for more
  }
  auto w = std::move(r.waiter);
  s.reader.reset();
  w->complete(std::move(result));
}

void ConnectionCore::credit(StreamState& s, std::size_t n) {
  if (!conn_ || n == 0) return;
  ngtcp2_conn_extend_max_stream_offset(conn_, s.id, n);
  ngtcp2_conn_extend_max_offset(conn_, n);
}

void ConnectionCore::stop(std::int64_t id, std::uint64_t code) {
  StreamState* s = stream(id);
  if (!s || !s->has_recv_half() || s->rx_stopped) return;
  s->rx_stopped = true;
  if (conn_ && !s->transport_closed && !s->rx_fin && !s->rx_reset)
    ngtcp2_conn_shutdown_stream_read(conn_, id, code);
  // Unread bytes will never be read: give their room back.
  if (conn_ && !s->rx.empty()) ngtcp2_conn_extend_max_offset(conn_, s->rx.size());
  s->rx.clear();
  pump_reader(*s);
  schedule_write();
}

void ConnectionCore::release_recv(std::int64_t id) {
  StreamState* s = stream(id);
  if (!s) return;
  s->recv_handle = false;
  const bool read_to_end = s->rx_fin && s->rx.empty();
  if (!read_to_end) stop(id, 0);
  maybe_forget(*s);
}

}  // namespace qev::quic::detail
