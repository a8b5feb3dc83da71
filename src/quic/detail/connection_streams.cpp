// Streams: the table and its lifecycle, opening, the send half (buffering
// within the send window and the peer's credit, acknowledgements,
// delivery, finish, reset) and the priority scheduler the write loop asks.
#include "quic/detail/connection_core.hpp"

#include <algorithm>
#include <optional>

namespace qev::quic::detail {

namespace {

// Large writes are cut into chunks this big so acknowledgements free the
// send window as they come rather than at the end of a huge write.
constexpr std::size_t kMaxChunk = 256 * 1024;

}  // namespace

// ---- the table ----

StreamState* ConnectionCore::stream(std::int64_t id) {
  // A session's traffic is nearly all on one stream: the last one found
  // answers without a walk into the table.
  if (last_stream_ && last_stream_->id == id) return last_stream_;
  auto it = streams_.find(id);
  if (it == streams_.end()) return nullptr;
  last_stream_ = it->second.get();
  return last_stream_;
}

StreamState* ConnectionCore::stream_from(std::int64_t id, void* user_data) {
  return user_data ? static_cast<StreamState*>(user_data) : stream(id);
}

StreamState& ConnectionCore::add_stream(std::int64_t id) {
  auto s = std::make_unique<StreamState>();
  s->id = id;
  s->local = ngtcp2_conn_is_local_stream(conn_, id) != 0;
  s->bidi = ngtcp2_is_bidi_stream(id) != 0;
  StreamState& ref = *s;
  streams_[id] = std::move(s);
  last_stream_ = &ref;
  ngtcp2_conn_set_stream_user_data(conn_, id, &ref);
  return ref;
}

void ConnectionCore::maybe_forget(StreamState& s) {
  // ngtcp2 0.12 never closes a stream it only receives on (it waits for an
  // acknowledged FIN that a receive-only stream never sends), so for those
  // the end is when the peer can send no more.
  const bool receive_only = !s.local && !s.bidi;
  const bool done = s.transport_closed || (receive_only && (s.rx_fin || s.rx_reset || s.rx_stopped));
  if (!done || s.send_handle || s.recv_handle || s.awaiting_accept) return;
  const std::int64_t id = s.id;
  const bool remote = !s.local;
  const bool bidi = s.bidi;
  unready(s);
  drop_tx(s);
  if (conn_ && !s.transport_closed) ngtcp2_conn_set_stream_user_data(conn_, id, nullptr);
  if (last_stream_ == &s) last_stream_ = nullptr;
  streams_.erase(id);
  // The peer may open another stream now that this one is done.
  if (remote && conn_ && state_ < State::closing) {
    if (bidi) {
      ngtcp2_conn_extend_max_streams_bidi(conn_, 1);
    } else {
      ngtcp2_conn_extend_max_streams_uni(conn_, 1);
    }
    schedule_write();
  }
}

int ConnectionCore::on_stream_close(std::uint32_t flags, std::int64_t id, std::uint64_t code, void* user_data) {
  StreamState* s = stream_from(id, user_data);
  if (!s) return 0;
  lost_in_closed_streams_ += ngtcp2_conn_get_stream_loss_count(conn_, id);
  s->transport_closed = true;
  const bool with_error = (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) != 0;
  if (s->has_send_half()) {
    if (!with_error && s->fin_sent) {
      // A clean close means every byte and the FIN were acknowledged.
      s->fin_acked = true;
      resolve_delivery(*s, Delivery::delivered);
    } else if (!s->fin_acked) {
      if (!s->tx_reset && !s->tx_stopped) s->tx_stopped = code;
      if (s->writer) {
        auto w = std::move(s->writer->waiter);
        s->writer.reset();
        w->complete(WriteResult(fail(Error{Errc::stream_stopped, code, {}})));
      }
      resolve_delivery(*s, Delivery::stopped);
    }
    drop_tx(*s);
  }
  if (s->has_recv_half() && !s->rx_fin && !s->rx_reset && !s->rx_stopped) s->rx_reset = code;
  pump_reader(*s);
  maybe_forget(*s);
  pump_writers();
  return 0;
}

// ---- opening ----

void ConnectionCore::start_open(bool bidi, WaiterPtr<StreamIdResult> w) {
  if (error_) return w->complete(StreamIdResult(fail(*error_)));
  (bidi ? open_bi_ : open_uni_).push(std::move(w));
  if (state_ >= State::handshaking) try_open(bidi);
  schedule_write();
}

void ConnectionCore::try_open(bool bidi) {
  auto& waiters = bidi ? open_bi_ : open_uni_;
  while (!waiters.empty() && conn_ && state_ < State::closing) {
    std::int64_t id = -1;
    const int rv = bidi ? ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr)
                        : ngtcp2_conn_open_uni_stream(conn_, &id, nullptr);
    if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) return;  // on_extend_local_streams resumes
    if (rv != 0) {
      waiters.pop()->complete(StreamIdResult(fail(Error{Errc::transport_error, 0, ngtcp2_strerror(rv)})));
      continue;
    }
    StreamState& s = add_stream(id);
    s.send_handle = true;
    s.recv_handle = bidi;
    waiters.pop()->complete(StreamIdResult(id));
  }
}

int ConnectionCore::on_extend_local_streams(bool bidi) {
  try_open(bidi);
  return 0;
}

// ---- the send half ----

void ConnectionCore::start_write(std::int64_t id, ByteView data, SharedBytes shared, std::vector<SharedBytes> rest,
                                 WaiterPtr<WriteResult> w) {
  if (auto now = begin_write(id, data, std::move(shared), std::move(rest))) return w->complete(std::move(*now));
  park_write(id, std::move(w));
}

std::optional<WriteResult> ConnectionCore::begin_write(std::int64_t id, ByteView data, SharedBytes shared,
                                                       std::vector<SharedBytes> rest) {
  if (error_) return WriteResult(fail(*error_));
  StreamState* s = stream(id);
  if (!s || !s->has_send_half() || s->fin_requested || s->tx_reset)
    return WriteResult(fail(Error{Errc::stream_closed, 0, {}}));
  if (s->tx_stopped) return WriteResult(fail(Error{Errc::stream_stopped, *s->tx_stopped, {}}));
  if (s->writer) return WriteResult(fail(Error{Errc::invalid_argument, 0, "a write is pending"}));
  // No waiter yet: a write queued whole here needs none.
  s->writer = WriteOp{nullptr, data, std::move(shared), 0, std::move(rest), 0};
  pump_writer(*s);
  if (!s->writer) return WriteResult();
  return std::nullopt;
}

void ConnectionCore::park_write(std::int64_t id, WaiterPtr<WriteResult> w) {
  StreamState* s = stream(id);  // begin_write left the stream with its write pending
  s->writer->waiter = std::move(w);
}

void ConnectionCore::cancel_write(std::int64_t id, std::uint64_t wid) {
  StreamState* s = stream(id);
  if (!s || !s->writer || s->writer->waiter->id() != wid) return;
  auto w = std::move(s->writer->waiter);
  s->writer.reset();
  std::erase(blocked_writers_, id);
  w->complete(WriteResult(fail(cancelled_error())));
}

std::uint64_t ConnectionCore::stream_credit(StreamState& s) const {
  if (!conn_) return 0;
  // The peer lets the stream reach what ngtcp2 has sent plus its credit
  // left; holding more than that would only tie up the send window. The
  // look-up in ngtcp2's stream table is made once the limit known is
  // reached, not for every write.
  if (s.tx_limit <= s.tx_end)
    s.tx_limit = std::max(s.tx_limit, s.tx_sent + ngtcp2_conn_get_max_stream_data_left(conn_, s.id));
  return s.tx_limit > s.tx_end ? s.tx_limit - s.tx_end : 0;
}

void ConnectionCore::pump_writer(StreamState& s) {
  if (!s.writer) return;
  WriteOp& op = *s.writer;
  bool appended = false;
  // The credit is taken once: what this loop queues is all that uses it up
  // meanwhile.
  std::optional<std::uint64_t> credit;
  while (op.advance()) {
    const std::uint64_t window = transport_.send_window > tx_buffered_ ? transport_.send_window - tx_buffered_ : 0;
    if (!credit) credit = stream_credit(s);
    const std::uint64_t room = std::min(window, *credit);
    if (room == 0) break;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>({room, op.data.size() - op.done, kMaxChunk}));
    if (s.tx.empty()) s.tx_base = s.tx_end;
    if (!op.shared.empty()) {
      s.tx.emplace_back(op.shared.slice(op.done, n));  // op.data is op.shared's view
    } else {
      // Extend the last chunk only while ngtcp2 has seen none of it: a chunk
      // never moves once ngtcp2 points into it.
      const ByteView piece = op.data.subview(op.done, n);
      const bool tail_unsent = !s.tx.empty() && s.tx_sent <= s.tx_end - s.tx.back().size();
      if (!(tail_unsent && s.tx.back().try_extend(piece))) s.tx.emplace_back(piece);
    }
    s.tx_end += n;
    tx_buffered_ += n;
    *credit -= n;
    op.done += n;
    appended = true;
  }
  if (appended) {
    mark_ready(s);
    schedule_write();
  }
  if (op.advance()) {
    if (std::find(blocked_writers_.begin(), blocked_writers_.end(), s.id) == blocked_writers_.end())
      blocked_writers_.push_back(s.id);
    return;
  }
  auto w = std::move(op.waiter);
  s.writer.reset();
  if (w) w->complete(WriteResult());  // none while begin_write runs
}

void ConnectionCore::pump_writers() {
  // In arrival order, as far as the send window goes. A writer held back by
  // its own stream's credit keeps its place without holding up the rest.
  std::size_t i = 0;
  while (i < blocked_writers_.size() && tx_buffered_ < transport_.send_window) {
    StreamState* s = stream(blocked_writers_[i]);
    if (s && s->writer) pump_writer(*s);
    if (s && s->writer) {
      ++i;
    } else {
      blocked_writers_.erase(blocked_writers_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

int ConnectionCore::on_extend_stream_data(std::int64_t id, void* user_data) {
  if (StreamState* s = stream_from(id, user_data)) {
    s->skip_round = 0;
    pump_writer(*s);  // its credit grew
  }
  return 0;
}

int ConnectionCore::on_acked(std::int64_t id, std::uint64_t offset, std::uint64_t len, void* user_data) {
  StreamState* s = stream_from(id, user_data);
  if (!s) return 0;
  const std::uint64_t end = offset + len;
  if (end > s->tx_acked) s->tx_acked = end;
  release_tx(*s, s->tx_acked);
  if (s->fin_sent && !s->fin_acked && s->tx_acked == s->tx_end && end == s->tx_end) {
    s->fin_acked = true;
    resolve_delivery(*s, Delivery::delivered);
  }
  return 0;
}

void ConnectionCore::release_tx(StreamState& s, std::uint64_t upto) {
  bool freed = false;
  while (!s.tx.empty() && s.tx_base + s.tx.front().size() <= upto) {
    const std::size_t n = s.tx.front().size();
    s.tx_base += n;
    tx_buffered_ -= n;
    s.tx.pop_front();
    freed = true;
  }
  if (freed) pump_writers();
}

void ConnectionCore::drop_tx(StreamState& s) {
  tx_buffered_ -= s.buffered();  // everything still held
  s.tx.clear();
  s.tx_base = s.tx_end;
  s.tx_sent = std::max(s.tx_sent, s.tx_end);
  unready(s);
}

void ConnectionCore::finish(std::int64_t id) {
  StreamState* s = stream(id);
  if (!s || !s->has_send_half() || s->fin_requested || s->tx_reset || s->tx_stopped || error_) return;
  s->fin_requested = true;
  mark_ready(*s);
  schedule_write();
}

void ConnectionCore::reset(std::int64_t id, std::uint64_t code) {
  StreamState* s = stream(id);
  if (!s || !s->has_send_half() || s->tx_reset) return;
  s->tx_reset = true;
  if (conn_ && !s->transport_closed && !s->fin_acked) ngtcp2_conn_shutdown_stream_write(conn_, id, code);
  if (s->writer) {
    auto w = std::move(s->writer->waiter);
    s->writer.reset();
    w->complete(WriteResult(fail(Error{Errc::stream_closed, 0, {}})));
  }
  if (!s->fin_acked) resolve_delivery(*s, Delivery::stopped);
  drop_tx(*s);
  pump_writers();
  schedule_write();
}

void ConnectionCore::on_shut_wr(StreamState& s) {
  // ngtcp2 closed the send half under us: the peer asked us to stop.
  if (!s.tx_reset && !s.tx_stopped && !s.fin_acked) s.tx_stopped = 0;
  if (s.writer) {
    auto w = std::move(s.writer->waiter);
    s.writer.reset();
    w->complete(WriteResult(fail(Error{Errc::stream_stopped, s.tx_stopped.value_or(0), {}})));
  }
  resolve_delivery(s, Delivery::stopped);
  drop_tx(s);
  pump_writers();
}

void ConnectionCore::release_send(std::int64_t id) {
  StreamState* s = stream(id);
  if (!s) return;
  s->send_handle = false;
  finish(id);
  maybe_forget(*s);
}

// ---- delivery ----

void ConnectionCore::start_delivery_wait(std::int64_t id, WaiterPtr<DeliveryResult> w) {
  if (error_) return w->complete(DeliveryResult(Delivery::connection_lost));
  StreamState* s = stream(id);
  if (!s) return w->complete(DeliveryResult(Delivery::stopped));
  if (s->fin_acked) return w->complete(DeliveryResult(Delivery::delivered));
  if (s->tx_stopped || s->tx_reset) return w->complete(DeliveryResult(Delivery::stopped));
  s->delivery_waiters.push(std::move(w));
}

void ConnectionCore::cancel_delivery_wait(std::int64_t id, std::uint64_t wid) {
  if (StreamState* s = stream(id)) s->delivery_waiters.cancel(wid);
}

void ConnectionCore::resolve_delivery(StreamState& s, Delivery d) {
  s.delivery_waiters.complete_all(DeliveryResult(d));
}

// ---- the scheduler ----

void ConnectionCore::mark_ready(StreamState& s) {
  if (s.ready || !s.has_unsent() || error_) return;
  ready_.push(s);
  s.ready = true;
}

void ConnectionCore::unready(StreamState& s) {
  if (!s.ready) return;
  ready_.erase(s);
  s.ready = false;
}

StreamState* ConnectionCore::next_ready() { return ready_.first_not_skipped(write_round_); }

bool ConnectionCore::only_ready(const StreamState& s) const { return ready_.only(s); }

void ConnectionCore::rotate(StreamState& s) {
  if (s.ready) ready_.rotate(s);
}

void ConnectionCore::set_priority(std::int64_t id, std::int32_t priority) {
  StreamState* s = stream(id);
  if (!s || s->priority == priority) return;
  const bool was_ready = s->ready;
  unready(*s);
  s->priority = priority;
  if (was_ready) mark_ready(*s);
}

}  // namespace qev::quic::detail
