// ConnectionCore: one ngtcp2 connection and everything around it: its
// GnuTLS session, stream buffers and send scheduler, datagram queues, timer
// and parked operations. ngtcp2 is not thread-safe, so all of that lives on
// the connection's strand; the members under "any thread" below are the only
// ones read from elsewhere.
//
// The drive loop is ngtcp2's canonical one: feed received packets, write
// packets until ngtcp2 has nothing more (or pacing says wait), re-arm the one
// timer from ngtcp2's expiry; the first fatal condition closes the
// connection once and records why.
//
// Its members are defined by topic: connection_core.cpp (making and
// starting), connection_tls.cpp, connection_receive.cpp,
// connection_send.cpp, connection_streams.cpp, connection_datagrams.cpp and
// connection_close.cpp.
#pragma once

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "base/shared_bytes.hpp"
#include "quic/config.hpp"
#include "quic/connection.hpp"
#include "quic/detail/common.hpp"
#include "quic/detail/datagram_queue.hpp"
#include "quic/detail/gnutls.hpp"
#include "quic/detail/lazy_deque.hpp"
#include "quic/detail/stream_state.hpp"
#include "quic/detail/timer_target.hpp"
#include "quic/detail/tls_context.hpp"
#include "quic/detail/waiter.hpp"
#include "quic/error.hpp"
#include "quic/secret.hpp"

#include <ngtcp2/ngtcp2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace qev::quic::detail {

class EndpointCore;
class ConnectionCore;
class Timers;
class TxQueue;

// What user handles share; when the last one goes the connection closes.
struct ConnectionHandle {
  std::shared_ptr<ConnectionCore> core;
  explicit ConnectionHandle(std::shared_ptr<ConnectionCore> c) : core(std::move(c)) {}
  ~ConnectionHandle();
};

using StreamIdResult = Result<std::int64_t, Error>;
using DatagramResult = Result<Bytes, Error>;
using ExportResult = Result<std::array<std::uint8_t, 32>, Error>;
using ClosedResult = Result<Error, Error>;

class ConnectionCore final : public std::enable_shared_from_this<ConnectionCore>, public TimerTarget {
 public:
  struct ServerStart {
    std::shared_ptr<const TlsContext> tls;
    ngtcp2_cid client_scid{};    // the client's source ID: our destination
    ngtcp2_cid client_dcid{};    // the ID the client's Initial was sent to
    ngtcp2_cid original_dcid{};  // the client's first ID (differs after a Retry)
    bool retried = false;
    std::vector<std::uint8_t> token;
    std::uint32_t version = NGTCP2_PROTO_VER_V1;
    std::vector<RxBatch> packets;  // what arrived before the accept
  };

  // `worker` is the index of the endpoint's I/O context that `strand` runs
  // on, `tx` that worker's queue of outgoing packets and `timers` its
  // wake-ups.
  ConnectionCore(const std::shared_ptr<EndpointCore>& endpoint, Strand strand, std::size_t worker,
                 std::shared_ptr<TxQueue> tx, std::shared_ptr<Timers> timers, bool server,
                 TransportConfig transport, asio::ip::udp::endpoint remote);
  ~ConnectionCore();
  ConnectionCore(const ConnectionCore&) = delete;
  ConnectionCore& operator=(const ConnectionCore&) = delete;

  // ---- any thread ----
  const Strand& strand() const { return strand_; }
  std::size_t worker() const { return worker_; }
  // False when the datagram can never be sent (too large, peer takes none).
  bool datagram_fits(std::size_t size) const;
  Stats stats() const;
  asio::ip::udp::endpoint remote() const;
  std::optional<Error> close_reason() const;
  bool is_closed() const { return closed_flag_.load(std::memory_order_acquire); }
  std::size_t max_datagram_size() const { return max_dgram_.load(std::memory_order_relaxed); }
  // Whether `token` names the wake-up the connection last asked for.
  bool timer_current(std::uint64_t token) const { return timer_token_.load(std::memory_order_relaxed) == token; }
  // From the worker's timers: hands a current wake-up to the strand.
  void timer_due(std::uint64_t token) override;
  // Received bytes posted to the strand and not yet processed; the endpoint
  // drops packets for a connection that falls this far behind.
  std::atomic<std::size_t> backlog{0};

  // ---- strand only ----
  void start_server(ServerStart s);
  void start_client(std::shared_ptr<const TlsContext> tls, std::string server_name);
  void on_packets(const RxBatch& batch);
  void on_writable();
  void close_app(std::uint64_t code, std::string reason);
  // The wake-up `token` came (Timers); stale ones are ignored.
  void timer_fired(std::uint64_t token);
  void on_handles_gone();
  void schedule_write();
  // The write that schedule_write() asked for.
  void write_scheduled();

  // The ID that routes the client's first packets; set by the endpoint
  // before anything runs on the strand.
  void set_initial_route(const CidKey& cid) { routes_.push_back(cid); }

  // Operations behind the public handles.
  void start_handshake_wait(WaiterPtr<VoidResult> w);
  void start_closed_wait(WaiterPtr<ClosedResult> w);
  void start_accept(bool bidi, WaiterPtr<StreamIdResult> w);
  void start_open(bool bidi, WaiterPtr<StreamIdResult> w);
  void start_read(std::int64_t id, std::span<std::uint8_t> buf, bool exact, WaiterPtr<ReadResult> w);
  // `shared`, when not empty, owns `data`: the bytes are queued by slices of
  // it without a copy. Otherwise they are copied and `data` may go once the
  // write completes.
  // `rest`: further shared pieces written after `data`, in order, as one
  // write.
  void start_write(std::int64_t id, ByteView data, SharedBytes shared, std::vector<SharedBytes> rest,
                   WaiterPtr<WriteResult> w);
  // start_write in two steps, for a caller that makes its waiter only when
  // the write has to wait: queues what the windows take and returns how the
  // write ended when it ended at once; otherwise the write stays pending and
  // the caller must park_write() its waiter before leaving the strand.
  std::optional<WriteResult> begin_write(std::int64_t id, ByteView data, SharedBytes shared,
                                         std::vector<SharedBytes> rest);
  void park_write(std::int64_t id, WaiterPtr<WriteResult> w);
  void start_delivery_wait(std::int64_t id, WaiterPtr<DeliveryResult> w);
  void start_datagram_read(WaiterPtr<DatagramResult> w);
  void start_export(const std::string& label, WaiterPtr<ExportResult> w);
  void queue_datagram(SharedBytes data);
  void finish(std::int64_t id);
  void reset(std::int64_t id, std::uint64_t code);
  void stop(std::int64_t id, std::uint64_t code);
  void set_priority(std::int64_t id, std::int32_t priority);
  void release_send(std::int64_t id);
  void release_recv(std::int64_t id);

  // Cancellation of parked operations (strand only).
  void cancel_handshake_wait(std::uint64_t w) { handshake_waiters_.cancel(w); }
  void cancel_closed_wait(std::uint64_t w) { closed_waiters_.cancel(w); }
  void cancel_accept(bool bidi, std::uint64_t w) { (bidi ? accept_bi_ : accept_uni_).cancel(w); }
  void cancel_open(bool bidi, std::uint64_t w) { (bidi ? open_bi_ : open_uni_).cancel(w); }
  void cancel_read(std::int64_t id, std::uint64_t w);
  void cancel_write(std::int64_t id, std::uint64_t w);
  void cancel_delivery_wait(std::int64_t id, std::uint64_t w);
  void cancel_datagram_read(std::uint64_t w) { dgram_readers_.cancel(w); }

  // ngtcp2 callbacks (strand only, from inside ngtcp2 calls).
  int on_stream_open(std::int64_t id);
  int on_stream_data(std::uint32_t flags, std::int64_t id, const std::uint8_t* data, std::size_t len,
                     void* stream_user_data);
  int on_acked(std::int64_t id, std::uint64_t offset, std::uint64_t len, void* stream_user_data);
  int on_stream_close(std::uint32_t flags, std::int64_t id, std::uint64_t code, void* stream_user_data);
  int on_stream_reset(std::int64_t id, std::uint64_t code, void* stream_user_data);
  int on_extend_local_streams(bool bidi);
  int on_extend_stream_data(std::int64_t id, void* stream_user_data);
  int on_datagram(const std::uint8_t* data, std::size_t len);
  int on_lost_datagram();
  int on_handshake_completed();
  int on_new_cid(ngtcp2_cid* cid, std::uint8_t* token, std::size_t len);
  int on_remove_cid(const ngtcp2_cid* cid);

 private:
  enum class State { starting, handshaking, established, closing, draining, closed };

  // Starting (connection_core.cpp, connection_tls.cpp).
  void apply_transport(ngtcp2_settings& s, ngtcp2_transport_params& p) const;
  static ngtcp2_callbacks callbacks(bool server);
  bool init_tls(std::shared_ptr<const TlsContext> tls, const std::string& server_name);
  bool finish_setup(const ngtcp2_cid& scid);

  // Sending (connection_send.cpp).
  void write();
  // write() at `ts`, the moment the caller already took.
  void write_at(ngtcp2_tstamp ts);
  // How a round of write bursts ended.
  enum class Burst { failed, blocked, more, drained };
  Burst write_bursts(ngtcp2_tstamp ts);
  ngtcp2_ssize write_packet(std::uint8_t* dest, std::size_t len, ngtcp2_path_storage& ps,
                            ngtcp2_pkt_info& pi, ngtcp2_tstamp ts);
  ngtcp2_ssize write_stream_packet(StreamState& s, std::uint8_t* dest, std::size_t len,
                                   ngtcp2_path_storage& ps, ngtcp2_pkt_info& pi, ngtcp2_tstamp ts);
  bool send_batch(const std::uint8_t* data, std::size_t len, std::size_t segment, std::uint32_t ecn,
                  const asio::ip::udp::endpoint& to);
  // Asks the worker's timers for a wake-up at ngtcp2's expiry, unless that
  // is already asked for.
  void arm_timer();
  // The same with the expiry and the time now already known.
  void arm_timer(ngtcp2_tstamp expiry, ngtcp2_tstamp now);
  // Asks for a wake-up at `at`, in place of any before.
  void wake_at(ngtcp2_tstamp at, ngtcp2_tstamp now);
  // Forgets the wake-up asked for.
  void cancel_timer();
  // Forgets it and gives the slot back to the timers (the connection ends).
  void release_timer();
  void on_timer();
  // The figures stats() gives, taken from ngtcp2 at `ts` (at a pace).
  void refresh_stats(ngtcp2_tstamp ts);

  // Receiving (connection_receive.cpp).
  void update_remote();
  void pump_reader(StreamState& s);
  void credit(StreamState& s, std::size_t n);
  void deliver_accept(bool bidi);

  // Datagrams (connection_datagrams.cpp).
  // The next queued datagram into one packet; nothing when none is queued.
  std::optional<ngtcp2_ssize> write_datagram_packet(std::uint8_t* dest, std::size_t len,
                                                    ngtcp2_path_storage& ps, ngtcp2_pkt_info& pi,
                                                    ngtcp2_tstamp ts);
  void refresh_datagram_capacity();
  // What the datagram capacity depends on that can change: the path's
  // packet size and the length of the peer's connection ID.
  std::size_t datagram_basis() const;

  // Ending (connection_close.cpp).
  void fatal(int liberr);  // a library error: close with the matching transport error
  void give_up(Error why);  // ends at once, without a close exchange
  void enter_closing(const ngtcp2_connection_close_error& ccerr, Error why);
  void enter_draining();
  void fail_all(const Error& why);
  void arm_close_timer();
  void finalize();
  void send_close_packet();

  // Streams (connection_streams.cpp).
  StreamState* stream(std::int64_t id);
  StreamState* stream_from(std::int64_t id, void* user_data);
  StreamState& add_stream(std::int64_t id);
  void mark_ready(StreamState& s);
  void unready(StreamState& s);
  StreamState* next_ready();
  // Whether `s` is the one stream with something to write.
  bool only_ready(const StreamState& s) const;
  void rotate(StreamState& s);
  // Bytes the peer lets `s` take beyond what is queued (asks ngtcp2 only
  // when what it said last is used up).
  std::uint64_t stream_credit(StreamState& s) const;
  void pump_writer(StreamState& s);
  void pump_writers();
  void release_tx(StreamState& s, std::uint64_t upto);
  void drop_tx(StreamState& s);
  void resolve_delivery(StreamState& s, Delivery d);
  void on_shut_wr(StreamState& s);
  void maybe_forget(StreamState& s);
  void try_open(bool bidi);

  // Weak: the endpoint owns its live connections, not the other way round.
  std::weak_ptr<EndpointCore> ep_;
  Strand strand_;
  const std::size_t worker_;
  const std::shared_ptr<TxQueue> tx_;
  const std::shared_ptr<Timers> timers_;
  // Written on the strand, read by the timers to skip replaced wake-ups.
  std::atomic<std::uint64_t> timer_token_{0};
  const bool server_;
  const TransportConfig transport_;

  // ---- any thread, under info_mu_ or atomic ----
  mutable std::mutex info_mu_;
  asio::ip::udp::endpoint remote_;
  std::optional<Error> close_error_;
  std::atomic<std::int64_t> rtt_ns_{0}, min_rtt_ns_{0}, latest_rtt_ns_{0};
  std::atomic<std::uint64_t> sent_packets_{0}, lost_packets_{0}, cwnd_{0}, in_flight_{0};
  std::atomic<std::size_t> max_dgram_{0};
  std::atomic<bool> dgram_known_{false};
  std::atomic<bool> closed_flag_{false};  // close_error_ is set

  // Copied from the endpoint when made.
  const asio::ip::udp::endpoint local_;
  const bool bound_to_any_;
  const bool may_fragment_;
  const std::size_t max_segments_;
  // The endpoint's, shared: wiped when the last connection and the
  // endpoint are gone.
  const std::shared_ptr<const SecretKey> reset_secret_;

  // ---- strand only ----
  State state_ = State::starting;
  bool handshake_done_ = false;
  std::optional<Error> error_;     // strand copy of close_error_
  std::vector<RxBatch> early_rx_;  // arrived before start_*
  ngtcp2_conn* conn_ = nullptr;
  SessionLink link_;
  Session session_;
  std::optional<asio::ip::address> local_dst_;  // where the peer sends to
  std::vector<CidKey> routes_;                   // IDs registered with the endpoint
  ngtcp2_tstamp timer_at_ = UINT64_MAX;  // the wake-up asked for; none
  std::uint32_t timer_slot_ = UINT32_MAX;  // ours in timers_ once asked; none
  bool write_scheduled_ = false;

  struct PendingTx {
    Bytes bytes;
    std::size_t segment = 0;
    std::uint32_t ecn = 0;
    asio::ip::udp::endpoint remote;
  };
  LazyDeque<PendingTx> tx_blocked_;  // waiting for the socket to take them
  Bytes close_packet_;
  bool close_blocked_ = false;  // a copy of close_packet_ waits in tx_blocked_
  std::uint64_t lost_in_closed_streams_ = 0;
  std::uint64_t lost_datagrams_ = 0;
  ngtcp2_tstamp stats_at_ = 0;    // the last refresh of the figures
  ngtcp2_tstamp losses_at_ = 0;   // the last count of the losses
  bool stats_behind_ = false;     // a refresh was held back by the pace
  std::size_t dgram_basis_ = 0;   // datagram_basis() of max_dgram_

  std::unordered_map<std::int64_t, std::unique_ptr<StreamState>> streams_;
  StreamState* last_stream_ = nullptr;  // the last one stream() found, or none
  ReadyQueue ready_;
  std::uint64_t write_round_ = 0;
  std::uint64_t tx_buffered_ = 0;             // unacknowledged stream bytes held
  std::vector<std::int64_t> blocked_writers_;  // streams whose writer waits for window

  LazyDeque<std::int64_t> incoming_bi_, incoming_uni_;
  WaiterQueue<StreamIdResult> accept_bi_, accept_uni_, open_bi_, open_uni_;
  WaiterQueue<VoidResult> handshake_waiters_;
  WaiterQueue<ClosedResult> closed_waiters_;

  DatagramQueue<SharedBytes> dgram_tx_;
  DatagramQueue<Bytes> dgram_rx_;
  WaiterQueue<DatagramResult> dgram_readers_;
};

}  // namespace qev::quic::detail
