/*
 * Runs a small QUIC server on one thread over ngtcp2 and GnuTLS, together with loopback clients
 * that load and time it. Its loop polls the socket, finds a connection by the destination id of
 * each packet, and lets ngtcp2 callbacks queue output; timers and writes follow at the end of the
 * turn. The first byte of a client's stream gives its role: speakers are copied to listeners,
 * askers get a fixed answer. Three wrappers use this server for fan-out delay, for paced request
 * load and for a burst of arriving clients. Clients run on a separate runtime and share no
 * connection state with the server thread.
 */
#include "quic_anchor.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netinet/in.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <functional>
#include <future>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "proto/frame_reader.hpp"
#include "proto/media.hpp"
#include "quic/config.hpp"
#include "quic/endpoint.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "relay_anchor.hpp"
#include "schedule.hpp"
#include "server/app/transport.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"

namespace qev::bench {

namespace {

using namespace std::chrono_literals;

// Packets with a short header don't carry the length of their connection id, so on_packet must
// pass this same length to the decoder.
constexpr std::size_t kCidLength = 16;
constexpr std::size_t kBatch = 64;   // datagrams per recvmmsg and per sendmmsg
constexpr std::size_t kSlot = 2048;  // room for the largest packet ngtcp2 writes by default
// At 64 datagrams a batch, up to 1024 are read before timers and writes get their chance, so a
// steady inflow can't starve them.
constexpr int kBatchesPerTurn = 16;  // read batches before the writes of a turn
// The number of queued chunks one stream write can gather.
constexpr int kMaxVecs = 16;
constexpr std::uint64_t kMaxDatagramFrame = 65535;
// The first byte on a client's stream; join writes it and on_stream_data reads it.
constexpr char kRoleSpeaker = 'S', kRoleListener = 'L', kRoleAsker = 'A';

// TLS 1.3 only, with the AEADs that QUIC packet protection supports.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
    "+CHACHA20-POLY1305:%DISABLE_TLS13_COMPAT_MODE";

// Nanoseconds on the monotonic clock, the unit ngtcp2 uses. Timer entries and poll timeouts are
// computed from this same clock, so they can be compared directly.
ngtcp2_tstamp now_ts() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ngtcp2_tstamp>(ts.tv_sec) * NGTCP2_SECONDS + static_cast<ngtcp2_tstamp>(ts.tv_nsec);
}

// GnuTLS reports errors as negative codes; zero and positive results pass.
void check(int rv, const char* call) {
  if (rv < 0) throw std::runtime_error(std::string(call) + ": " + gnutls_strerror(rv));
}

using Shared = std::shared_ptr<const Bytes>;

// The relay proper: everything below runs on its one thread, but for the
// constructor, the destructor and the counters.
class Server {
 public:
  // `answer_size` and `work`: the server's answers to askers (none for a
  // relay).
  Server(std::size_t frame_size, const std::vector<int>& cpus, std::size_t answer_size = 0,
         std::function<void(int)> work = {})
      : frame_size_(frame_size),
        work_(std::move(work)),
        answer_(std::make_shared<const Bytes>(answer_size, std::uint8_t{'a'})) {
    // What the threads use is prepared before they start: credentials, callbacks, transport
    // settings, the bound socket and both eventfds. The relay thread is started last.
    make_credentials();
    // Stateless reset tokens are derived from this secret and a connection id, so it must stay the
    // same for the server's lifetime.
    gnutls_rnd(GNUTLS_RND_RANDOM, reset_secret_.data(), reset_secret_.size());
    callbacks_ = make_callbacks();
    transport_ = server::transport_config(false, env::CongestionControl::bbr);
    open_socket();
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    done_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0 || done_fd_ < 0) throw std::runtime_error("no eventfd");
    if (work_) {
      // The lambda copies `cpus`, since the caller's vector may be gone by the time the thread
      // reads it.
      worker_ = std::thread([this, cpus] {
        pthread_setname_np(pthread_self(), "quicanchorwork");
        run_on(cpus);
        work_loop();
      });
    }
    thread_ = std::thread([this, cpus] {
      pthread_setname_np(pthread_self(), "quicanchor");
      run_on(cpus);
      loop();
    });
  }
  // The relay thread stops first, then the worker, and only then are the descriptors closed,
  // because both threads use them until they are joined.
  ~Server() {
    stop_ = true;
    // ppoll may be asleep for up to a second; this write wakes it at once.
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    if (worker_.joinable()) {
      {
        // Setting the flag under the mutex keeps the worker from missing it between testing its
        // condition and going to sleep.
        std::lock_guard lock(work_mutex_);
        worker_stop_ = true;
      }
      work_cv_.notify_one();
      worker_.join();
    }
    // The TLS sessions go before the credentials and priorities they were set up with.
    for (auto& [raw, c] : conns_) c.reset();
    ::close(done_fd_);
    ::close(wake_);
    ::close(sock_);
    gnutls_priority_deinit(priority_);
    gnutls_certificate_free_credentials(credentials_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port is the one the kernel chose, read back in open_socket, and is kept in network byte
  // order.
  std::uint16_t port() const { return ntohs(local_.sin_port); }
  // Connections whose role the relay has read.
  int known() const { return known_.load(); }
  double cpu() { return thread_cpu_seconds(thread_); }
  // Zero without a worker, so a caller can add it to the relay thread's time either way.
  double worker_cpu() { return worker_.joinable() ? thread_cpu_seconds(worker_) : 0; }
  // Relaxed order is enough: the counters publish no other data.
  std::uint64_t packets_in() const { return packets_in_.load(std::memory_order_relaxed); }
  std::uint64_t packets_out() const { return packets_out_.load(std::memory_order_relaxed); }

 private:
  // A slice of the outgoing stream. Its start is `end` minus the size of the data: 100 bytes
  // queued after offset 250 have `end` 350. The data is shared, so one frame can sit in many
  // queues.
  struct Chunk {
    Shared data;
    std::uint64_t end;  // the stream offset just past it
  };
  // One client's state. conns_ owns it, while the routes, timers, role lists and dirty list hold
  // plain pointers. It must keep its address, since ngtcp2 and GnuTLS are given pointers into it.
  struct Conn {
    Server* server = nullptr;
    ngtcp2_conn* conn = nullptr;
    gnutls_session_t tls = nullptr;
    ngtcp2_crypto_conn_ref ref{};
    sockaddr_in remote{};
    // Each id in routes_ that leads here, so that drop can remove them.
    std::vector<std::string> cids;
    // Zero until the first stream byte has been read.
    char role = 0;
    int asker = -1;  // an asker's number, in the order they came
    // The stream that brought the role; frames and answers go back on it.
    std::int64_t stream = -1;
    Bytes inbox;              // the speaker's frame so far
    std::deque<Chunk> out;    // stream bytes not yet acknowledged
    std::uint64_t queued = 0;  // offsets: end of what is queued, of what ngtcp2 took
    std::uint64_t sent = 0;
    // Unlike stream chunks, these are let go as soon as ngtcp2 has accepted them into a packet, as
    // QUIC does not retransmit datagrams.
    std::deque<Shared> datagrams;
    // UINT64_MAX means there is no entry in timers_.
    ngtcp2_tstamp timer = UINT64_MAX;
    // `dirty`: already listed for the next flush. `dead`: dropped, but its memory stays until the
    // end of flush.
    bool dirty = false, dead = false;
    // Either handle may be null, when accept gave up halfway.
    ~Conn() {
      if (tls) gnutls_deinit(tls);
      if (conn) ngtcp2_conn_del(conn);
    }
  };

  static Conn& conn_of(void* user_data) { return *static_cast<Conn*>(user_data); }

  // Creates a certificate for localhost at each start. GnuTLS parses the DER into its own objects,
  // so `id` may go out of scope afterwards.
  void make_credentials() {
    auto id = tls::make_identity({"localhost"});
    if (!id) throw std::runtime_error(id.error().chain());
    check(gnutls_certificate_allocate_credentials(&credentials_), "gnutls_certificate_allocate_credentials");
    const gnutls_datum_t cert{id->cert.data(), static_cast<unsigned>(id->cert.size())};
    const gnutls_datum_t key{id->key.data(), static_cast<unsigned>(id->key.size())};
    check(gnutls_certificate_set_x509_key_mem2(credentials_, &cert, &key, GNUTLS_X509_FMT_DER, nullptr,
                                               GNUTLS_PKCS_PLAIN),
          "gnutls_certificate_set_x509_key_mem2");
    // Parsed once here and then shared by the sessions.
    check(gnutls_priority_init(&priority_, kPriority, nullptr), "gnutls_priority_init");
  }

  // The ngtcp2_crypto helpers handle the TLS handshake and packet protection; the lambdas connect
  // ngtcp2 to this server's routes and queues. They capture nothing, as they must convert to C
  // function pointers, and reach the server through the connection's user data.
  static ngtcp2_callbacks make_callbacks() {
    ngtcp2_callbacks cb{};
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = [](uint8_t* dest, size_t len, const ngtcp2_rand_ctx*) { gnutls_rnd(GNUTLS_RND_RANDOM, dest, len); };
    cb.get_new_connection_id = [](ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t len, void* ud) {
      Conn& c = conn_of(ud);
      cid->datalen = len;
      gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, len);
      // The token is bound to this id and the server's secret. The id is routed only once the
      // token exists.
      if (ngtcp2_crypto_generate_stateless_reset_token(token, c.server->reset_secret_.data(),
                                                       c.server->reset_secret_.size(), cid) != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
      // The client may address packets to this id from now on; without the route on_packet would
      // not find the connection.
      c.server->route(c, *cid);
      return 0;
    };
    // A retired id leaves both the route table and the connection's own list, keeping the two in
    // step.
    cb.remove_connection_id = [](ngtcp2_conn*, const ngtcp2_cid* cid, void* ud) {
      Conn& c = conn_of(ud);
      const std::string key(reinterpret_cast<const char*>(cid->data), cid->datalen);
      c.server->routes_.erase(key);
      std::erase(c.cids, key);
      return 0;
    };
    cb.recv_stream_data = [](ngtcp2_conn* conn, uint32_t, int64_t id, uint64_t, const uint8_t* data, size_t len,
                             void* ud, void*) {
      conn_of(ud).server->on_stream_data(conn_of(ud), id, data, len);
      // Credit for the bytes is returned at once, for the stream and for the whole connection,
      // because on_stream_data has already copied what it keeps. Without both calls a long-running
      // sender would stall when its first window was used up.
      ngtcp2_conn_extend_max_stream_offset(conn, id, len);
      ngtcp2_conn_extend_max_offset(conn, len);
      return 0;
    };
    cb.acked_stream_data_offset = [](ngtcp2_conn*, int64_t, uint64_t offset, uint64_t len, void* ud, void*) {
      // ngtcp2 may resend unacknowledged bytes from the buffers it was given, so a chunk is freed
      // only when it is acknowledged to its end. With chunks ending at 100 and 200, an
      // acknowledgement up to 150 frees the first and keeps the second.
      Conn& c = conn_of(ud);
      while (!c.out.empty() && c.out.front().end <= offset + len) c.out.pop_front();
      return 0;
    };
    cb.recv_datagram = [](ngtcp2_conn*, uint32_t, const uint8_t* data, size_t len, void* ud) {
      conn_of(ud).server->on_datagram(conn_of(ud), data, len);
      return 0;
    };
    return cb;
  }

  // Binds to port 0 on loopback, so the kernel picks a free port, which getsockname then stores in
  // local_. The buffer sizes and the MTU option are best effort, and their results are ignored.
  void open_socket() {
    sock_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock_ < 0) throw std::runtime_error("no socket");
    // The probe mode sets the don't-fragment bit and ignores the kernel's path MTU, leaving packet
    // sizes to ngtcp2.
    const int rcv = 8 * 1024 * 1024, snd = 4 * 1024 * 1024, probe = IP_PMTUDISC_PROBE;
    (void)::setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    (void)::setsockopt(sock_, SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd);
    (void)::setsockopt(sock_, IPPROTO_IP, IP_MTU_DISCOVER, &probe, sizeof probe);
    local_.sin_family = AF_INET;
    local_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof local_;
    if (::bind(sock_, reinterpret_cast<sockaddr*>(&local_), len) != 0 ||
        ::getsockname(sock_, reinterpret_cast<sockaddr*>(&local_), &len) != 0)
      throw std::runtime_error("no bind");
  }

  // ---- the loop ----

  void loop() {
    // One slot for each datagram of a batch, reused each turn; whatever must outlive on_packet has
    // to be copied.
    std::vector<std::uint8_t> rx(kBatch * kSlot);
    std::array<sockaddr_in, kBatch> from{};
    std::array<iovec, kBatch> iov{};
    std::array<mmsghdr, kBatch> msgs{};
    while (!stop_) {
      const ngtcp2_tstamp now = now_ts();
      // timers_ is ordered by time, so its first entry is the next deadline. With no timers the
      // loop still wakes once a second.
      const ngtcp2_tstamp next = timers_.empty() ? now + NGTCP2_SECONDS : timers_.begin()->first;
      // The values are unsigned: a deadline already past must become zero, not wrap to a huge
      // wait.
      const ngtcp2_tstamp wait = next > now ? next - now : 0;
      // For example, 1,500,000,000 ns becomes 1 second and 500,000,000 ns.
      const timespec ts{static_cast<time_t>(wait / NGTCP2_SECONDS), static_cast<long>(wait % NGTCP2_SECONDS)};
      pollfd fds[3] = {{sock_, POLLIN, 0}, {wake_, POLLIN, 0}, {done_fd_, POLLIN, 0}};
      if (::ppoll(fds, 3, &ts, nullptr) < 0 && errno != EINTR) break;
      // Only the destructor writes to wake_, so an event here means stop.
      if (fds[1].revents) break;
      if (fds[2].revents) answer_done();
      for (int turn = 0; turn < kBatchesPerTurn; ++turn) {
        // The headers are rebuilt for each call because recvmmsg overwrites fields such as the
        // address length.
        for (std::size_t i = 0; i < kBatch; ++i) {
          iov[i] = {rx.data() + i * kSlot, kSlot};
          msgs[i].msg_hdr = {};
          msgs[i].msg_hdr.msg_name = &from[i];
          msgs[i].msg_hdr.msg_namelen = sizeof from[i];
          msgs[i].msg_hdr.msg_iov = &iov[i];
          msgs[i].msg_hdr.msg_iovlen = 1;
        }
        // The socket itself is blocking, for the sake of sends; the flag keeps this read from
        // waiting once the queue is empty.
        const int n = ::recvmmsg(sock_, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) break;
        packets_in_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        const ngtcp2_tstamp at = now_ts();
        for (int i = 0; i < n; ++i) on_packet(rx.data() + static_cast<std::size_t>(i) * kSlot, msgs[i].msg_len, from[i], at);
        // A batch that isn't full means the socket was drained, which saves a further call.
        if (static_cast<std::size_t>(n) < kBatch) break;
      }
      // Timers come before the flush, as an expired timer marks its connection for writing. One
      // flush then covers the answers, packets and timers of this turn, and frees dropped
      // connections when nothing else points to them.
      expire(now_ts());
      flush();
    }
  }

  void on_packet(const std::uint8_t* data, std::size_t len, const sockaddr_in& from, ngtcp2_tstamp ts) {
    ngtcp2_version_cid vc{};
    // Packets that can't be parsed, or whose version ngtcp2 doesn't support, are ignored without a
    // reply.
    if (ngtcp2_pkt_decode_version_cid(&vc, data, len, kCidLength) != 0) return;
    // A member string is reused so that the lookup needn't allocate for each packet.
    key_.assign(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen);
    Conn* c = nullptr;
    // Only a long header carries a nonzero version, and only such a packet can open a connection.
    // A short-header packet with an unknown id, such as a late one for a dropped connection, is
    // ignored.
    if (const auto it = routes_.find(key_); it != routes_.end()) {
      c = it->second;
    } else if (vc.version != 0) {
      c = accept(data, len, from, ts);
    }
    if (!c) return;
    const ngtcp2_path path = path_of(*c);
    const ngtcp2_pkt_info pi{};
    // Any nonzero result ends the connection, including the draining state that the client's own
    // close brings about. No close packet is sent back.
    if (ngtcp2_conn_read_pkt(c->conn, &path, &pi, data, len, ts) != 0) return drop(*c);
    // Even a packet without stream data may call for an acknowledgement or handshake bytes.
    mark(*c);
  }

  // Sets up a connection from a client's first packet and registers it, but doesn't process the
  // packet: on_packet feeds it to ngtcp2 afterwards. On an early return the unique_ptr frees
  // whatever was built.
  Conn* accept(const std::uint8_t* data, std::size_t len, const sockaddr_in& from, ngtcp2_tstamp ts) {
    ngtcp2_pkt_hd hd{};
    if (ngtcp2_accept(&hd, data, len) != 0) return nullptr;
    auto c = std::make_unique<Conn>();
    c->server = this;
    c->remote = from;

    // Our server's transport settings, as its connections apply them.
    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = ts;
    settings.cc_algo = transport_.congestion == quic::Congestion::cubic ? NGTCP2_CC_ALGO_CUBIC : NGTCP2_CC_ALGO_BBR;
    // No separate limit on the handshake's duration.
    settings.handshake_timeout = UINT64_MAX;
    // Zero turns off ngtcp2's automatic window growth, so the receive windows keep the sizes
    // configured below.
    settings.max_window = 0;
    settings.max_stream_window = 0;
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    params.initial_max_stream_data_bidi_local = transport_.stream_receive_window;
    params.initial_max_stream_data_bidi_remote = transport_.stream_receive_window;
    params.initial_max_stream_data_uni = transport_.stream_receive_window;
    params.initial_max_data = transport_.receive_window;
    params.initial_max_streams_bidi = transport_.max_concurrent_bidi_streams;
    params.initial_max_streams_uni = transport_.max_concurrent_uni_streams;
    // The configuration counts milliseconds, ngtcp2 nanoseconds.
    params.max_idle_timeout = static_cast<ngtcp2_duration>(transport_.idle_timeout.count()) * NGTCP2_MILLISECONDS;
    params.max_datagram_frame_size = kMaxDatagramFrame;
    params.original_dcid = hd.dcid;
    // The id the client will address once it has our reply. The reset token sent with it must be
    // derived from this same id.
    ngtcp2_cid scid{};
    scid.datalen = kCidLength;
    gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, kCidLength);
    params.stateless_reset_token_present = 1;
    ngtcp2_crypto_generate_stateless_reset_token(params.stateless_reset_token, reset_secret_.data(),
                                                 reset_secret_.size(), &scid);
    const ngtcp2_path path = path_of(*c);
    if (ngtcp2_conn_server_new(&c->conn, &hd.scid, &scid, &path, hd.version, &callbacks_, &settings, &params,
                               nullptr, c.get()) != 0) {
      // Makes sure ~Conn doesn't try to delete a connection that was never created.
      c->conn = nullptr;
      return nullptr;
    }
    if (!start_tls(*c)) return nullptr;
    ngtcp2_conn_set_keep_alive_timeout(
        c->conn, static_cast<ngtcp2_duration>(transport_.keep_alive.count()) * NGTCP2_MILLISECONDS);
    // The client keeps using the id it invented until it learns ours, so both must lead here;
    // otherwise a second Initial packet would open another connection.
    route(*c, hd.dcid);
    route(*c, scid);
    // The plain pointer is taken before the move. It is also the map's key, which lets flush erase
    // by pointer.
    Conn* raw = c.get();
    conns_.emplace(raw, std::move(c));
    return raw;
  }

  // Creates the TLS session and ties it to the ngtcp2 connection, which must already exist. On
  // failure the caller drops `c`, whose destructor cleans up. The init flag leaves out the
  // EndOfEarlyData message, which QUIC doesn't use.
  bool start_tls(Conn& c) {
    if (gnutls_init(&c.tls, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA) < 0) {
      c.tls = nullptr;
      return false;
    }
    // The mandatory flag below makes the handshake fail unless the client offers this protocol.
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(test::kAlpn)),
                        static_cast<unsigned>(std::strlen(test::kAlpn))};
    if (gnutls_priority_set(c.tls, priority_) < 0 || ngtcp2_crypto_gnutls_configure_server_session(c.tls) != 0 ||
        gnutls_credentials_set(c.tls, GNUTLS_CRD_CERTIFICATE, credentials_) < 0 ||
        gnutls_alpn_set_protocols(c.tls, &alpn, 1, GNUTLS_ALPN_MANDATORY) < 0)
      return false;
    // The crypto helpers get only the session, and find the ngtcp2 connection through this
    // reference. GnuTLS stores its address, not a copy.
    c.ref = {[](ngtcp2_crypto_conn_ref* ref) { return static_cast<Conn*>(ref->user_data)->conn; }, &c};
    gnutls_session_set_ptr(c.tls, &c.ref);
    ngtcp2_conn_set_tls_native_handle(c.conn, c.tls);
    return true;
  }

  // The path points into local_ and the connection, and copies neither. The remote address stays
  // the one the first packet came from.
  ngtcp2_path path_of(Conn& c) {
    return {{reinterpret_cast<ngtcp2_sockaddr*>(&local_), sizeof local_},
            {reinterpret_cast<ngtcp2_sockaddr*>(&c.remote), sizeof c.remote},
            nullptr};
  }

  // Adds to the table and to the connection's list together, because drop relies on the list being
  // complete.
  void route(Conn& c, const ngtcp2_cid& cid) {
    std::string key(reinterpret_cast<const char*>(cid.data), cid.datalen);
    routes_[key] = &c;
    c.cids.push_back(std::move(key));
  }

  // ---- what the speaker sends, to every listener ----

  void on_stream_data(Conn& c, std::int64_t id, const std::uint8_t* data, std::size_t len) {
    // The first byte that arrives is the role and isn't part of a frame. If the first delivery is
    // 'S' and 99 more bytes, the role is set and those 99 go on to the inbox.
    if (c.role == 0 && len > 0) {
      c.role = static_cast<char>(*data++);
      --len;
      c.stream = id;
      if (c.role == kRoleListener) listeners_.push_back(&c);
      if (c.role == kRoleSpeaker) speaker_ = &c;
      if (c.role == kRoleAsker) {
        // The number is the index in askers_, so it follows the order in which the server read the
        // roles.
        c.asker = static_cast<int>(askers_.size());
        askers_.push_back(&c);
      }
      // Raised only after the role lists are updated, so whoever sees the new count can rely on
      // the client being registered.
      ++known_;
    }
    if (c.role == kRoleAsker) return on_request_data(c, data, len);
    // Bytes from listeners are discarded. A frame size of zero must stop here too, or the loop
    // below would never advance.
    if (&c != speaker_ || frame_size_ == 0) return;
    // Deliveries don't follow frame borders, so bytes collect here. With frames of 1000 and 2500
    // bytes in the inbox, two frames go out and 500 bytes wait for more.
    c.inbox.insert(c.inbox.end(), data, data + len);
    std::size_t at = 0;
    for (; c.inbox.size() - at >= frame_size_; at += frame_size_) {
      // One copy serves every listener; only the reference count grows with the audience.
      const auto frame = std::make_shared<const Bytes>(c.inbox.begin() + static_cast<std::ptrdiff_t>(at),
                                                       c.inbox.begin() + static_cast<std::ptrdiff_t>(at + frame_size_));
      for (Conn* l : listeners_) {
        // `queued` is raised first, so that the chunk's `end` is the offset just past it.
        l->queued += frame->size();
        l->out.push_back({frame, l->queued});
        mark(*l);
      }
    }
    // Erased once after the loop, so the remainder is moved once and not for each frame.
    c.inbox.erase(c.inbox.begin(), c.inbox.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // Each whole request: the work, on the worker's thread as a server's
  // executor would do it, then the answer on the asker's stream.
  void on_request_data(Conn& c, const std::uint8_t* data, std::size_t len) {
    c.inbox.insert(c.inbox.end(), data, data + len);
    std::size_t at = 0;
    for (; c.inbox.size() - at >= frame_size_; at += frame_size_) {
      // Without work to do, the answer is queued right here on the relay's thread.
      if (!work_) {
        answer(c);
        continue;
      }
      {
        std::lock_guard lock(work_mutex_);
        // The worker gets a number and no pointer, since the connection may be freed before its
        // work is done.
        todo_.push_back(c.asker);
      }
      work_cv_.notify_one();
    }
    c.inbox.erase(c.inbox.begin(), c.inbox.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // The answers share one buffer; only the stream offset differs between them.
  void answer(Conn& c) {
    c.queued += answer_->size();
    c.out.push_back({answer_, c.queued});
    mark(c);
  }

  // The worker: each request's work in turn, then the relay's thread told.
  void work_loop() {
    std::unique_lock lock(work_mutex_);
    for (;;) {
      // The condition is tested again after each wake-up, and work queued before the worker began
      // to wait isn't missed.
      work_cv_.wait(lock, [this] { return worker_stop_ || !todo_.empty(); });
      // Stopping takes precedence: requests still queued are abandoned.
      if (worker_stop_) return;
      const int asker = todo_.front();
      todo_.pop_front();
      // The lock is released during the work so that the relay thread can go on queueing requests.
      lock.unlock();
      work_(asker);
      lock.lock();
      // The number goes into the list before the eventfd is written, so the relay thread finds it
      // when it wakes.
      done_.push_back(asker);
      const std::uint64_t one = 1;
      (void)!::write(done_fd_, &one, sizeof one);
    }
  }

  // The answers to the requests whose work is done.
  void answer_done() {
    // Reading sets the eventfd back to zero, and one wake-up may stand for several finished
    // requests. It has to come before the swap: a request finished in between then causes at worst
    // an empty wake-up, whereas the other order could lose its signal.
    std::uint64_t count = 0;
    (void)!::read(done_fd_, &count, sizeof count);
    std::vector<int> done;
    {
      std::lock_guard lock(work_mutex_);
      done.swap(done_);
    }
    for (int asker : done) {
      // The slot is null if the asker was dropped while its work ran; that result is discarded.
      Conn* c = askers_[static_cast<std::size_t>(asker)];
      if (c && !c->dead) answer(*c);
    }
  }

  void on_datagram(Conn& c, const std::uint8_t* data, std::size_t len) {
    // Only the speaker's datagrams are passed on, and the length check ensures a whole audio
    // header before it is stamped.
    if (&c != speaker_ || len < media::kAudioHeaderSize) return;
    // ngtcp2's buffer is valid only during the callback. The copy is changed once, then shared as
    // read-only by the listeners.
    auto copy = std::make_shared<Bytes>(data, data + len);
    media::stamp_sender(*copy, 7);
    const Shared shared = std::move(copy);
    for (Conn* l : listeners_) {
      l->datagrams.push_back(shared);
      mark(*l);
    }
  }

  // ---- timers and writes ----

  void mark(Conn& c) {
    // The flag keeps a connection from being listed twice, however many packets or frames touch it
    // in one turn.
    if (c.dirty) return;
    c.dirty = true;
    dirty_.push_back(&c);
  }

  // Keeps `c.timer` and timers_ in agreement. The old time is part of the set's key, so the old
  // entry must be erased before the time changes. The pointer in the key lets two connections
  // share a deadline.
  void set_timer(Conn& c, ngtcp2_tstamp at) {
    if (at == c.timer) return;
    if (c.timer != UINT64_MAX) timers_.erase({c.timer, &c});
    c.timer = at;
    if (at != UINT64_MAX) timers_.insert({at, &c});
  }

  void expire(ngtcp2_tstamp now) {
    while (!timers_.empty() && timers_.begin()->first <= now) {
      Conn& c = *timers_.begin()->second;
      // Removing the entry first guarantees that the loop advances; write sets the next deadline
      // during the flush.
      set_timer(c, UINT64_MAX);
      if (ngtcp2_conn_handle_expiry(c.conn, now) != 0) {
        drop(c);
        continue;
      }
      mark(c);
    }
  }

  // Writes every connection that has something to send, as few sendmmsg
  // calls as the batch allows, then lets go of the connections that ended.
  void flush() {
    // A failing write adds the connection to dead_ and leaves dirty_ alone, so the loop's
    // iterators stay valid.
    const ngtcp2_tstamp now = now_ts();
    for (Conn* c : dirty_) {
      c->dirty = false;
      if (!c->dead) write(*c, now);
    }
    dirty_.clear();
    send_batch();
    // Freed only now, because dirty_ could hold dropped connections until it was cleared.
    for (Conn* c : dead_) conns_.erase(c);
    dead_.clear();
  }

  // Fills slots of the shared batch until ngtcp2 has nothing more to send or may not send more.
  // Datagrams go first, then stream bytes, then control frames alone. It ends by setting the
  // connection's next timer.
  void write(Conn& c, ngtcp2_tstamp ts) {
    const std::size_t max = std::min(kSlot, ngtcp2_conn_get_max_tx_udp_payload_size(c.conn));
    ngtcp2_pkt_info pi{};
    // Set when the stream can't take more, so this pass stops offering stream data but still
    // writes other frames. The next pass tries again.
    bool blocked = false;
    for (;;) {
      // Makes room before choosing the slot, since send_batch resets the count that `dest` is
      // computed from.
      if (tx_count_ == kBatch) send_batch();
      std::uint8_t* dest = tx_.data() + tx_count_ * kSlot;
      ngtcp2_ssize n = 0;
      if (!c.datagrams.empty()) {
        const Bytes& d = *c.datagrams.front();
        const ngtcp2_vec v{const_cast<std::uint8_t*>(d.data()), d.size()};
        // Tells ngtcp2 to leave the packet open when something else could share it. It then
        // returns WRITE_MORE, and the next round must continue with the same buffer, which holds
        // because tx_count_ hasn't changed.
        const bool more = c.datagrams.size() > 1 || (c.sent < c.queued && !blocked);
        int accepted = 0;
        n = ngtcp2_conn_writev_datagram(c.conn, nullptr, &pi, dest, max, &accepted,
                                        more ? NGTCP2_WRITE_DATAGRAM_FLAG_MORE : NGTCP2_WRITE_DATAGRAM_FLAG_NONE, 0,
                                        &v, 1, ts);
        // A datagram that didn't fit in this packet stays at the front for the next one.
        if (accepted) c.datagrams.pop_front();
        if (n == NGTCP2_ERR_WRITE_MORE) continue;
      } else if (c.sent < c.queued && !blocked) {
        std::array<ngtcp2_vec, kMaxVecs> v{};
        std::size_t count = 0;
        std::uint64_t upto = c.sent;
        for (const Chunk& k : c.out) {
          // Chunks that were taken but not yet acknowledged are still in the queue and are passed
          // over. With chunks ending at 100, 200 and 300 and `sent` at 150, the first is passed
          // over, the second gives its last 50 bytes and the third all 100.
          if (k.end <= c.sent) continue;
          if (count == v.size()) break;
          const std::size_t skip = static_cast<std::size_t>(upto - (k.end - k.data->size()));
          v[count++] = {const_cast<std::uint8_t*>(k.data->data()) + skip, k.data->size() - skip};
          upto = k.end;
        }
        ngtcp2_ssize taken = -1;
        // The stream's last bytes close the packet in this call.
        const std::uint32_t flags = upto < c.queued ? NGTCP2_WRITE_STREAM_FLAG_MORE : NGTCP2_WRITE_STREAM_FLAG_NONE;
        n = ngtcp2_conn_writev_stream(c.conn, nullptr, &pi, dest, max, &taken, flags, c.stream, v.data(), count, ts);
        // Counted before `n` is examined, because bytes are also taken when the packet stays open
        // with WRITE_MORE.
        if (taken > 0) c.sent += static_cast<std::uint64_t>(taken);
        if (n == NGTCP2_ERR_WRITE_MORE) continue;
        // The client's flow-control window is used up, or the stream is gone. Neither ends the
        // connection: acknowledgements and other frames can still be written.
        if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
            n == NGTCP2_ERR_STREAM_NOT_FOUND) {
          blocked = true;
          continue;
        }
      } else {
        // Stream -1 means no stream data: acknowledgements, handshake bytes and retransmissions.
        // It also finishes a packet that an earlier round left open.
        n = ngtcp2_conn_writev_stream(c.conn, nullptr, &pi, dest, max, nullptr, NGTCP2_WRITE_STREAM_FLAG_NONE, -1,
                                      nullptr, 0, ts);
      }
      if (n < 0) return drop(c);
      // Nothing is left, or congestion control or pacing forbids more for now; an arriving packet
      // or the timer brings the connection back here.
      if (n == 0) break;
      commit(static_cast<std::size_t>(n), c.remote);
    }
    // Must come before the expiry is read, as it fixes the pacing time that the expiry takes into
    // account.
    ngtcp2_conn_update_pkt_tx_time(c.conn, ts);
    set_timer(c, ngtcp2_conn_get_expiry(c.conn));
  }

  // Turns the packet already written into the current slot into a message for sendmmsg. The header
  // points into arrays of fixed place, and the address is copied there, so it doesn't depend on
  // the connection.
  void commit(std::size_t len, const sockaddr_in& to) {
    tx_to_[tx_count_] = to;
    tx_iov_[tx_count_] = {tx_.data() + tx_count_ * kSlot, len};
    mmsghdr& m = tx_msgs_[tx_count_];
    m.msg_hdr = {};
    m.msg_hdr.msg_name = &tx_to_[tx_count_];
    m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    m.msg_hdr.msg_iov = &tx_iov_[tx_count_];
    m.msg_hdr.msg_iovlen = 1;
    ++tx_count_;
  }

  // The socket blocks while the kernel's send buffer is full: nothing is
  // dropped on this side.
  void send_batch() {
    // sendmmsg may take only part of the batch, so the loop goes on from the first unsent message.
    // An error other than an interruption ends the batch, and only datagrams the kernel took are
    // counted.
    std::size_t done = 0;
    while (done < tx_count_) {
      const int n = ::sendmmsg(sock_, tx_msgs_.data() + done, static_cast<unsigned>(tx_count_ - done), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    packets_out_.fetch_add(done, std::memory_order_relaxed);
    tx_count_ = 0;
  }

  // Removes the connection from each index but dirty_ and leaves the freeing to flush, so callers
  // still holding the pointer can return normally. A second call does nothing.
  void drop(Conn& c) {
    if (c.dead) return;
    c.dead = true;
    set_timer(c, UINT64_MAX);
    for (const std::string& key : c.cids) routes_.erase(key);
    std::erase(listeners_, &c);
    // The slot is emptied and not erased, because later askers' numbers are indexes into this
    // vector.
    if (c.asker >= 0) askers_[static_cast<std::size_t>(c.asker)] = nullptr;
    if (speaker_ == &c) speaker_ = nullptr;
    dead_.push_back(&c);
  }

  // The size of one speaker frame or, for askers, of one request.
  const std::size_t frame_size_;
  const std::function<void(int)> work_;
  const Shared answer_;
  std::vector<Conn*> askers_;  // by number; none once dropped
  std::mutex work_mutex_;
  std::condition_variable work_cv_;
  std::deque<int> todo_;
  std::vector<int> done_;
  bool worker_stop_ = false;
  int done_fd_ = -1;
  std::thread worker_;
  quic::TransportConfig transport_;
  ngtcp2_callbacks callbacks_{};
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_priority_t priority_ = nullptr;
  std::array<std::uint8_t, 32> reset_secret_{};
  int sock_ = -1, wake_ = -1;
  sockaddr_in local_{};
  std::atomic<bool> stop_{false};
  std::atomic<int> known_{0};
  std::atomic<std::uint64_t> packets_in_{0}, packets_out_{0};

  // The owner of the connections; the containers below and askers_ only point to them.
  std::unordered_map<Conn*, std::unique_ptr<Conn>> conns_;
  std::unordered_map<std::string, Conn*> routes_;
  std::string key_;
  std::set<std::pair<ngtcp2_tstamp, Conn*>> timers_;
  std::vector<Conn*> dirty_, dead_, listeners_;
  Conn* speaker_ = nullptr;

  // Packets of different connections collect here in one batch, a slot each, and are sent when it
  // is full or at the end of a flush.
  std::vector<std::uint8_t> tx_ = std::vector<std::uint8_t>(kBatch * kSlot);
  std::array<sockaddr_in, kBatch> tx_to_{};
  std::array<iovec, kBatch> tx_iov_{};
  std::array<mmsghdr, kBatch> tx_msgs_{};
  std::size_t tx_count_ = 0;

  std::thread thread_;  // last: it starts once the rest is ready
};

// With 120 clients there are three endpoints, made for clients 0, 50 and 100.
constexpr int kPerEndpoint = 50;

// Client `i`'s connection to `server`: the clients share endpoints,
// kPerEndpoint each, made as the clients come.
quic::Connection connect_client(std::vector<quic::Endpoint>& endpoints, asio::io_context& context, int i,
                                const asio::ip::udp::endpoint& server, const quic::ClientConfig& config) {
  // Clients must come in order from 0, because each one uses the endpoint added last.
  if (i % kPerEndpoint == 0) {
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, context);
    if (!bound) throw std::runtime_error(bound.error().chain());
    endpoints.push_back(bound->endpoint);
  }
  auto c = endpoints.back().connect(server, config);
  if (!c) throw std::runtime_error(c.error().text());
  return std::move(*c);
}

// A listener: reads what the relay sends it, as long as its connection
// lasts.
asio::awaitable<void> listen(quic::BiStream stream, quic::Connection c, BareQuicRelay::Carry carry,
                             std::size_t frame_size, Delays& delays, const std::atomic<std::int64_t>& sent_ns) {
  // Each kind of carry has its own loop, and each loop ends quietly when a read fails, as happens
  // when the endpoints are closed.
  if (carry == BareQuicRelay::Carry::frames) {
    for (;;) {
      auto reading = framing::read_frame(
          stream.recv, [](std::string_view body) -> Result<std::string, json::Error> { return std::string(body); });
      auto got = co_await std::move(reading);
      if (!got || !*got) co_return;
      const std::string& body = **got;
      // What our clients read of every frame: the request it answers and
      // the event's type.
      const auto re = test::number_at(body, {"re"});
      const auto type = test::text_at(body, {"ev", "type"});
      if (!re && !type) co_return;  // not a frame of ours: the bench's own fault
      // Timed from the speaker's latest send and not from the frame's contents, so the figure
      // holds only if a frame arrives before the next one is sent.
      delays.add_ns(now_ns() - sent_ns.load(std::memory_order_relaxed));
    }
  }
  if (carry == BareQuicRelay::Carry::datagrams) {
    for (;;) {
      auto d = co_await c.read_datagram();
      if (!d) co_return;
      delays.add(*d);
    }
  }
  // Frames of a fixed size need no parsing: each full buffer is one frame.
  Bytes frame(frame_size);
  for (;;) {
    auto r = co_await stream.recv.read_exact(frame);
    if (!r) co_return;
    delays.add(frame);
  }
}

// Connects, opens the one stream and says which role it takes.
asio::awaitable<std::optional<quic::BiStream>> join(quic::Connection c, char role) {
  if (!co_await c.handshake()) co_return std::nullopt;
  auto s = co_await c.open_bi();
  if (!s) co_return std::nullopt;
  const std::uint8_t r = static_cast<std::uint8_t>(role);
  // The byte also makes the stream known to the server, since opening a QUIC stream sends nothing
  // by itself.
  if (!co_await s->send.write_all(ByteView(&r, 1))) co_return std::nullopt;
  co_return std::move(*s);
}

}  // namespace

// Members are destroyed in reverse order, so the client runtime goes before the server, `sent_ns`
// and `delays`, which the listeners' coroutines refer to.
struct BareQuicRelay::Impl {
  Impl(Carry carry, std::size_t frame_size, std::size_t stamp_at, const std::vector<int>& cpus, int client_threads)
      : carry(carry), delays(stamp_at), server(frame_size, cpus), rt(client_threads) {}

  const Carry carry;
  Delays delays;
  std::atomic<std::int64_t> sent_ns{0};  // when the speaker sent the last frame
  Server server;
  test::Runtime rt;
  std::vector<quic::Endpoint> endpoints;
  std::vector<quic::Connection> connections;
  quic::Connection speaker;
  quic::SendStream speaker_stream;
};

BareQuicRelay::BareQuicRelay(int listeners, Carry carry, std::size_t frame_size, std::size_t stamp_at,
                             const std::vector<int>& cpus, int client_threads)
    : impl_(std::make_unique<Impl>(carry, frame_size, stamp_at, cpus, client_threads)) {
  Impl& m = *impl_;
  auto config = quic::client_config({test::kAlpn}, quic::CertificateCheck::insecure_accept_any());
  if (!config) throw std::runtime_error(config.error().chain());
  const asio::ip::udp::endpoint server(asio::ip::make_address("127.0.0.1"), m.server.port());
  // One client more than `listeners`: the last is the speaker, so the listeners have joined before
  // it.
  for (int i = 0; i <= listeners; ++i) {
    quic::Connection c = connect_client(m.endpoints, m.rt.context(), i, server, *config);
    const bool speaks = i == listeners;
    auto stream = m.rt.run(join(c, speaks ? kRoleSpeaker : kRoleListener));
    if (!stream) throw std::runtime_error("a client of the bare QUIC relay could not connect");
    m.connections.push_back(c);
    if (speaks) {
      m.speaker = c;
      m.speaker_stream = std::move(stream->send);
    } else {
      // Detached, as nobody waits for a listener; closing the endpoints ends it.
      asio::co_spawn(m.rt.context(), listen(std::move(*stream), c, carry, frame_size, m.delays, m.sent_ns), asio::detached);
    }
  }
  // join returns once the role byte is handed over, not when the server has read it. A frame sent
  // before then would miss listeners not yet registered.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (m.server.known() < listeners + 1) {
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("the bare QUIC relay missed a client");
    std::this_thread::sleep_for(1ms);
  }
}

BareQuicRelay::~BareQuicRelay() {
  Impl& m = *impl_;
  // Closing makes the pending reads fail, which ends the listeners. The wait then gives each
  // endpoint up to 300 ms to finish its connections.
  for (auto& e : m.endpoints) e.close(0, "bench over");
  // The endpoints are passed by value, so the coroutine's frame holds its own handles.
  m.rt.run([](std::vector<quic::Endpoint> all) -> asio::awaitable<void> {
    for (auto& e : all) co_await e.wait_idle(300ms);
  }(m.endpoints));
}

void BareQuicRelay::send(const Bytes& d) {
  Impl& m = *impl_;
  // Stored before the write, so the measured delay includes the sending client's share.
  m.sent_ns.store(now_ns(), std::memory_order_relaxed);
  // On a stream the call blocks until the whole frame is written; a datagram is handed over
  // without waiting.
  if (m.carry != Carry::datagrams) {
    (void)m.rt.run(m.speaker_stream.write_all(ByteView(d)));
  } else {
    m.speaker.send_datagram(ByteView(d));
  }
}

double BareQuicRelay::relay_cpu() const { return impl_->server.cpu(); }

std::uint64_t BareQuicRelay::packets_in() const { return impl_->server.packets_in(); }

std::uint64_t BareQuicRelay::packets_out() const { return impl_->server.packets_out(); }

Delays& BareQuicRelay::delays() { return impl_->delays; }

namespace {

// How the askers ask: the first `active` of them, each `rate` times a
// second, until `stop`.
struct AskPace {
  // Written by offer on the benchmark's thread and read by the askers on the runtime's threads,
  // hence the atomics.
  std::atomic<int> active{0};
  std::atomic<double> rate{1};
  std::atomic<bool> stop{false};
  Schedule schedule;  // when each active asker asks
};

// One asker, number `n`: a request at a time, paced and timed as the
// benchmarks' players are (pacing.hpp), each answer's times in `answers`.
asio::awaitable<void> ask(quic::BiStream stream, int n, AskPace& pace, Answers& answers, Bytes request,
                          std::size_t answer_size) {
  auto executor = co_await asio::this_coro::executor;
  Bytes answer(answer_size);
  Pacer pacer(pace.schedule, n);
  // `stop` is looked at only between requests, so an asker first finishes the request or pause it
  // is in.
  while (!pace.stop.load()) {
    const auto now = Schedule::Clock::now();
    const int active = pace.active.load();
    const auto turn = pacer.ask_at(now, active, pace.rate.load());
    if (!turn || *turn > now) {
      // With no turn given, the asker looks again after 20 ms, which is how it notices a new pace.
      asio::steady_timer pause(executor, turn ? *turn : now + 20ms);
      co_await pause.async_wait(asio::use_awaitable);
      continue;  // the pace may have changed meanwhile
    }
    // The next request waits for the whole answer, so one asker never has two under way. A failed
    // write or read ends it for good.
    if (!co_await stream.send.write_all(ByteView(request))) co_return;
    if (!co_await stream.recv.read_exact(answer)) co_return;
    answers.add(pacer.answered(now, Schedule::Clock::now(), active, pace.rate.load()));
  }
}

}  // namespace

// The askers' coroutines refer to `pace` and `answers`, which are destroyed before the runtime, so
// the destructor waits for the askers first.
struct BareQuicServer::Impl {
  Impl(std::size_t request_size, std::size_t answer_size, std::function<void(int)> work, const std::vector<int>& cpus,
       int client_threads)
      : server(request_size, cpus, answer_size, std::move(work)), rt(client_threads) {}

  Server server;
  test::Runtime rt;
  AskPace pace;
  int clients = 0;
  Answers answers;
  std::vector<quic::Endpoint> endpoints;
  std::vector<std::future<void>> asking;
};

BareQuicServer::BareQuicServer(int clients, std::size_t request_size, std::size_t answer_size,
                               std::function<void(int)> work, const std::vector<int>& cpus, int client_threads)
    : impl_(std::make_unique<Impl>(request_size, answer_size, std::move(work), cpus, client_threads)) {
  Impl& m = *impl_;
  m.clients = clients;
  auto config = quic::client_config({test::kAlpn}, quic::CertificateCheck::insecure_accept_any());
  if (!config) throw std::runtime_error(config.error().chain());
  const asio::ip::udp::endpoint server(asio::ip::make_address("127.0.0.1"), m.server.port());
  // The streams are kept back until every client has joined, so asking starts only when the
  // numbers are settled.
  std::vector<quic::BiStream> streams;
  for (int i = 0; i < clients; ++i) {
    quic::Connection c = connect_client(m.endpoints, m.rt.context(), i, server, *config);
    auto stream = m.rt.run(join(c, kRoleAsker));
    if (!stream) throw std::runtime_error("a client of the bare QUIC server could not connect");
    streams.push_back(std::move(*stream));
    // Each asker's number is the order the server read their roles in:
    // wait for this one before the next.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (m.server.known() < i + 1) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("the bare QUIC server missed a client");
      std::this_thread::sleep_for(1ms);
    }
  }
  for (int i = 0; i < clients; ++i) {
    m.asking.push_back(asio::co_spawn(m.rt.context(),
                                      ask(std::move(streams[static_cast<std::size_t>(i)]), i, m.pace, m.answers,
                                          Bytes(request_size, std::uint8_t{'q'}), answer_size),
                                      asio::use_future));
  }
}

BareQuicServer::~BareQuicServer() {
  Impl& m = *impl_;
  m.pace.stop = true;
  // Waits at most five seconds for each asker before the endpoints are closed under it.
  for (auto& a : m.asking) (void)a.wait_for(5s);
  for (auto& e : m.endpoints) e.close(0, "bench over");
  m.rt.run([](std::vector<quic::Endpoint> all) -> asio::awaitable<void> {
    for (auto& e : all) co_await e.wait_idle(300ms);
  }(m.endpoints));
}

Step BareQuicServer::offer(double rate, double per_client, std::chrono::milliseconds span, double limit_ms,
                           std::chrono::milliseconds settle) {
  Impl& m = *impl_;
  // As few askers as keep each at or below `per_client`: a rate of 1000 at 30 each takes 34,
  // asking about 29.4 times a second. When too few clients exist, all of them ask, each faster
  // than that. Both rates must be above zero.
  const int clients = std::min(m.clients, static_cast<int>(std::ceil(rate / per_client)));
  const auto cpu = [&m] {
    // The first figure is the worker's time alone, the second adds the relay thread's.
    const double worker = m.server.worker_cpu();
    return Cpu{worker, worker + m.server.cpu(), {}};
  };
  // The rate is set before the count, so askers that become active find the new rate in place.
  m.pace.rate = rate / clients;
  m.pace.active = clients;
  // Answers from the settling time are taken and thrown away, so the start-up doesn't colour the
  // result.
  std::this_thread::sleep_for(settle);
  (void)m.answers.take();
  const Cpu cpu0 = cpu();
  const std::int64_t t0 = now_ns();
  std::this_thread::sleep_for(span);
  auto answered = m.answers.take();
  // The time that really passed, since the sleep may overrun `span`.
  const double seconds = static_cast<double>(now_ns() - t0) * 1e-9;
  const Cpu cpu1 = cpu();
  // Askers go idle and requests under way get half a second to finish, so they don't run into the
  // next step.
  m.pace.active = 0;
  std::this_thread::sleep_for(500ms);
  return step_of(rate, seconds, std::move(answered), limit_ms, cpu0, cpu1);
}

// The server is given no work function, so it has no worker and answers on its own thread.
struct BareQuicCrowd::Impl {
  Impl(std::size_t request_size, std::size_t answer_size, const std::vector<int>& cpus)
      : request_size(request_size), answer_size(answer_size), server(request_size, cpus, answer_size) {}
  const std::size_t request_size, answer_size;
  Server server;
};

BareQuicCrowd::BareQuicCrowd(std::size_t request_size, std::size_t answer_size, const std::vector<int>& cpus)
    : impl_(std::make_unique<Impl>(request_size, answer_size, cpus)) {}

BareQuicCrowd::~BareQuicCrowd() = default;

// Lets the clients connect all at once, each making one request, and measures the time and the
// server's cost until the last is answered. The caller supplies the endpoints, so it decides how
// clients share sockets.
BareQuicCrowd::Arrival BareQuicCrowd::arrive(int clients, const std::function<quic::Endpoint&(int)>& endpoint,
                                             test::Runtime& rt) {
  Impl& m = *impl_;
  auto config = quic::client_config({test::kAlpn}, quic::CertificateCheck::insecure_accept_any());
  if (!config) throw std::runtime_error(config.error().chain());
  const asio::ip::udp::endpoint server(asio::ip::make_address("127.0.0.1"), m.server.port());
  // Captures nothing and takes its arguments by value, so that each coroutine owns what it uses.
  const auto one = [](quic::Connection c, std::size_t request_size, std::size_t answer_size) -> asio::awaitable<bool> {
    auto stream = co_await join(c, kRoleAsker);
    bool answered = false;
    const Bytes request(request_size, std::uint8_t{'q'});
    if (stream && co_await stream->send.write_all(ByteView(request))) {
      Bytes answer(answer_size);
      // True only if the answer came in full.
      answered = static_cast<bool>(co_await stream->recv.read_exact(answer));
    }
    // The close lets the server drop the connection, so clients of one arrival don't linger into
    // the next.
    c.close(0, "done");
    co_return answered;
  };
  Arrival out;
  // Read before the first connect, so the differences below include the handshakes.
  const double cpu0 = m.server.cpu();
  const std::uint64_t in0 = m.server.packets_in(), out0 = m.server.packets_out();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::future<bool>> all;
  // No handshake is awaited here; the clients overlap, which is the point of the measurement.
  for (int i = 0; i < clients; ++i) {
    auto c = endpoint(i).connect(server, *config);
    if (!c) throw std::runtime_error(c.error().text());
    all.push_back(asio::co_spawn(rt.context(), one(*c, m.request_size, m.answer_size), asio::use_future));
  }
  int unanswered = 0;
  // Waits for each client, also after one has failed, so none is still running when the figures
  // are read.
  for (auto& f : all) unanswered += f.get() ? 0 : 1;
  const bool every = unanswered == 0;
  if (!every) std::fprintf(stderr, "bare QUIC crowd: %d of %d clients had no answer\n", unanswered, clients);
  // Zero marks an arrival in which some client had no answer, as its time would mean nothing.
  out.seconds = every ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() : 0;
  // The acknowledgements of the last answers, which the server reads too.
  std::this_thread::sleep_for(50ms);
  out.cpu = m.server.cpu() - cpu0;
  out.packets_in = m.server.packets_in() - in0;
  out.packets_out = m.server.packets_out() - out0;
  return out;
}

}  // namespace qev::bench
