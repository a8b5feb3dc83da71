// EndpointCore: the UDP socket, the routing of packets to connections by
// connection ID, new connection attempts (accept, Retry, refusal, version
// negotiation) and the set of live connections.
//
// Threading: the endpoint serves its connections on one or more I/O
// contexts (workers); each connection lives on a strand of one of them, and
// the packets its worker's connections write leave together through that
// worker's TxQueue. The accept queue and the waits for a writable socket
// run on the endpoint's strand (on the first worker). A receive loop reads
// each socket: the endpoint has one, read on the endpoint's strand, or one
// for each worker (a group sharing the port, udp.cpp), each read on its
// worker, where the system hands each peer's datagrams to the same socket
// and a new connection is made on the worker whose socket its client's
// first packet reached: its packets are then read on the thread it lives
// on. A loop hands the packets of another worker's connections to that
// worker in one post per receive batch, and those of no connection (a
// client's first packets) to the endpoint's strand. Everything is sent
// through the first socket. The routing table and live set are behind
// routes_mu_ (connections add and remove their IDs from their own strands).
//
// The end: the endpoint's last holder may go with any of its contexts (the
// handlers a context drops as it ends hold it, a loop reading a socket
// among them), and its sockets and timers belong to their contexts. So each
// context, as it ends, has the endpoint let go of those it holds there
// (context_ended), and the contexts may go in any order.
#pragma once

#include "base/result.hpp"
#include "quic/config.hpp"
#include "quic/detail/cid_table.hpp"
#include "quic/detail/common.hpp"
#include "quic/detail/waiter.hpp"
#include "quic/endpoint.hpp"
#include "quic/secret.hpp"
#include "quic/udp.hpp"

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qev::quic::detail {

class ConnectionCore;
class RxPool;
class Timers;
class TxQueue;

struct EndpointHandle {
  std::shared_ptr<EndpointCore> core;
  explicit EndpointHandle(std::shared_ptr<EndpointCore> c) : core(std::move(c)) {}
  ~EndpointHandle();
};

// A client's first Initial packets while the accept loop decides.
struct PendingIncoming {
  // Fixed when made.
  CidKey route;                 // the ID the client's Initial was sent to
  ngtcp2_cid client_dcid{};
  ngtcp2_cid client_scid{};
  ngtcp2_cid original_dcid{};   // from the Retry token when validated
  std::uint32_t version = 0;
  asio::ip::udp::endpoint remote;
  std::optional<asio::ip::address> local;
  std::size_t worker = 0;  // where the connection will live
  bool validated = false;
  std::vector<std::uint8_t> token;
  // Under EndpointCore::routes_mu_.
  std::vector<RxBatch> packets;
  bool decided = false;
};

using IncomingResult = Result<std::shared_ptr<PendingIncoming>, Error>;

class EndpointCore : public std::enable_shared_from_this<EndpointCore> {
 public:
  // `sockets`: one, or one for each worker, made on that worker's context
  // (sharing the port so that each peer's datagrams reach the same one).
  // REQUIRES: at least one worker; each outlives the endpoint's work; one
  // socket or as many as workers, each context then run by one thread.
  EndpointCore(std::vector<asio::io_context*> workers, std::vector<std::unique_ptr<udp::Socket>> sockets,
               EndpointConfig config, std::optional<ServerConfig> server);
  ~EndpointCore();

  // Makes the core, starts its receive loops and hands out the first handle.
  static Endpoint create(std::vector<asio::io_context*> workers, std::vector<std::unique_ptr<udp::Socket>> sockets,
                         EndpointConfig config, std::optional<ServerConfig> server);
  static Endpoint create(std::vector<asio::io_context*> workers, std::unique_ptr<udp::Socket> socket,
                         EndpointConfig config, std::optional<ServerConfig> server) {
    std::vector<std::unique_ptr<udp::Socket>> sockets;
    sockets.push_back(std::move(socket));
    return create(std::move(workers), std::move(sockets), std::move(config), std::move(server));
  }
  static Endpoint create(asio::io_context& ctx, std::unique_ptr<udp::Socket> socket, EndpointConfig config,
                         std::optional<ServerConfig> server) {
    return create(std::vector<asio::io_context*>{&ctx}, std::move(socket), std::move(config), std::move(server));
  }

  const Strand& strand() const { return strand_; }
  asio::ip::udp::endpoint local_address() const { return local_; }
  bool bound_to_any() const { return bound_to_any_; }
  bool may_fragment() const { return may_fragment_; }
  std::size_t max_segments() const { return max_segments_; }

  // ---- any thread ----
  std::error_code send(const udp::Transmit& t);
  std::size_t send_many(std::span<const udp::Transmit> t, std::error_code& ec);
  // Calls `resume` on the endpoint's strand once the socket takes data
  // again. `resume` must not block.
  void wait_writable(std::function<void()> resume);
  // Routes an ID of our own making to `conn` (a client's chosen one is
  // routed by accept()).
  void add_route(const CidKey& cid, const std::shared_ptr<ConnectionCore>& conn);
  void remove_route(const CidKey& cid);
  // The connection is done: drop its routes and forget it.
  void remove_connection(const ConnectionCore* conn, const std::vector<CidKey>& routes);
  std::size_t connection_count() const;
  // Shared with every connection, which keep making reset tokens after the
  // endpoint is gone; wiped when the last holder lets go.
  const std::shared_ptr<const SecretKey>& reset_secret() const { return reset_secret_; }

  Result<std::shared_ptr<ConnectionCore>, Error> accept(const std::shared_ptr<PendingIncoming>& p);
  bool retry(const std::shared_ptr<PendingIncoming>& p);
  void refuse(const std::shared_ptr<PendingIncoming>& p);
  void ignore(const std::shared_ptr<PendingIncoming>& p);
  Result<std::shared_ptr<ConnectionCore>, Error> connect(const asio::ip::udp::endpoint& remote,
                                                         const ClientConfig& config);
  void close(std::uint64_t code, std::string reason);
  void on_handles_gone();
  // `ctx`, one of the endpoint's contexts, is ending (its services shut
  // down, before any is destroyed): the sockets made on it close and go,
  // and the timers of the workers it runs let go of their Asio timer.
  // Sends through a socket gone fail. REQUIRES: no thread runs any of the
  // endpoint's contexts.
  void context_ended(const asio::execution_context& ctx);

  // The number of sockets read: 1, or one for each worker.
  std::size_t socket_count() const { return sockets_.size(); }
  // Received packets handed from the thread that read them to another
  // worker's connections so far.
  std::uint64_t handed_between_workers() const { return handed_between_workers_.load(std::memory_order_relaxed); }

  // ---- strand only ----
  void start_accept(WaiterPtr<IncomingResult> w);
  void cancel_accept(std::uint64_t id) { accept_waiters_.cancel(id); }
  void start_idle_wait(WaiterPtr<VoidResult> w);
  void cancel_idle_wait(std::uint64_t id) { idle_waiters_.cancel(id); }

 private:
  // A datagram that no connection's ID routes, copied for the strand.
  struct Unrouted {
    std::vector<std::uint8_t> bytes;
    udp::RecvMeta meta;
  };

  // The socket everything is sent through; none once its context ended.
  udp::Socket* socket() { return sockets_.front().get(); }
  // Reads socket `s` on loop_executor(s).
  asio::awaitable<void> receive_loop(std::size_t s);
  // Where socket `s` is read: the endpoint's strand for the first, its
  // worker for each other.
  Strand loop_executor(std::size_t s) const;
  // Adds `dgram` to the batch of the connection its ID routes to, taken
  // from `pool`; false when no connection's does. REQUIRES: routes_mu_.
  bool route_known(std::span<const std::uint8_t> dgram, const udp::RecvMeta& meta, std::vector<Routed>& out,
                   RxPool& pool);
  // A datagram no connection's ID routes: a client's first packets, a
  // version we do not speak, or nothing of ours. `s`: the socket it came
  // to. REQUIRES: routes_mu_, the strand.
  void route_new(std::span<const std::uint8_t> dgram, const udp::RecvMeta& meta, std::size_t s);
  void on_new_attempt(std::span<const std::uint8_t> dgram, const udp::RecvMeta& meta,
                      const ngtcp2_version_cid& vc, std::size_t s);
  void send_version_negotiation(const ngtcp2_version_cid& vc, const udp::RecvMeta& meta);
  void send_refusal(const PendingIncoming& p, std::uint64_t error_code);
  void send_packet(std::span<const std::uint8_t> pkt, const asio::ip::udp::endpoint& to,
                   const std::optional<asio::ip::address>& from);
  void notify_idle();  // strand only
  void stop_if_done();
  // A new connection on worker `w`.
  std::shared_ptr<ConnectionCore> make_connection(bool server, const TransportConfig& transport,
                                                  const asio::ip::udp::endpoint& remote, std::size_t w);
  // The worker of a new connection whose first packet came to socket `s`:
  // that socket's where each worker has one, else the next one in turn.
  std::size_t worker_for(std::size_t s);
  // Hands the routed batches to their connections, from the loop of socket
  // `s`, whose batches `pool` gave: at once to those of the loop's own
  // worker, one post to each other worker. `by_worker` is the loop's
  // scratch, kept between calls.
  void deliver(std::vector<Routed>& out, std::vector<std::vector<Routed>>& by_worker, std::size_t s,
               const std::shared_ptr<RxPool>& pool);

  const std::vector<asio::io_context*> workers_;
  std::vector<std::shared_ptr<TxQueue>> tx_queues_;  // one per worker; made by create()
  std::vector<std::shared_ptr<Timers>> timers_;      // one per worker; made by create()
  std::vector<std::shared_ptr<RxPool>> rx_pools_;    // one per socket's loop; made by create()
  std::atomic<std::size_t> next_worker_{0};
  std::atomic<std::uint64_t> handed_between_workers_{0};
  Strand strand_;
  // Each of them goes when its context ends (context_ended).
  std::vector<std::unique_ptr<udp::Socket>> sockets_;
  const EndpointConfig config_;
  const std::optional<ServerConfig> server_;
  asio::ip::udp::endpoint local_;
  bool bound_to_any_ = false;
  bool may_fragment_ = false;
  std::size_t max_segments_ = 1;
  SecretKey token_secret_;
  std::shared_ptr<const SecretKey> reset_secret_;

  mutable std::mutex routes_mu_;
  // The IDs we issued, which nearly every packet carries.
  CidTable<std::shared_ptr<ConnectionCore>> own_routes_;
  // The IDs clients chose for their first packets.
  std::unordered_map<CidKey, std::shared_ptr<ConnectionCore>, CidHash> initial_routes_;
  std::unordered_map<CidKey, std::shared_ptr<PendingIncoming>, CidHash> incoming_;
  // By address, so that a connection that ends is found without a walk.
  std::unordered_map<const ConnectionCore*, std::shared_ptr<ConnectionCore>> live_;
  bool closed_ = false;     // no new connections
  bool stopping_ = false;   // no handles left: stop once idle

  std::mutex writable_mu_;
  std::vector<std::function<void()>> writable_waiters_;
  bool writable_wait_armed_ = false;

  // Strand only.
  std::deque<std::shared_ptr<PendingIncoming>> accept_queue_;
  std::vector<asio::ip::udp::endpoint> shed_;  // attempts dropped in this receive batch
  WaiterQueue<IncomingResult> accept_waiters_;
  WaiterQueue<VoidResult> idle_waiters_;
  std::atomic<bool> socket_closed_{false};
};

}  // namespace qev::quic::detail
