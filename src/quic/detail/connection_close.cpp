// Ending: the first failure or close decides the reason once; every parked
// operation hears it; the closing or draining period answers late packets;
// then the connection lets go of its routes, transport and TLS session.
#include "quic/detail/connection_core.hpp"

#include "quic/detail/endpoint_core.hpp"
#include "quic/detail/tx_queue.hpp"

namespace qev::quic::detail {

namespace {

// Longest close reason sent; the rest is cut (the peer cuts at 1024 anyway).
constexpr std::size_t kMaxReason = 512;

}  // namespace

void ConnectionCore::fatal(int liberr) {
  if (state_ >= State::closing) return;
  if (liberr == NGTCP2_ERR_IDLE_CLOSE || liberr == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    give_up(Error{Errc::timed_out, 0, {}});
    return;
  }
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  Error why{Errc::transport_error, 0, {}};
  if (liberr == NGTCP2_ERR_CRYPTO) {
    const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
    const char* name = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
    why.reason = std::string("TLS handshake failed: ") + (name ? name : "alert");
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
    why.reason = ngtcp2_strerror(liberr);
  }
  why.code = ccerr.error_code;
  if (liberr == NGTCP2_ERR_DROP_CONN) {
    give_up(std::move(why));
    return;
  }
  enter_closing(ccerr, std::move(why));
}

void ConnectionCore::give_up(Error why) {
  fail_all(why);
  finalize();
}

void ConnectionCore::close_app(std::uint64_t code, std::string reason) {
  if (reason.size() > kMaxReason) reason.resize(kMaxReason);
  Error why{Errc::locally_closed, code, reason};
  if (state_ == State::starting) {
    fail_all(why);
    state_ = State::closed;  // start_* sees this and finalizes
    return;
  }
  if (state_ >= State::closing) return;
  // What the application wrote before closing (a refusal, say) may still
  // wait for this turn's write: it goes out first, or the close would
  // discard it.
  write();
  if (state_ >= State::closing) return;  // the write failed and closed
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(
      &ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
  enter_closing(ccerr, std::move(why));
}

void ConnectionCore::on_handles_gone() { close_app(0, {}); }

void ConnectionCore::enter_closing(const ngtcp2_connection_close_error& ccerr, Error why) {
  if (state_ >= State::closing) return;
  fail_all(why);
  state_ = State::closing;
  cancel_timer();
  Bytes buf(kMaxPacket);
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const ngtcp2_ssize n =
      ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, buf.data(), buf.size(), &ccerr, now_ts());
  if (n <= 0) {  // nothing can be sent in this state: just go
    finalize();
    return;
  }
  buf.resize(static_cast<std::size_t>(n));
  close_packet_ = std::move(buf);
  send_close_packet();
  // Stay a while to answer late packets with the close again.
  arm_close_timer();
}

void ConnectionCore::send_close_packet() {
  if (close_packet_.empty()) return;
  auto ep = ep_.lock();
  if (!ep) return;
  udp::Transmit t;
  t.destination = remote_;
  t.contents = close_packet_;
  if (bound_to_any_) t.source = local_dst_;
  // Behind this connection's packets, so that the close never overtakes the
  // last stream data: behind those the full queue held back, if any, else
  // behind the turn's; straight to the socket only when the queue is full.
  if (!tx_blocked_.empty()) {
    if (!close_blocked_) tx_blocked_.push_back({close_packet_, close_packet_.size(), 0, remote_});
    close_blocked_ = true;
    return;
  }
  if (tx_->add(t, {})) return;
  (void)ep->send(t);  // lost ones are answered again on the next packet
}

void ConnectionCore::enter_draining() {
  ngtcp2_connection_close_error ccerr;
  ngtcp2_conn_get_connection_close_error(conn_, &ccerr);
  Error why;
  why.code = ccerr.error_code;
  why.reason.assign(reinterpret_cast<const char*>(ccerr.reason), ccerr.reasonlen);
  switch (ccerr.type) {
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION: why.errc = Errc::application_closed; break;
    case NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_IDLE_CLOSE: why.errc = Errc::timed_out; break;
    default: why.errc = Errc::transport_error; break;
  }
  fail_all(why);
  state_ = State::draining;
  cancel_timer();
  arm_close_timer();
}

void ConnectionCore::arm_close_timer() {
  const ngtcp2_duration pto = conn_ ? ngtcp2_conn_get_pto(conn_) : NGTCP2_SECONDS / 10;
  const ngtcp2_tstamp now = now_ts();
  wake_at(now + 3 * pto, now);
}

void ConnectionCore::fail_all(const Error& first) {
  Error why = first;
  {
    std::lock_guard lk(info_mu_);
    if (close_error_) {
      why = *close_error_;
    } else {
      close_error_ = first;
      closed_flag_.store(true, std::memory_order_release);
    }
  }
  if (error_) return;  // already done once
  error_ = why;
  handshake_waiters_.fail_all(why);
  accept_bi_.fail_all(why);
  accept_uni_.fail_all(why);
  open_bi_.fail_all(why);
  open_uni_.fail_all(why);
  dgram_readers_.fail_all(why);
  dgram_tx_.clear();
  for (auto& [id, s] : streams_) {
    pump_reader(*s);  // buffered bytes may still satisfy it; else it fails
    if (s->writer) {
      auto op = std::move(*s->writer);
      s->writer.reset();
      op.waiter->complete(WriteResult(fail(why)));
    }
    s->delivery_waiters.complete_all(DeliveryResult(Delivery::connection_lost));
    drop_tx(*s);
    s->ready = false;
  }
  ready_.clear();
  blocked_writers_.clear();
  closed_waiters_.complete_all(ClosedResult(why));
}

void ConnectionCore::finalize() {
  if (state_ == State::closed && routes_.empty() && !conn_) return;
  if (!error_) fail_all(Error{Errc::locally_closed, 0, {}});
  state_ = State::closed;
  release_timer();
  if (auto ep = ep_.lock()) ep->remove_connection(this, routes_);
  routes_.clear();
  // Stream buffers, the TLS session and the transport go now; handles may
  // live on.
  for (auto& [id, s] : streams_) {
    s->transport_closed = true;
    drop_tx(*s);
  }
  session_.reset();
  if (conn_) {
    ngtcp2_conn_del(conn_);
    conn_ = nullptr;
  }
  tx_blocked_.clear();
  close_packet_.clear();
}

}  // namespace qev::quic::detail
