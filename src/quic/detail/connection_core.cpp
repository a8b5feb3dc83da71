#include "quic/detail/connection_core.hpp"

#include "quic/detail/endpoint_core.hpp"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <cstring>

namespace qev::quic::detail {

namespace {

// Largest UDP payload ngtcp2 may write (it probes up to 1452 itself).
constexpr std::size_t kMaxPacket = 1500;
// UDP_MAX_SEGMENTS of the kernel.
constexpr std::size_t kMaxSegments = 64;
// Bursts written per turn on the strand before yielding to other work.
constexpr int kMaxBurstsPerTurn = 8;
// Large writes are cut into chunks this big so acknowledgements free the
// send window as they come rather than at the end of a huge write.
constexpr std::size_t kMaxChunk = 256 * 1024;
// A fresh chunk for a small write leaves room for the next small writes.
constexpr std::size_t kSmallChunk = 16 * 1024;
// Longest close reason sent; the rest is cut (the peer cuts at 1024 anyway).
constexpr std::size_t kMaxReason = 512;
// Bytes a DATAGRAM frame and a short-header packet add around a payload:
// header (1 + up to 20 ID + 4 number), AEAD tag 16, frame type and length 1 + 8.
constexpr std::size_t kDatagramOverhead = 50;
// The remote's max_datagram_frame_size we announce (RFC 9221 suggests 65535).
constexpr std::uint64_t kMaxDatagramFrame = 65535;

std::uint8_t* tx_buffer() {
  thread_local std::vector<std::uint8_t> buf(kMaxSegments * kMaxPacket);
  return buf.data();
}

ConnectionCore* core_of(void* user_data) { return static_cast<ConnectionCore*>(user_data); }

ConnectionCore* core_of_session(gnutls_session_t s) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(s));
  return static_cast<ConnectionCore*>(ref->user_data);
}

ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<ConnectionCore*>(ref->user_data)->conn();
}

asio::ip::udp::endpoint endpoint_of(const ngtcp2_addr& a) {
  asio::ip::udp::endpoint ep;
  const std::size_t n = std::min<std::size_t>(a.addrlen, ep.capacity());
  std::memcpy(ep.data(), a.addr, n);
  ep.resize(n);
  return ep;
}

ngtcp2_addr addr_of(const asio::ip::udp::endpoint& ep) {
  return {const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(ep.data())),
          static_cast<ngtcp2_socklen>(ep.size())};
}

void random_cid(ngtcp2_cid& cid, std::size_t len) {
  cid.datalen = len;
  gnutls_rnd(GNUTLS_RND_NONCE, cid.data, len);
}

std::array<std::uint8_t, 32> copy_secret(const std::shared_ptr<EndpointCore>& ep) {
  return ep->reset_secret();
}

// ---- ngtcp2 callbacks: thin trampolines onto the core ----

int cb_stream_open(ngtcp2_conn*, int64_t id, void* ud) { return core_of(ud)->on_stream_open(id); }

int cb_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t, const uint8_t* data,
                        size_t len, void* ud, void* sud) {
  return core_of(ud)->on_stream_data(flags, id, data, len, sud);
}

int cb_acked(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t len, void* ud, void* sud) {
  return core_of(ud)->on_acked(id, offset, len, sud);
}

int cb_stream_close(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t code, void* ud, void* sud) {
  return core_of(ud)->on_stream_close(flags, id, code, sud);
}

int cb_stream_reset(ngtcp2_conn*, int64_t id, uint64_t, uint64_t code, void* ud, void* sud) {
  return core_of(ud)->on_stream_reset(id, code, sud);
}

int cb_extend_bidi(ngtcp2_conn*, uint64_t, void* ud) { return core_of(ud)->on_extend_local_streams(true); }
int cb_extend_uni(ngtcp2_conn*, uint64_t, void* ud) { return core_of(ud)->on_extend_local_streams(false); }

int cb_extend_stream_data(ngtcp2_conn*, int64_t id, uint64_t, void* ud, void* sud) {
  return core_of(ud)->on_extend_stream_data(id, sud);
}

void cb_rand(uint8_t* dest, size_t len, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, dest, len);
}

int cb_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t len, void* ud) {
  return core_of(ud)->on_new_cid(cid, token, len);
}

int cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* ud) {
  return core_of(ud)->on_remove_cid(cid);
}

int cb_datagram(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t len, void* ud) {
  return core_of(ud)->on_datagram(data, len);
}

int cb_lost_datagram(ngtcp2_conn*, uint64_t, void* ud) { return core_of(ud)->on_lost_datagram(); }

int cb_handshake_completed(ngtcp2_conn*, void* ud) { return core_of(ud)->on_handshake_completed(); }

int alpn_hook(gnutls_session_t s, unsigned, unsigned, unsigned, const gnutls_datum_t*) {
  return core_of_session(s)->check_alpn();
}

int verify_hook(gnutls_session_t s) { return core_of_session(s)->verify_peer_certificate(); }

}  // namespace

// ---- ByteQueue ----

void ByteQueue::append(const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      std::vector<std::uint8_t> b;
      b.reserve(std::max(n, kSmallChunk));
      blocks_.push_back(std::move(b));
    }
    auto& b = blocks_.back();
    const std::size_t k = std::min(n, b.capacity() - b.size());
    b.insert(b.end(), p, p + k);
    p += k;
    n -= k;
    size_ += k;
  }
}

std::size_t ByteQueue::take(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size() && size_ > 0) {
    auto& b = blocks_.front();
    const std::size_t k = std::min(out.size() - done, b.size() - head_);
    std::memcpy(out.data() + done, b.data() + head_, k);
    done += k;
    head_ += k;
    size_ -= k;
    if (head_ == b.size()) {
      head_ = 0;
      if (blocks_.size() == 1) {
        b.clear();  // keep the block for the next bytes
      } else {
        blocks_.pop_front();
      }
    }
  }
  return done;
}

// ---- handles ----

ConnectionHandle::~ConnectionHandle() {
  auto c = core;
  asio::post(c->strand(), [c] { c->on_handles_gone(); });
}

// ---- construction ----

ConnectionCore::ConnectionCore(const std::shared_ptr<EndpointCore>& endpoint, Strand strand,
                               bool server, TransportConfig transport,
                               asio::ip::udp::endpoint remote)
    : ep_(endpoint),
      strand_(std::move(strand)),
      server_(server),
      transport_(transport),
      remote_(remote),
      local_(endpoint->local_address()),
      bound_to_any_(endpoint->bound_to_any()),
      may_fragment_(endpoint->may_fragment()),
      max_segments_(endpoint->max_segments()),
      reset_secret_(copy_secret(endpoint)),
      timer_(strand_) {}

ConnectionCore::~ConnectionCore() {
  if (conn_) ngtcp2_conn_del(conn_);
}

ngtcp2_callbacks ConnectionCore::callbacks(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = cb_rand;
  cb.get_new_connection_id = cb_new_cid;
  cb.remove_connection_id = cb_remove_cid;
  cb.handshake_completed = cb_handshake_completed;
  cb.stream_open = cb_stream_open;
  cb.recv_stream_data = cb_recv_stream_data;
  cb.acked_stream_data_offset = cb_acked;
  cb.stream_close = cb_stream_close;
  cb.stream_reset = cb_stream_reset;
  cb.extend_max_local_streams_bidi = cb_extend_bidi;
  cb.extend_max_local_streams_uni = cb_extend_uni;
  cb.extend_max_stream_data = cb_extend_stream_data;
  cb.recv_datagram = cb_datagram;
  cb.lost_datagram = cb_lost_datagram;
  return cb;
}

void ConnectionCore::apply_transport(ngtcp2_settings& s, ngtcp2_transport_params& p) const {
  ngtcp2_settings_default(&s);
  s.initial_ts = now_ts();
  s.cc_algo = transport_.congestion == Congestion::cubic ? NGTCP2_CC_ALGO_CUBIC : NGTCP2_CC_ALGO_BBR;
  s.handshake_timeout = transport_.handshake_timeout.count() > 0
                            ? static_cast<ngtcp2_duration>(transport_.handshake_timeout.count()) *
                                  NGTCP2_MILLISECONDS
                            : UINT64_MAX;
  // The plain socket lets the network fragment; probing the path is pointless.
  s.no_pmtud = may_fragment_ ? 1 : 0;
  // Fixed windows: no auto-tuning beyond what the settings say.
  s.max_window = 0;
  s.max_stream_window = 0;

  ngtcp2_transport_params_default(&p);
  p.initial_max_stream_data_bidi_local = transport_.stream_receive_window;
  p.initial_max_stream_data_bidi_remote = transport_.stream_receive_window;
  p.initial_max_stream_data_uni = transport_.stream_receive_window;
  p.initial_max_data = transport_.receive_window;
  p.initial_max_streams_bidi = transport_.max_concurrent_bidi_streams;
  p.initial_max_streams_uni = transport_.max_concurrent_uni_streams;
  p.max_idle_timeout = static_cast<ngtcp2_duration>(transport_.idle_timeout.count()) * NGTCP2_MILLISECONDS;
  p.max_datagram_frame_size = kMaxDatagramFrame;
}

// ---- starting ----

void ConnectionCore::start_server(ServerStart st) {
  if (state_ != State::starting) {  // closed before it started
    finalize();
    return;
  }
  state_ = State::handshaking;

  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  apply_transport(settings, params);
  settings.token = {st.token.data(), st.token.size()};
  params.original_dcid = st.original_dcid;
  if (st.retried) {
    params.retry_scid = st.client_dcid;
    params.retry_scid_present = 1;
  }
  ngtcp2_cid scid;
  random_cid(scid, kCidLength);
  params.stateless_reset_token_present = 1;
  ngtcp2_crypto_generate_stateless_reset_token(params.stateless_reset_token, reset_secret_.data(),
                                               reset_secret_.size(), &scid);

  ngtcp2_path path{addr_of(local_), addr_of(remote_), nullptr};
  const ngtcp2_callbacks cb = callbacks(true);
  if (int rv = ngtcp2_conn_server_new(&conn_, &st.client_scid, &scid, &path, st.version, &cb, &settings,
                                      &params, nullptr, this);
      rv != 0) {
    conn_ = nullptr;
    fail_all(Error{Errc::transport_error, NGTCP2_INTERNAL_ERROR, ngtcp2_strerror(rv)});
    finalize();
    return;
  }
  if (!finish_setup(init_tls_server(*st.tls), scid)) return;

  for (const RxBatch& b : st.packets) on_packets(b);
  auto early = std::move(early_rx_);
  for (const RxBatch& b : early) on_packets(b);
}

void ConnectionCore::start_client(std::shared_ptr<const ClientTls> tls, std::string server_name) {
  if (state_ != State::starting) {
    finalize();
    return;
  }
  state_ = State::handshaking;
  client_tls_ = std::move(tls);

  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  apply_transport(settings, params);
  ngtcp2_cid dcid, scid;
  random_cid(dcid, 16);
  random_cid(scid, kCidLength);
  ngtcp2_path path{addr_of(local_), addr_of(remote_), nullptr};
  const ngtcp2_callbacks cb = callbacks(false);
  if (int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings,
                                      &params, nullptr, this);
      rv != 0) {
    conn_ = nullptr;
    fail_all(Error{Errc::transport_error, NGTCP2_INTERNAL_ERROR, ngtcp2_strerror(rv)});
    finalize();
    return;
  }
  if (!finish_setup(init_tls_client(*client_tls_, server_name), scid)) return;
  write();
}

// What both sides do once ngtcp2 has made the connection: give up when the
// TLS session could not be set up, else arm keep-alive and route packets for
// `scid` here. False when the connection was given up.
bool ConnectionCore::finish_setup(bool tls_ready, const ngtcp2_cid& scid) {
  if (!tls_ready) {
    fail_all(Error{Errc::transport_error, NGTCP2_INTERNAL_ERROR, "TLS setup failed"});
    finalize();
    return false;
  }
  if (transport_.keep_alive.count() > 0)
    ngtcp2_conn_set_keep_alive_timeout(
        conn_, static_cast<ngtcp2_duration>(transport_.keep_alive.count()) * NGTCP2_MILLISECONDS);

  const CidKey key(scid);
  if (auto ep = ep_.lock()) ep->add_route(key, shared_from_this());
  routes_.push_back(key);
  return true;
}

bool ConnectionCore::init_tls_server(const ServerTls& tls) {
  gnutls_session_t s = nullptr;
  if (gnutls_init(&s, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA) != 0) return false;
  session_.reset(s);
  if (gnutls_priority_set(s, tls.priority.get()) != 0) return false;
  if (ngtcp2_crypto_gnutls_configure_server_session(s) != 0) return false;
  if (gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, tls.credentials.get()) != 0) return false;
  alpn_ = tls.alpn;
  std::vector<gnutls_datum_t> protos;
  for (const std::string& p : alpn_)
    protos.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(p.data())),
                      static_cast<unsigned>(p.size())});
  if (gnutls_alpn_set_protocols(s, protos.data(), static_cast<unsigned>(protos.size()),
                                GNUTLS_ALPN_MANDATORY) != 0)
    return false;
  // A client that offers no ALPN at all is refused here too.
  gnutls_handshake_set_hook_function(s, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_POST, alpn_hook);
  conn_ref_.get_conn = get_conn;
  conn_ref_.user_data = this;
  gnutls_session_set_ptr(s, &conn_ref_);
  ngtcp2_conn_set_tls_native_handle(conn_, s);
  return true;
}

bool ConnectionCore::init_tls_client(const ClientTls& tls, const std::string& server_name) {
  gnutls_session_t s = nullptr;
  if (gnutls_init(&s, GNUTLS_CLIENT | GNUTLS_NO_TICKETS | GNUTLS_NO_END_OF_EARLY_DATA) != 0) return false;
  session_.reset(s);
  if (gnutls_priority_set(s, tls.priority.get()) != 0) return false;
  if (ngtcp2_crypto_gnutls_configure_client_session(s) != 0) return false;
  if (gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, tls.credentials.get()) != 0) return false;
  gnutls_session_set_verify_function(s, verify_hook);
  alpn_ = tls.alpn;
  std::vector<gnutls_datum_t> protos;
  for (const std::string& p : alpn_)
    protos.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(p.data())),
                      static_cast<unsigned>(p.size())});
  if (gnutls_alpn_set_protocols(s, protos.data(), static_cast<unsigned>(protos.size()),
                                GNUTLS_ALPN_MANDATORY) != 0)
    return false;
  if (!server_name.empty() &&
      gnutls_server_name_set(s, GNUTLS_NAME_DNS, server_name.data(), server_name.size()) != 0)
    return false;
  conn_ref_.get_conn = get_conn;
  conn_ref_.user_data = this;
  gnutls_session_set_ptr(s, &conn_ref_);
  ngtcp2_conn_set_tls_native_handle(conn_, s);
  return true;
}

int ConnectionCore::check_alpn() {
  gnutls_datum_t p{};
  if (gnutls_alpn_get_selected_protocol(session_.get(), &p) != 0) return GNUTLS_E_NO_APPLICATION_PROTOCOL;
  const std::string_view chosen(reinterpret_cast<const char*>(p.data), p.size);
  for (const std::string& a : alpn_)
    if (a == chosen) return 0;
  return GNUTLS_E_NO_APPLICATION_PROTOCOL;
}

int ConnectionCore::verify_peer_certificate() {
  if (!client_tls_ || !client_tls_->pinned) return 0;  // accept-any (tests)
  unsigned count = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(session_.get(), &count);
  if (!certs || count == 0) return -1;
  std::array<std::uint8_t, 32> fp{};
  if (gnutls_hash_fast(GNUTLS_DIG_SHA256, certs[0].data, certs[0].size, fp.data()) != 0) return -1;
  return fp == *client_tls_->pinned ? 0 : -1;
}

// ---- any-thread views ----

Stats ConnectionCore::stats() const {
  Stats s;
  s.rtt = std::chrono::nanoseconds(rtt_ns_.load(std::memory_order_relaxed));
  s.min_rtt = std::chrono::nanoseconds(min_rtt_ns_.load(std::memory_order_relaxed));
  s.latest_rtt = std::chrono::nanoseconds(latest_rtt_ns_.load(std::memory_order_relaxed));
  s.sent_packets = sent_packets_.load(std::memory_order_relaxed);
  s.lost_packets = lost_packets_.load(std::memory_order_relaxed);
  s.congestion_window = cwnd_.load(std::memory_order_relaxed);
  s.bytes_in_flight = in_flight_.load(std::memory_order_relaxed);
  return s;
}

asio::ip::udp::endpoint ConnectionCore::remote() const {
  std::lock_guard lk(info_mu_);
  return remote_;
}

std::optional<Error> ConnectionCore::close_reason() const {
  std::lock_guard lk(info_mu_);
  return close_error_;
}

bool ConnectionCore::datagram_fits(std::size_t size) const {
  if (size > transport_.datagram_send_buffer) return false;
  if (!dgram_known_.load(std::memory_order_acquire)) return true;  // decided at the handshake
  return size <= max_dgram_.load(std::memory_order_relaxed);
}

// ---- receiving ----

void ConnectionCore::on_packets(const RxBatch& batch) {
  switch (state_) {
    case State::starting: early_rx_.push_back(batch); return;
    case State::closed:
    case State::draining: return;
    case State::closing: send_close_packet(); return;
    default: break;
  }
  for (const RxPacket& pkt : batch.packets) {
    if (pkt.local) local_dst_ = pkt.local;
    ngtcp2_path path{addr_of(local_), addr_of(pkt.remote), nullptr};
    ngtcp2_pkt_info pi{pkt.ecn};
    const int rv = ngtcp2_conn_read_pkt(conn_, &path, &pi, batch.bytes.data() + pkt.offset, pkt.length,
                                        now_ts());
    if (rv == 0 || rv == NGTCP2_ERR_DISCARD_PKT) {
      if (state_ >= State::closing) return;  // a callback gave up
      continue;
    }
    if (rv == NGTCP2_ERR_DRAINING) {
      enter_draining();
      return;
    }
    if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_RETRY) {
      fail_all(Error{Errc::transport_error, NGTCP2_INTERNAL_ERROR, ngtcp2_strerror(rv)});
      finalize();
      return;
    }
    fatal(rv);
    return;
  }
  update_remote();
  write();
}

void ConnectionCore::update_remote() {
  const ngtcp2_path* p = ngtcp2_conn_get_path(conn_);
  asio::ip::udp::endpoint now = endpoint_of(p->remote);
  if (now != remote_) {
    std::lock_guard lk(info_mu_);
    remote_ = now;
  }
}

// ---- writing ----

void ConnectionCore::schedule_write() {
  if (write_scheduled_) return;
  write_scheduled_ = true;
  asio::post(strand_, [self = shared_from_this()] {
    self->write_scheduled_ = false;
    self->write();
  });
}

void ConnectionCore::write() {
  if (!conn_ || state_ == State::starting || state_ >= State::closing || !tx_blocked_.empty()) return;
  const ngtcp2_tstamp ts = now_ts();
  const std::size_t max_pkt =
      std::min<std::size_t>(ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_), kMaxPacket);
  const std::size_t seg_limit =
      std::max<std::size_t>(1, std::min({max_segments_, kMaxSegments, std::size_t{65000} / max_pkt}));
  ++write_round_;
  std::uint8_t* buf = tx_buffer();
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};

  for (int burst = 0; burst < kMaxBurstsPerTurn; ++burst) {
    const std::size_t limit =
        std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn_) / max_pkt, 1, seg_limit);
    std::size_t used = 0, count = 0, seg = 0;
    std::uint32_t ecn = 0;
    asio::ip::udp::endpoint to;
    bool more = true;
    while (count < limit) {
      const ngtcp2_ssize n = write_packet(buf + used, max_pkt, ps, pi, ts);
      if (n < 0) {
        fatal(static_cast<int>(n));
        return;
      }
      if (n == 0) {
        more = false;
        break;
      }
      sent_packets_.fetch_add(1, std::memory_order_relaxed);
      const asio::ip::udp::endpoint dest = endpoint_of(ps.path.remote);
      if (count > 0 && (pi.ecn != ecn || dest != to || static_cast<std::size_t>(n) > seg)) {
        // This packet cannot join the batch: send the batch, start anew.
        ngtcp2_path batch_path{addr_of(local_), addr_of(to), nullptr};
        if (!send_batch(buf, used, seg, ecn, batch_path)) {
          tx_blocked_.push_back({std::vector<std::uint8_t>(buf + used, buf + used + n),
                                 static_cast<std::size_t>(n), pi.ecn, dest});
          ngtcp2_conn_update_pkt_tx_time(conn_, ts);
          arm_timer();
          return;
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
    bool blocked = false;
    if (count > 0) {
      ngtcp2_path path{addr_of(local_), addr_of(to), nullptr};
      blocked = !send_batch(buf, used, seg, ecn, path);
    }
    ngtcp2_conn_update_pkt_tx_time(conn_, ts);
    if (blocked || !more) break;
    if (burst + 1 == kMaxBurstsPerTurn) schedule_write();
  }
  arm_timer();
  refresh_stats();
}

ngtcp2_ssize ConnectionCore::write_packet(std::uint8_t* dest, std::size_t destlen,
                                          ngtcp2_path_storage& ps, ngtcp2_pkt_info& pi,
                                          ngtcp2_tstamp ts) {
  for (;;) {
    // Datagrams first: they are small and late ones are worthless.
    if (!dgram_tx_.empty() && state_ == State::established) {
      const SharedBytes& d = dgram_tx_.front();
      ngtcp2_vec v{const_cast<std::uint8_t*>(d->data()), d->size()};
      int accepted = 0;
      const ngtcp2_ssize n =
          ngtcp2_conn_writev_datagram(conn_, &ps.path, &pi, dest, destlen, &accepted,
                                      NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &v, 1, ts);
      if (accepted || n == NGTCP2_ERR_INVALID_ARGUMENT) {  // sent, or too big for the peer
        dgram_tx_bytes_ -= d->size();
        dgram_tx_.pop_front();
      }
      if (n == NGTCP2_ERR_WRITE_MORE || n == NGTCP2_ERR_INVALID_ARGUMENT) continue;
      if (n == NGTCP2_ERR_INVALID_STATE) {  // the peer takes no datagrams
        dgram_tx_.clear();
        dgram_tx_bytes_ = 0;
        continue;
      }
      return n;
    }

    if (StreamState* s = next_ready()) {
      ngtcp2_vec vec[16];
      std::size_t nvec = 0;
      std::uint64_t off = s->tx_base;
      std::uint64_t covered = s->tx_sent;
      for (auto& chunk : s->tx) {
        const std::uint64_t end = off + chunk.size();
        if (end > s->tx_sent) {
          const std::size_t skip = s->tx_sent > off ? static_cast<std::size_t>(s->tx_sent - off) : 0;
          vec[nvec++] = {chunk.data() + skip, chunk.size() - skip};
          covered = end;
          if (nvec == std::size(vec)) break;
        }
        off = end;
      }
      std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
      if (s->fin_requested && covered == s->tx_end) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
      ngtcp2_ssize ndatalen = -1;
      const ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, dest, destlen, &ndatalen,
                                                       flags, s->id, vec, nvec, ts);
      if (ndatalen >= 0) {
        s->tx_sent += static_cast<std::uint64_t>(ndatalen);
        if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && s->tx_sent == s->tx_end) s->fin_sent = true;
        if (s->has_unsent()) {
          rotate(*s);
        } else {
          unready(*s);
        }
      }
      switch (n) {
        case NGTCP2_ERR_WRITE_MORE: continue;
        case NGTCP2_ERR_STREAM_DATA_BLOCKED: s->skip_round = write_round_; continue;
        case NGTCP2_ERR_STREAM_SHUT_WR:
        case NGTCP2_ERR_STREAM_NOT_FOUND: on_shut_wr(*s); continue;
        default: return n;
      }
    }

    return ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, dest, destlen, nullptr,
                                     NGTCP2_WRITE_STREAM_FLAG_NONE, -1, nullptr, 0, ts);
  }
}

bool ConnectionCore::send_batch(const std::uint8_t* data, std::size_t len, std::size_t segment,
                                std::uint32_t ecn, const ngtcp2_path& path) {
  auto ep = ep_.lock();
  if (!ep) return true;  // the endpoint is gone: nothing can be sent anyway
  udp::Transmit t;
  t.destination = endpoint_of(path.remote);
  t.contents = {data, len};
  t.ecn = static_cast<std::uint8_t>(ecn);
  t.segment_size = len > segment ? segment : 0;
  if (bound_to_any_) t.source = local_dst_;
  const std::error_code ec = ep->send(t);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    tx_blocked_.push_back({std::vector<std::uint8_t>(data, data + len), segment, ecn, t.destination});
    ep->wait_writable(weak_from_this());
    return false;
  }
  // Any other failure loses these packets, which recovery resends.
  return true;
}

void ConnectionCore::on_writable() {
  auto ep = ep_.lock();
  if (!ep) return;
  while (!tx_blocked_.empty()) {
    const PendingTx& p = tx_blocked_.front();
    udp::Transmit t;
    t.destination = p.remote;
    t.contents = p.bytes;
    t.ecn = static_cast<std::uint8_t>(p.ecn);
    t.segment_size = p.bytes.size() > p.segment ? p.segment : 0;
    if (bound_to_any_) t.source = local_dst_;
    const std::error_code ec = ep->send(t);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      ep->wait_writable(weak_from_this());
      return;
    }
    tx_blocked_.pop_front();
  }
  write();
}

// ---- timer ----

void ConnectionCore::arm_timer() {
  if (!conn_ || state_ >= State::closing) return;
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  if (expiry == UINT64_MAX) return;
  // An armed timer that fires earlier re-checks the expiry then; moving a
  // timer costs a cancel, so only ever move it earlier.
  if (timer_pending_ && expiry >= timer_at_) return;
  timer_at_ = expiry;
  timer_pending_ = true;
  timer_.expires_at(to_time_point(expiry));
  timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (ec) return;
    self->timer_pending_ = false;
    self->on_timer();
  });
}

void ConnectionCore::on_timer() {
  if (state_ == State::closing || state_ == State::draining) {
    finalize();
    return;
  }
  if (!conn_ || state_ == State::closed || state_ == State::starting) return;
  if (int rv = ngtcp2_conn_handle_expiry(conn_, now_ts()); rv != 0) {
    fatal(rv);
    return;
  }
  write();
  arm_timer();
}

void ConnectionCore::arm_close_timer() {
  const ngtcp2_duration pto = conn_ ? ngtcp2_conn_get_pto(conn_) : NGTCP2_SECONDS / 10;
  timer_pending_ = true;
  timer_.expires_after(std::chrono::nanoseconds(3 * pto));
  timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (ec) return;
    self->timer_pending_ = false;
    self->on_timer();
  });
}

void ConnectionCore::refresh_stats() {
  if (!conn_) return;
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
  const ngtcp2_tstamp ts = now_ts();
  if (ts - stats_at_ < 100 * NGTCP2_MILLISECONDS) return;
  stats_at_ = ts;
  std::uint64_t lost = lost_in_closed_streams_ + lost_datagrams_;
  for (const auto& [id, s] : streams_)
    if (!s->transport_closed) lost += ngtcp2_conn_get_stream_loss_count(conn_, id);
  lost_packets_.store(lost, std::memory_order_relaxed);
}

// ---- ending ----

void ConnectionCore::fatal(int liberr) {
  if (state_ >= State::closing) return;
  if (liberr == NGTCP2_ERR_IDLE_CLOSE || liberr == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    fail_all(Error{Errc::timed_out, 0, {}});
    finalize();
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
    fail_all(why);
    finalize();
    return;
  }
  enter_closing(ccerr, why);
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
  timer_.cancel();
  std::vector<std::uint8_t> buf(kMaxPacket);
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, buf.data(), buf.size(),
                                                            &ccerr, now_ts());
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
  timer_.cancel();
  arm_close_timer();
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
  dgram_tx_bytes_ = 0;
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
  timer_.cancel();
  if (auto ep = ep_.lock()) ep->remove_connection(this, routes_);
  routes_.clear();
  // Stream buffers and the transport go now; handles may live on.
  for (auto& [id, s] : streams_) {
    s->transport_closed = true;
    drop_tx(*s);
  }
  if (conn_) {
    ngtcp2_conn_del(conn_);
    conn_ = nullptr;
  }
  session_.reset();
  tx_blocked_.clear();
  close_packet_.clear();
}

// ---- streams ----

StreamState* ConnectionCore::stream(std::int64_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second.get();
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
  ngtcp2_conn_set_stream_user_data(conn_, id, &ref);
  return ref;
}

void ConnectionCore::mark_ready(StreamState& s) {
  if (s.ready || !s.has_unsent() || error_) return;
  auto& bucket = ready_[s.priority];
  s.ready_it = bucket.insert(bucket.end(), &s);
  s.ready = true;
}

void ConnectionCore::unready(StreamState& s) {
  if (!s.ready) return;
  auto it = ready_.find(s.priority);
  it->second.erase(s.ready_it);
  if (it->second.empty()) ready_.erase(it);
  s.ready = false;
}

StreamState* ConnectionCore::next_ready() {
  for (auto& [prio, bucket] : ready_)
    for (StreamState* s : bucket)
      if (s->skip_round != write_round_) return s;
  return nullptr;
}

void ConnectionCore::rotate(StreamState& s) {
  if (!s.ready) return;
  auto& bucket = ready_[s.priority];
  bucket.splice(bucket.end(), bucket, s.ready_it);
}

void ConnectionCore::credit(StreamState& s, std::size_t n) {
  if (!conn_ || n == 0) return;
  ngtcp2_conn_extend_max_stream_offset(conn_, s.id, n);
  ngtcp2_conn_extend_max_offset(conn_, n);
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

std::uint64_t ConnectionCore::stream_credit(const StreamState& s) const {
  if (!conn_) return 0;
  // The peer lets the stream reach what ngtcp2 has sent plus its credit
  // left; holding more than that would only tie up the send window.
  const std::uint64_t limit = s.tx_sent + ngtcp2_conn_get_max_stream_data_left(conn_, s.id);
  return limit > s.tx_end ? limit - s.tx_end : 0;
}

void ConnectionCore::pump_writer(StreamState& s) {
  if (!s.writer) return;
  WriteOp& op = *s.writer;
  bool appended = false;
  while (op.done < op.data.size()) {
    const std::uint64_t window = transport_.send_window > tx_buffered_ ? transport_.send_window - tx_buffered_ : 0;
    const std::uint64_t room = std::min(window, stream_credit(s));
    if (room == 0) break;
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({room, op.data.size() - op.done, kMaxChunk}));
    const std::uint8_t* p = op.data.data() + op.done;
    // Append to the last chunk only while ngtcp2 has seen none of it and it
    // has room: a chunk is never reallocated once ngtcp2 points into it.
    bool merged = false;
    if (!s.tx.empty()) {
      auto& tail = s.tx.back();
      const std::uint64_t tail_start = s.tx_end - tail.size();
      if (s.tx_sent <= tail_start && tail.capacity() - tail.size() >= n) {
        tail.insert(tail.end(), p, p + n);
        merged = true;
      }
    }
    if (!merged) {
      std::vector<std::uint8_t> chunk;
      chunk.reserve(std::max(n, kSmallChunk));
      chunk.insert(chunk.end(), p, p + n);
      if (s.tx.empty()) s.tx_base = s.tx_end;
      s.tx.push_back(std::move(chunk));
    }
    s.tx_end += n;
    tx_buffered_ += n;
    op.done += n;
    appended = true;
  }
  if (appended) {
    mark_ready(s);
    schedule_write();
  }
  if (op.done < op.data.size()) {
    if (std::find(blocked_writers_.begin(), blocked_writers_.end(), s.id) == blocked_writers_.end())
      blocked_writers_.push_back(s.id);
    return;
  }
  auto w = std::move(op.waiter);
  s.writer.reset();
  w->complete(WriteResult());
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

void ConnectionCore::resolve_delivery(StreamState& s, Delivery d) {
  s.delivery_waiters.complete_all(DeliveryResult(d));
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

int ConnectionCore::on_stream_open(std::int64_t id) {
  StreamState& s = add_stream(id);
  s.awaiting_accept = true;
  (s.bidi ? incoming_bi_ : incoming_uni_).push_back(id);
  deliver_accept(s.bidi);
  return 0;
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
    std::memcpy(r.buf.data() + r.filled, data, used);
    r.filled += used;
    credit(*s, used);
  }
  if (used < len) s->rx.append(data + used, len - used);
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->rx_fin = true;
  pump_reader(*s);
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

int ConnectionCore::on_extend_local_streams(bool bidi) {
  try_open(bidi);
  return 0;
}

int ConnectionCore::on_extend_stream_data(std::int64_t id, void* user_data) {
  if (StreamState* s = stream_from(id, user_data)) {
    s->skip_round = 0;
    pump_writer(*s);  // its credit grew
  }
  return 0;
}

int ConnectionCore::on_datagram(const std::uint8_t* data, std::size_t len) {
  if (!dgram_readers_.empty()) {
    dgram_readers_.pop()->complete(DatagramResult(std::vector<std::uint8_t>(data, data + len)));
    return 0;
  }
  if (len > transport_.datagram_receive_buffer) return 0;
  while (!dgram_rx_.empty() && dgram_rx_bytes_ + len > transport_.datagram_receive_buffer) {
    dgram_rx_bytes_ -= dgram_rx_.front().size();
    dgram_rx_.pop_front();
  }
  dgram_rx_.emplace_back(data, data + len);
  dgram_rx_bytes_ += len;
  return 0;
}

int ConnectionCore::on_lost_datagram() {
  ++lost_datagrams_;
  return 0;
}

int ConnectionCore::on_handshake_completed() {
  state_ = State::established;
  handshake_done_ = true;
  const ngtcp2_transport_params* remote = ngtcp2_conn_get_remote_transport_params(conn_);
  std::size_t max = 0;
  if (remote && remote->max_datagram_frame_size > kDatagramOverhead) {
    // The smallest packet the path is guaranteed to carry bounds a datagram.
    max = std::min<std::size_t>(remote->max_datagram_frame_size, NGTCP2_MAX_UDP_PAYLOAD_SIZE) -
          kDatagramOverhead;
  }
  max_dgram_.store(max, std::memory_order_relaxed);
  dgram_known_.store(true, std::memory_order_release);
  while (!dgram_tx_.empty() && dgram_tx_.front()->size() > max) {  // queued before we knew
    dgram_tx_bytes_ -= dgram_tx_.front()->size();
    dgram_tx_.pop_front();
  }
  handshake_waiters_.complete_all(VoidResult());
  try_open(true);
  try_open(false);
  return 0;
}

int ConnectionCore::on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t len) {
  random_cid(*cid, len);
  if (ngtcp2_crypto_generate_stateless_reset_token(token, reset_secret_.data(), reset_secret_.size(),
                                                   cid) != 0)
    return NGTCP2_ERR_CALLBACK_FAILURE;
  const CidKey key(*cid);
  if (auto ep = ep_.lock()) ep->add_route(key, shared_from_this());
  routes_.push_back(key);
  return 0;
}

int ConnectionCore::on_remove_cid(const ngtcp2_cid* cid) {
  const CidKey key(*cid);
  if (auto ep = ep_.lock()) ep->remove_route(key);
  std::erase(routes_, key);
  return 0;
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

// ---- operations ----

void ConnectionCore::start_handshake_wait(WaiterPtr<VoidResult> w) {
  if (handshake_done_) return w->complete(VoidResult());
  if (error_) return w->complete(VoidResult(fail(*error_)));
  handshake_waiters_.push(std::move(w));
}

void ConnectionCore::start_closed_wait(WaiterPtr<ClosedResult> w) {
  if (error_) return w->complete(ClosedResult(*error_));
  closed_waiters_.push(std::move(w));
}

void ConnectionCore::start_accept(bool bidi, WaiterPtr<StreamIdResult> w) {
  auto& ids = bidi ? incoming_bi_ : incoming_uni_;
  if (ids.empty() && error_) return w->complete(StreamIdResult(fail(*error_)));
  (bidi ? accept_bi_ : accept_uni_).push(std::move(w));
  deliver_accept(bidi);
}

void ConnectionCore::start_open(bool bidi, WaiterPtr<StreamIdResult> w) {
  if (error_) return w->complete(StreamIdResult(fail(*error_)));
  (bidi ? open_bi_ : open_uni_).push(std::move(w));
  if (state_ >= State::handshaking) try_open(bidi);
  schedule_write();
}

void ConnectionCore::start_read(std::int64_t id, std::span<std::uint8_t> buf, bool exact,
                                WaiterPtr<ReadResult> w) {
  StreamState* s = stream(id);
  if (!s) {
    return w->complete(ReadResult(fail(error_ ? *error_ : Error{Errc::stream_closed, 0, {}})));
  }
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

void ConnectionCore::start_write(std::int64_t id, std::span<const std::uint8_t> data,
                                 WaiterPtr<WriteResult> w) {
  if (error_) return w->complete(WriteResult(fail(*error_)));
  StreamState* s = stream(id);
  if (!s || !s->has_send_half() || s->fin_requested || s->tx_reset)
    return w->complete(WriteResult(fail(Error{Errc::stream_closed, 0, {}})));
  if (s->tx_stopped) return w->complete(WriteResult(fail(Error{Errc::stream_stopped, *s->tx_stopped, {}})));
  if (s->writer) return w->complete(WriteResult(fail(Error{Errc::invalid_argument, 0, "a write is pending"})));
  s->writer = WriteOp{std::move(w), data, 0};
  pump_writer(*s);
}

void ConnectionCore::cancel_write(std::int64_t id, std::uint64_t wid) {
  StreamState* s = stream(id);
  if (!s || !s->writer || s->writer->waiter->id() != wid) return;
  auto w = std::move(s->writer->waiter);
  s->writer.reset();
  std::erase(blocked_writers_, id);
  w->complete(WriteResult(fail(cancelled_error())));
}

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

void ConnectionCore::start_datagram_read(WaiterPtr<DatagramResult> w) {
  if (!dgram_rx_.empty()) {
    std::vector<std::uint8_t> d = std::move(dgram_rx_.front());
    dgram_rx_.pop_front();
    dgram_rx_bytes_ -= d.size();
    return w->complete(DatagramResult(std::move(d)));
  }
  if (error_) return w->complete(DatagramResult(fail(*error_)));
  dgram_readers_.push(std::move(w));
}

void ConnectionCore::start_export(const std::string& label, WaiterPtr<ExportResult> w) {
  if (!session_ || !handshake_done_) {
    return w->complete(ExportResult(fail(
        error_ ? *error_ : Error{Errc::invalid_argument, 0, "TLS exporter unavailable"})));
  }
  std::array<std::uint8_t, 32> out{};
  if (int rv = gnutls_prf_rfc5705(session_.get(), label.size(), label.data(), 0, nullptr, out.size(),
                                  reinterpret_cast<char*>(out.data()));
      rv < 0) {
    return w->complete(ExportResult(fail(Error{Errc::invalid_argument, 0, gnutls_strerror(rv)})));
  }
  w->complete(ExportResult(out));
}

void ConnectionCore::queue_datagram(SharedBytes data) {
  if (error_ || state_ >= State::closing) return;
  const std::size_t n = data->size();
  if (n > transport_.datagram_send_buffer) return;
  if (handshake_done_ && n > max_dgram_.load(std::memory_order_relaxed)) return;
  while (!dgram_tx_.empty() && dgram_tx_bytes_ + n > transport_.datagram_send_buffer) {
    dgram_tx_bytes_ -= dgram_tx_.front()->size();
    dgram_tx_.pop_front();
  }
  dgram_tx_bytes_ += n;
  dgram_tx_.push_back(std::move(data));
  if (state_ == State::established) schedule_write();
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

void ConnectionCore::set_priority(std::int64_t id, std::int32_t priority) {
  StreamState* s = stream(id);
  if (!s || s->priority == priority) return;
  const bool was_ready = s->ready;
  unready(*s);
  s->priority = priority;
  if (was_ready) mark_ready(*s);
}

void ConnectionCore::release_send(std::int64_t id) {
  StreamState* s = stream(id);
  if (!s) return;
  s->send_handle = false;
  finish(id);
  maybe_forget(*s);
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
