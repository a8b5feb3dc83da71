// Making and starting a connection: the ngtcp2 callbacks, the transport
// settings, both sides' start, and the views other threads read.
#include "quic/detail/connection_core.hpp"

#include "quic/detail/endpoint_core.hpp"
#include "quic/detail/timers.hpp"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto.h>

namespace qev::quic::detail {

namespace {

// The remote's max_datagram_frame_size we announce (RFC 9221 suggests 65535).
constexpr std::uint64_t kMaxDatagramFrame = 65535;

// The pointer is the `this` that start_server() and start_client() hand to ngtcp2 as their last
// argument. It has to go in as a ConnectionCore*: the class has two bases, and a pointer to one of
// them would not survive the trip through void* and back.
ConnectionCore* core_of(void* user_data) { return static_cast<ConnectionCore*>(user_data); }

// ---- ngtcp2 callbacks: thin trampolines onto the core ----

int cb_stream_open(ngtcp2_conn*, int64_t id, void* ud) { return core_of(ud)->on_stream_open(id); }

// ngtcp2 hands over stream data in order and without gaps, so the offset is dropped here. The
// core's result goes back unchanged: zero lets ngtcp2 carry on, anything else makes the ngtcp2
// call in progress fail.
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

void cb_rand(uint8_t* dest, size_t len, const ngtcp2_rand_ctx*) { gnutls_rnd(GNUTLS_RND_RANDOM, dest, len); }

int cb_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t len, void* ud) {
  return core_of(ud)->on_new_cid(cid, token, len);
}

int cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* ud) { return core_of(ud)->on_remove_cid(cid); }

int cb_datagram(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t len, void* ud) {
  return core_of(ud)->on_datagram(data, len);
}

int cb_lost_datagram(ngtcp2_conn*, uint64_t, void* ud) { return core_of(ud)->on_lost_datagram(); }

int cb_handshake_completed(ngtcp2_conn*, void* ud) { return core_of(ud)->on_handshake_completed(); }

}  // namespace

// The last user handle can go on any thread, while the core's state belongs to its strand, so the
// close is posted there. The lambda holds its own shared_ptr copy, because this handle is gone by
// the time it runs and the core must still be alive.
ConnectionHandle::~ConnectionHandle() {
  auto c = core;
  asio::post(c->strand(), [c] { c->on_handles_gone(); });
}

// Copies what it needs from the endpoint, so that later steps need not lock the weak ep_ for it.
// No ngtcp2 connection is made here; that waits for start_server() or start_client() on the
// strand, where shared_from_this() works too.
ConnectionCore::ConnectionCore(const std::shared_ptr<EndpointCore>& endpoint, Strand strand, std::size_t worker,
                               std::shared_ptr<TxQueue> tx, std::shared_ptr<Timers> timers, bool server,
                               TransportConfig transport, asio::ip::udp::endpoint remote)
    : ep_(endpoint),
      strand_(std::move(strand)),
      worker_(worker),
      tx_(std::move(tx)),
      timers_(std::move(timers)),
      server_(server),
      transport_(transport),
      remote_(remote),
      local_(endpoint->local_address()),
      bound_to_any_(endpoint->bound_to_any()),
      may_fragment_(endpoint->may_fragment()),
      max_segments_(endpoint->max_segments()),
      reset_secret_(endpoint->reset_secret()),
      dgram_tx_(transport.datagram_send_buffer),
      dgram_rx_(transport.datagram_receive_buffer) {}

ConnectionCore::~ConnectionCore() {
  // Asked for again after finalize(), or never finalized.
  if (timer_slot_ != Timers::kNoSlot) timers_->release(timer_slot_);
  session_.reset();  // before the link it points at
  // Null when the connection was never started, and also when ngtcp2 failed to make one, since
  // both start functions reset it then.
  if (conn_) ngtcp2_conn_del(conn_);
}

// The two sides differ in who begins: a server derives its Initial keys from the client's first
// packet, while a client produces that packet itself and must redo it after a Retry. ngtcp2 copies
// the table when a connection is made, so a caller's local one is enough.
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

// Fills in what both sides share. The defaults calls overwrite the whole structs, so they come
// first here, and a caller adds its own fields, such as the token or the IDs, after this returns.
void ConnectionCore::apply_transport(ngtcp2_settings& s, ngtcp2_transport_params& p) const {
  ngtcp2_settings_default(&s);
  s.initial_ts = now_ts();
  s.cc_algo = transport_.congestion == Congestion::cubic ? NGTCP2_CC_ALGO_CUBIC : NGTCP2_CC_ALGO_BBR;
  // ngtcp2 counts in nanoseconds: 10000 ms becomes 10,000,000,000. Zero or less means no limit,
  // which ngtcp2 spells UINT64_MAX; a plain 0 would be a timeout of no length.
  s.handshake_timeout = transport_.handshake_timeout.count() > 0
                            ? static_cast<ngtcp2_duration>(transport_.handshake_timeout.count()) *
                                  NGTCP2_MILLISECONDS
                            : UINT64_MAX;
  // Packets grow past the 1200 bytes every path carries only as far as
  // path-MTU discovery finds room; a socket that lets the network fragment
  // gives no such signal, so it keeps the safe size.
  s.no_pmtud = may_fragment_ ? 1 : 0;
  // Fixed windows: no auto-tuning beyond what the settings say.
  s.max_window = 0;
  s.max_stream_window = 0;

  ngtcp2_transport_params_default(&p);
  // Local streams are those this side opens, remote ones those the peer opens; both get the same
  // window. The peer is also held to initial_max_data across all streams together, so many streams
  // can stall before any one fills its window.
  p.initial_max_stream_data_bidi_local = transport_.stream_receive_window;
  p.initial_max_stream_data_bidi_remote = transport_.stream_receive_window;
  p.initial_max_stream_data_uni = transport_.stream_receive_window;
  p.initial_max_data = transport_.receive_window;
  p.initial_max_streams_bidi = transport_.max_concurrent_bidi_streams;
  p.initial_max_streams_uni = transport_.max_concurrent_uni_streams;
  // Zero needs no special case here, unlike the handshake timeout: in this transport parameter it
  // already means no idle timeout.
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
  // A view into st.token, not a copy, so st must keep the token until the connection has been
  // made.
  settings.token = {st.token.data(), st.token.size()};
  // The client checks these IDs against what it saw and fails the handshake on a mismatch. Say it
  // first sent to A and a Retry told it to use B: original_dcid is A, and client_dcid, announced
  // as retry_scid, is B. Without a Retry, retry_scid must stay absent.
  params.original_dcid = st.original_dcid;
  if (st.retried) {
    params.retry_scid = st.client_dcid;
    params.retry_scid_present = 1;
  }
  ngtcp2_cid scid;
  random_cid(scid, kCidLength);
  params.stateless_reset_token_present = 1;
  // Derived from the secret and the ID, so scid has to be chosen first. The same secret and ID
  // give the same token again without any stored state.
  ngtcp2_crypto_generate_stateless_reset_token(params.stateless_reset_token, reset_secret_->bytes.data(),
                                               reset_secret_->bytes.size(), &scid);

  ngtcp2_path path{addr_of(local_), addr_of(remote_), nullptr};
  const ngtcp2_callbacks cb = callbacks(true);
  if (int rv = ngtcp2_conn_server_new(&conn_, &st.client_scid, &scid, &path, st.version, &cb, &settings,
                                      &params, nullptr, this);
      rv != 0) {
    // Cleared before give_up() so that neither it nor the destructor touches a connection that
    // does not exist.
    conn_ = nullptr;
    give_up(Error{Errc::transport_error, NGTCP2_INTERNAL_ERROR, ngtcp2_strerror(rv)});
    return;
  }
  // The order matters: the route is added after TLS is ready, so a failed TLS setup leaves no
  // route for scid behind.
  if (!init_tls(std::move(st.tls), {}) || !finish_setup(scid)) return;

  // Replays in order of arrival: first what came before the accept, then what reached this core
  // before it started. The second list is moved to a local, so the loop does not walk a member
  // that on_packets() can reach.
  for (const RxBatch& b : st.packets) on_packets(b);
  auto early = std::move(early_rx_);
  for (const RxBatch& b : early) on_packets(b);
}

void ConnectionCore::start_client(std::shared_ptr<const TlsContext> tls, std::string server_name) {
  // A close can reach the strand before the start does; then there is nothing to set up and only
  // the ending is left.
  if (state_ != State::starting) {
    finalize();
    return;
  }
  state_ = State::handshaking;

  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  apply_transport(settings, params);
  ngtcp2_cid dcid, scid;
  // A placeholder until the server picks its own ID. QUIC wants at least 8 unpredictable bytes
  // here, as the first keys are derived from this ID.
  random_cid(dcid, 16);
  random_cid(scid, kCidLength);
  ngtcp2_path path{addr_of(local_), addr_of(remote_), nullptr};
  const ngtcp2_callbacks cb = callbacks(false);
  if (int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings,
                                      &params, nullptr, this);
      rv != 0) {
    conn_ = nullptr;
    give_up(Error{Errc::transport_error, NGTCP2_INTERNAL_ERROR, ngtcp2_strerror(rv)});
    return;
  }
  if (!init_tls(std::move(tls), server_name) || !finish_setup(scid)) return;
  // The client speaks first, so its first packet has to be pushed out here; the server side
  // instead starts from packets it received.
  write();
}

// Once ngtcp2 and TLS are set up: arm keep-alive and route packets for
// `scid` here. False when the connection was given up.
bool ConnectionCore::finish_setup(const ngtcp2_cid& scid) {
  // Zero or less leaves ngtcp2's default, which sends no keep-alives.
  if (transport_.keep_alive.count() > 0)
    ngtcp2_conn_set_keep_alive_timeout(
        conn_, static_cast<ngtcp2_duration>(transport_.keep_alive.count()) * NGTCP2_MILLISECONDS);
  const CidKey key(scid);
  // If the endpoint is already gone there is no table to add to, and setup still succeeds. The ID
  // is noted in routes_ either way.
  if (auto ep = ep_.lock()) ep->add_route(key, shared_from_this());
  routes_.push_back(key);
  return true;
}

// ngtcp2 wants a further ID for the peer to use. The token is made before the route is added, so a
// failure leaves nothing to undo.
int ConnectionCore::on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t len) {
  random_cid(*cid, len);
  if (ngtcp2_crypto_generate_stateless_reset_token(token, reset_secret_->bytes.data(),
                                                   reset_secret_->bytes.size(), cid) != 0)
    return NGTCP2_ERR_CALLBACK_FAILURE;
  const CidKey key(*cid);
  if (auto ep = ep_.lock()) ep->add_route(key, shared_from_this());
  routes_.push_back(key);
  return 0;
}

// Undoes on_new_cid() for an ID no longer in use; the table and routes_ must change together.
int ConnectionCore::on_remove_cid(const ngtcp2_cid* cid) {
  const CidKey key(*cid);
  if (auto ep = ep_.lock()) ep->remove_route(key);
  std::erase(routes_, key);
  return 0;
}

// ---- any-thread views ----

Stats ConnectionCore::stats() const {
  // Each figure is loaded on its own without a lock, so a snapshot may mix values from two
  // refreshes. All are zero until the first one.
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
  // The address is copied out under the lock, because the strand may replace it while another
  // thread asks.
  std::lock_guard lk(info_mu_);
  return remote_;
}

std::optional<Error> ConnectionCore::close_reason() const {
  std::lock_guard lk(info_mu_);
  return close_error_;
}

// ---- waits on the connection as a whole ----

void ConnectionCore::start_handshake_wait(WaiterPtr<VoidResult> w) {
  // Success is checked first: a wait begun after the connection completed its handshake and then
  // closed still reports success.
  if (handshake_done_) return w->complete(VoidResult());
  if (error_) return w->complete(VoidResult(fail(*error_)));
  handshake_waiters_.push(std::move(w));
}

void ConnectionCore::start_closed_wait(WaiterPtr<ClosedResult> w) {
  // The reason for closing is this wait's value, not its failure, so it is not wrapped in fail()
  // as in start_handshake_wait().
  if (error_) return w->complete(ClosedResult(*error_));
  closed_waiters_.push(std::move(w));
}

int ConnectionCore::on_handshake_completed() {
  state_ = State::established;
  handshake_done_ = true;
  // Done before the waiters complete, so that whoever they wake finds the datagram limit already
  // refreshed.
  refresh_datagram_capacity();
  handshake_waiters_.complete_all(VoidResult());
  // Opens parked during the handshake get their chance now that the peer's stream limits are
  // known, bidirectional ones first.
  try_open(true);
  try_open(false);
  return 0;
}

}  // namespace qev::quic::detail
