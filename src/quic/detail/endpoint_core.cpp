/*
 * Runs a QUIC endpoint over one or more UDP sockets: a receive loop per socket sorts datagrams by
 * connection ID and hands those of known connections to their strands. The rest are judged on the
 * endpoint's strand, where a valid first Initial becomes a pending attempt to be accepted,
 * retried, refused or ignored. The routing maps and the closed and stopping flags are shared
 * between threads under routes_mu_, while the accept queue and the accept and idle waiters belong
 * to the strand. live_ keeps a connection alive until remove_connection; once the handles and the
 * last connection are gone, the loops are cancelled.
 */
#include "quic/detail/endpoint_core.hpp"

#include "quic/detail/connection_core.hpp"
#include "quic/detail/rx_pool.hpp"
#include "quic/detail/timers.hpp"
#include "quic/detail/tx_queue.hpp"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution_context.hpp>
#include <asio/execution/context.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace qev::quic::detail {

namespace {

// Datagrams (or GRO batches) taken from the socket per call.
constexpr std::size_t kRecvBatch = 32;
// Large enough for the biggest UDP payload, so a coalesced batch is not cut short. With 32 buffers
// a loop holds 2 MiB for as long as it runs.
constexpr std::size_t kRecvBuffer = 65536;
// Batches handled before the loop lets other work on its thread run.
constexpr int kBatchesPerTurn = 16;
// A connection this far behind with its received bytes gets no more until
// it catches up: dropping is cheaper than queueing without bound.
constexpr std::size_t kMaxBacklog = 8 * 1024 * 1024;
// Initial packets kept for one attempt while the accept loop decides.
constexpr std::size_t kMaxPendingPackets = 16;

// Has the endpoints that serve on a context let go of what they hold of it
// as it ends: a context's end shuts its services down (its destructor
// does, and the runtime's end before it destroys any context), newest
// first, before any is destroyed, so that what goes then still finds the
// context whole. One per context, made by the first endpoint on it.
class ContextEnd final : public asio::execution_context::service {
 public:
  using key_type = ContextEnd;
  // Asio looks a service up by key_type and this id, so later use_service calls on the same
  // context give back the same object.
  static inline asio::execution_context::id id;

  explicit ContextEnd(asio::execution_context& ctx) : service(ctx) {}

  // Holds the core only weakly, so being watched does not keep an endpoint alive. Expired entries
  // are swept on each call, which stops the list from growing on a context that outlives many
  // endpoints.
  void watch(const std::shared_ptr<EndpointCore>& core) {
    std::lock_guard lk(mu_);
    std::erase_if(cores_, [](const std::weak_ptr<EndpointCore>& w) { return w.expired(); });
    cores_.push_back(core);
  }

 private:
  // The list is swapped out under the lock and walked without it, since letting go of a core may
  // run its destructor and whatever that sets off.
  void shutdown() override {
    std::vector<std::weak_ptr<EndpointCore>> cores;
    {
      std::lock_guard lk(mu_);
      cores.swap(cores_);
    }
    // An endpoint whose last holder this lets go ends here, its context
    // still whole.
    for (const std::weak_ptr<EndpointCore>& weak : cores) {
      if (auto core = weak.lock()) core->context_ended(context());
    }
  }

  std::mutex mu_;
  std::vector<std::weak_ptr<EndpointCore>> cores_;
};

// Asks the socket's own executor, because a socket's context is not assumed to be that of the
// worker with the same index.
asio::execution_context& context_of(udp::Socket& socket) {
  return asio::query(socket.asio_socket().get_executor(), asio::execution::context);
}

}  // namespace

// The receive loops hold the core themselves, so dropping the handles would not free it; this call
// starts the shutdown that ends them.
EndpointHandle::~EndpointHandle() { core->on_handles_gone(); }

// Needs at least one worker and one socket: the strand comes from the first worker, and socket()
// is used without a null check. shared_from_this does not work yet at this point, so queues,
// timers and loops wait for create.
EndpointCore::EndpointCore(std::vector<asio::io_context*> workers, std::vector<std::unique_ptr<udp::Socket>> sockets,
                           EndpointConfig config, std::optional<ServerConfig> server)
    : workers_(std::move(workers)),
      strand_(serial_executor(*workers_.front(), config.one_thread_per_context)),
      sockets_(std::move(sockets)),
      config_(std::move(config)),
      server_(std::move(server)) {
  if (auto local = socket()->local_address()) local_ = *local;
  bound_to_any_ = local_.address().is_unspecified();
  may_fragment_ = socket()->may_fragment();
  max_segments_ = socket()->max_transmit_segments();
  // Each endpoint draws its own key, so a Retry token is good only at the endpoint object that
  // made it.
  gnutls_rnd(GNUTLS_RND_KEY, token_secret_.bytes.data(), token_secret_.bytes.size());
  auto reset = std::make_shared<SecretKey>();
  gnutls_rnd(GNUTLS_RND_KEY, reset->bytes.data(), reset->bytes.size());
  reset_secret_ = std::move(reset);
}

EndpointCore::~EndpointCore() = default;

// Does the part of the setup that needs a shared_ptr to the core. The lists per worker and per
// socket are filled before a loop is spawned, because a loop indexes them and may already run on
// another thread while this function continues.
Endpoint EndpointCore::create(std::vector<asio::io_context*> workers, std::vector<std::unique_ptr<udp::Socket>> sockets,
                              EndpointConfig config, std::optional<ServerConfig> server) {
  auto core =
      std::make_shared<EndpointCore>(std::move(workers), std::move(sockets), std::move(config), std::move(server));
  for (asio::io_context* w : core->workers_) {
    core->tx_queues_.push_back(
        std::make_shared<TxQueue>(w->get_executor(), core, core->config_.one_thread_per_context));
    core->timers_.push_back(std::make_shared<Timers>(*w));
  }
  for (std::size_t s = 0; s < core->sockets_.size(); ++s) core->rx_pools_.push_back(std::make_shared<RxPool>());
  for (std::size_t s = 0; s < core->sockets_.size(); ++s) {
    asio::co_spawn(core->loop_executor(s), core->receive_loop(s), asio::detached);
  }
  // Each context that holds something of the endpoint tells it when it ends.
  for (asio::io_context* w : core->workers_) {
    asio::use_service<ContextEnd>(static_cast<asio::execution_context&>(*w)).watch(core);
  }
  for (const std::unique_ptr<udp::Socket>& socket : core->sockets_) {
    asio::use_service<ContextEnd>(context_of(*socket)).watch(core);
  }
  return Endpoint(std::make_shared<EndpointHandle>(std::move(core)));
}

// ---- receiving ----

asio::awaitable<void> EndpointCore::receive_loop(std::size_t s) {
  // The coroutine owns a reference to the core, so the socket and the pool it uses stay in place
  // across every suspension.
  auto self = shared_from_this();
  udp::Socket& socket = *sockets_[s];
  const std::shared_ptr<RxPool> pool = rx_pools_[s];
  std::vector<std::uint8_t> storage(kRecvBatch * kRecvBuffer);
  std::array<std::span<std::uint8_t>, kRecvBatch> buffers;
  for (std::size_t i = 0; i < kRecvBatch; ++i) buffers[i] = {storage.data() + i * kRecvBuffer, kRecvBuffer};
  std::array<udp::RecvMeta, kRecvBatch> meta;
  std::vector<Routed> out;
  // The loop's own rather than a thread_local: the MinGW runtime ends a
  // thread_local vector after its storage is gone, which crashed the
  // Windows build at its exit.
  std::vector<std::vector<Routed>> by_worker;
  std::vector<Unrouted> unrouted;  // for the strand, from a loop elsewhere
  int turn = 0;

  // The flag catches a shutdown that comes while the loop is busy; a loop suspended in async_wait
  // is ended by the cancel in stop_if_done instead.
  while (!socket_closed_.load(std::memory_order_relaxed)) {
    auto got = socket.receive(buffers, meta);
    if (!got) {
      const std::error_code ec = got.error();
      if (ec == asio::error::bad_descriptor || ec == asio::error::operation_aborted) co_return;
      // Nothing ready (or an error the socket reported, such as an ICMP
      // message): wait for the next datagram rather than spin.
      turn = 0;
      auto [wait_ec] = co_await socket.asio_socket().async_wait(
          asio::ip::udp::socket::wait_read, asio::experimental::as_tuple(asio::use_awaitable));
      if (wait_ec == asio::error::operation_aborted || wait_ec == asio::error::bad_descriptor) co_return;
      continue;
    }
    if (config_.on_receive) config_.on_receive(s);

    out.clear();
    pool->refill();
    {
      // Taken once for everything the call received, rather than once per datagram.
      std::lock_guard lk(routes_mu_);
      for (std::size_t i = 0; i < *got; ++i) {
        const udp::RecvMeta& m = meta[i];
        // A stride splits a coalesced buffer back into datagrams: length 3000 with stride 1200
        // gives 1200, 1200 and 600 bytes. With stride 0 the whole length is one datagram. If both
        // are 0 the inner loop is not entered, so a step of 0 cannot make it spin.
        const std::size_t stride = m.stride ? m.stride : m.length;
        for (std::size_t off = 0; off < m.length; off += stride) {
          const std::span<const std::uint8_t> dgram{buffers[i].data() + off, std::min(stride, m.length - off)};
          if (route_known(dgram, m, out, *pool)) continue;
          if (s == 0) {
            route_new(dgram, m, s);
          } else {
            // Copied because the next receive overwrites the buffers, possibly before the strand
            // gets to these packets.
            unrouted.push_back({{dgram.begin(), dgram.end()}, m});
          }
        }
      }
    }
    for (const asio::ip::udp::endpoint& remote : shed_) config_.on_shed(remote);
    shed_.clear();
    if (!unrouted.empty()) {
      // New attempts use the accept queue, which belongs to the strand, so this loop cannot judge
      // them itself. The exchange leaves unrouted empty for the next round.
      asio::post(strand_, [self, s, packets = std::exchange(unrouted, {})] {
        {
          std::lock_guard lk(self->routes_mu_);
          for (const Unrouted& u : packets) self->route_new(u.bytes, u.meta, s);
        }
        for (const asio::ip::udp::endpoint& remote : self->shed_) self->config_.on_shed(remote);
        self->shed_.clear();
      });
    }
    deliver(out, by_worker, s, pool);
    // While datagrams keep coming the loop has no other point at which it suspends. Posting,
    // unlike dispatching, puts it behind the work already queued on its executor.
    if (++turn >= kBatchesPerTurn) {
      turn = 0;
      co_await asio::post(loop_executor(s), asio::use_awaitable);
    }
  }
}

// Groups the batches by worker, then passes each to its connection's strand. Bytes join a
// connection's backlog here and leave it when the handler runs, so the backlog measures what waits
// between the two. The lists in by_worker are empty again on return, ready for the loop's next
// round.
void EndpointCore::deliver(std::vector<Routed>& out, std::vector<std::vector<Routed>>& by_worker, std::size_t s,
                           const std::shared_ptr<RxPool>& pool) {
  const auto hand_over = [pool](Routed& item) {
    auto& [conn, batch] = item;
    // Dispatched: where one thread alone serves the worker, its connections
    // read their packets at once, each without a hand-off of its own.
    // Captured by initialiser: clang 14 captures no structured binding.
    asio::dispatch(conn->strand(), [conn = conn, b = std::move(batch), pool]() mutable {
      conn->backlog.fetch_sub(b.bytes.size(), std::memory_order_relaxed);
      conn->on_packets(b);
      pool->give_back(std::move(b));
    });
  };
  by_worker.resize(workers_.size());
  for (Routed& item : out) {
    const std::size_t size = item.second.bytes.size();
    // Added first and checked afterwards, so loops on several threads cannot all slip under the
    // limit together. A backlog of 8388000 plus a batch of 1200 bytes passes 8388608, so that
    // batch is dropped whole and its bytes are taken off again; reaching the limit exactly is
    // allowed.
    if (item.first->backlog.fetch_add(size, std::memory_order_relaxed) + size > kMaxBacklog) {
      item.first->backlog.fetch_sub(size, std::memory_order_relaxed);
      continue;
    }
    by_worker[item.first->worker()].push_back(std::move(item));
  }
  for (std::size_t w = 0; w < by_worker.size(); ++w) {
    std::vector<Routed>& items = by_worker[w];
    if (items.empty()) continue;
    // Loop s runs on worker s, so a different index means the packets change threads or contexts.
    // Packets are counted here, not batches.
    if (w != s) {
      std::uint64_t packets = 0;
      for (const Routed& item : items) packets += item.second.packets.size();
      handed_between_workers_.fetch_add(packets, std::memory_order_relaxed);
    }
    // The loop's own worker queues onto the strands without waking anyone;
    // another worker is woken once for all of its connections.
    if (w == s || items.size() == 1) {
      for (Routed& item : items) hand_over(item);
      items.clear();
      continue;
    }
    // The list's room comes back once the worker has read it.
    asio::post(*workers_[w], [items = std::exchange(items, pool->take_list()), pool, hand_over]() mutable {
      for (Routed& item : items) hand_over(item);
      pool->give_back_list(std::move(items));
    });
  }
}

// Indexes workers_ by socket, so there may be no more sockets than workers.
Strand EndpointCore::loop_executor(std::size_t s) const {
  // The first socket's loop runs on the endpoint's strand, which its new
  // attempts need; each other one on its own worker's thread.
  return s == 0 ? strand_ : Strand(workers_[s]->get_executor());
}

// With as many sockets as workers a connection stays on the worker whose socket received it, which
// spares deliver a hand-over. connect passes 0, so its connections then all go to worker 0.
// Otherwise workers take turns: one socket and four workers give 0, 1, 2, 3, 0.
std::size_t EndpointCore::worker_for(std::size_t s) {
  if (sockets_.size() == workers_.size()) return s;
  return next_worker_.fetch_add(1, std::memory_order_relaxed) % workers_.size();
}

// Strand, send queue and timers must come from the same worker, so all three are picked by w,
// which is passed along too.
std::shared_ptr<ConnectionCore> EndpointCore::make_connection(bool server, const TransportConfig& transport,
                                                              const asio::ip::udp::endpoint& remote, std::size_t w) {
  return std::make_shared<ConnectionCore>(shared_from_this(),
                                          serial_executor(*workers_[w], config_.one_thread_per_context), w,
                                          tx_queues_[w], timers_[w], server, transport, remote);
}

// Call with routes_mu_ held. False covers unknown IDs as well as datagrams that do not decode and
// versions ngtcp2 does not support; route_new decodes again to tell these apart.
bool EndpointCore::route_known(std::span<const std::uint8_t> dgram, const udp::RecvMeta& meta,
                               std::vector<Routed>& out, RxPool& pool) {
  ngtcp2_version_cid vc;
  if (ngtcp2_pkt_decode_version_cid(&vc, dgram.data(), dgram.size(), kCidLength) != 0) return false;
  const CidKey key(vc.dcid, vc.dcidlen);
  // A client addresses its first packets to an ID it made up, so the map of those is the fallback
  // for a young server connection.
  const std::shared_ptr<ConnectionCore>* conn = own_routes_.find(key);
  if (!conn) {
    if (auto it = initial_routes_.find(key); it != initial_routes_.end()) conn = &it->second;
  }
  if (!conn) return false;
  // Datagrams of one connection from the same receive share a batch and so cost one hand-over. The
  // linear search stays short, as out has one entry per connection seen in this round.
  auto slot = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == *conn; });
  if (slot == out.end()) {
    out.emplace_back(*conn, pool.take());
    slot = std::prev(out.end());
  }
  slot->second.add(dgram.data(), dgram.size(), meta.source, meta.destination, meta.ecn);
  return true;
}

// Call with routes_mu_ held and on the endpoint's strand, which on_new_attempt needs for the
// accept queue and its waiters.
void EndpointCore::route_new(std::span<const std::uint8_t> dgram, const udp::RecvMeta& meta, std::size_t s) {
  ngtcp2_version_cid vc;
  const int rv = ngtcp2_pkt_decode_version_cid(&vc, dgram.data(), dgram.size(), kCidLength);
  if (rv == NGTCP2_ERR_VERSION_NEGOTIATION) {
    send_version_negotiation(vc, meta);
    return;
  }
  if (rv != 0) return;
  const CidKey key(vc.dcid, vc.dcidlen);
  // More packets of the same attempt are kept in order for accept to pass on. The first Initial
  // counts towards the 16, so 15 more fit; what comes after is dropped, and QUIC's loss recovery
  // has the client send it again.
  if (auto it = incoming_.find(key); it != incoming_.end()) {
    PendingIncoming& p = *it->second;
    if (!p.decided && p.packets.size() < kMaxPendingPackets) {
      RxBatch b;
      b.add(dgram.data(), dgram.size(), meta.source, meta.destination, meta.ecn);
      p.packets.push_back(std::move(b));
    }
    return;
  }
  // Short headers (version 0 here) for unknown IDs are dropped: no state.
  if (vc.version != 0) on_new_attempt(dgram, meta, vc, s);
}

// Turns a client's first Initial into a pending attempt, which ends up with a waiter or in the
// accept queue. An endpoint without a server configuration drops it without an answer. The queue
// limit counts attempts nobody has picked up yet, not those handed out and still undecided.
void EndpointCore::on_new_attempt(std::span<const std::uint8_t> dgram, const udp::RecvMeta& meta,
                                  const ngtcp2_version_cid&, std::size_t s) {
  if (!server_) return;
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, dgram.data(), dgram.size()) != 0) return;  // not a valid first Initial

  auto p = std::make_shared<PendingIncoming>();
  // Without a Retry the client's chosen ID A serves as route, client_dcid and original_dcid alike.
  // After a Retry that offered B, the new Initial arrives for B, so route and client_dcid are B
  // while original_dcid is set back to A from the token.
  p->route = CidKey(hd.dcid);
  p->client_dcid = hd.dcid;
  p->client_scid = hd.scid;
  p->original_dcid = hd.dcid;
  p->version = hd.version;
  p->remote = meta.source;
  p->local = meta.destination;
  p->worker = worker_for(s);

  if (closed_) {
    send_refusal(*p, NGTCP2_CONNECTION_REFUSED);
    return;
  }
  if (hd.token.len > 0 && hd.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
    ngtcp2_cid odcid;
    // ngtcp2 counts time in nanoseconds, so a configured 10000 milliseconds becomes 10000000000.
    const ngtcp2_duration lifetime =
        static_cast<ngtcp2_duration>(config_.retry_token_lifetime.count()) * NGTCP2_MILLISECONDS;
    // The token is tied to the client's address, the version and the ID offered in the Retry, so
    // it fails when any of them differs or its lifetime has passed. Success also yields the ID of
    // the client's very first Initial.
    if (ngtcp2_crypto_verify_retry_token(&odcid, hd.token.base, hd.token.len, token_secret_.bytes.data(),
                                         token_secret_.bytes.size(), hd.version,
                                         reinterpret_cast<const ngtcp2_sockaddr*>(meta.source.data()),
                                         static_cast<ngtcp2_socklen>(meta.source.size()), &hd.dcid,
                                         lifetime, now_ts()) != 0) {
      send_refusal(*p, NGTCP2_INVALID_TOKEN);
      return;
    }
    p->validated = true;
    p->original_dcid = odcid;
    p->token.assign(hd.token.base, hd.token.base + hd.token.len);
  }
  // Other tokens (NEW_TOKEN, which this endpoint never issues) are ignored:
  // the address simply counts as unvalidated.

  if (accept_queue_.size() >= config_.max_pending_incoming) {  // overloaded: no answer
    if (config_.on_shed) shed_.push_back(p->remote);  // told once the routing lock is released
    return;
  }
  RxBatch b;
  b.add(dgram.data(), dgram.size(), meta.source, meta.destination, meta.ecn);
  p->packets.push_back(std::move(b));
  incoming_.emplace(p->route, p);
  // An attempt is queued only when nobody waits, and start_accept waits only when the queue is
  // empty, so at most one of the two ever has entries.
  if (!accept_waiters_.empty()) {
    accept_waiters_.pop()->complete(IncomingResult(p));
  } else {
    accept_queue_.push_back(std::move(p));
  }
}

void EndpointCore::send_version_negotiation(const ngtcp2_version_cid& vc, const udp::RecvMeta& meta) {
  // Only answer what could be a client's first packet, so as not to
  // amplify anything smaller.
  if (meta.stride && meta.stride < NGTCP2_MAX_UDP_PAYLOAD_SIZE) return;
  if (!meta.stride && meta.length < NGTCP2_MAX_UDP_PAYLOAD_SIZE) return;
  std::array<std::uint8_t, 256> buf;
  std::uint8_t unused = 0;
  gnutls_rnd(GNUTLS_RND_NONCE, &unused, 1);
  const std::uint32_t versions[] = {NGTCP2_PROTO_VER_V1};
  // The IDs change places: the client's source ID is the destination of the answer, which is how
  // the client recognises it.
  const ngtcp2_ssize n = ngtcp2_pkt_write_version_negotiation(buf.data(), buf.size(), unused, vc.scid,
                                                              vc.scidlen, vc.dcid, vc.dcidlen, versions, 1);
  if (n > 0) send_packet({buf.data(), static_cast<std::size_t>(n)}, meta.source, meta.destination);
}

// Writes the close packet from the IDs stored in the attempt, so no connection has to exist. It
// does not take routes_mu_, which lets on_new_attempt call it with that lock held.
void EndpointCore::send_refusal(const PendingIncoming& p, std::uint64_t error_code) {
  std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
  const ngtcp2_ssize n = ngtcp2_crypto_write_connection_close(
      buf.data(), buf.size(), p.version, &p.client_scid, &p.client_dcid, error_code, nullptr, 0);
  if (n > 0) send_packet({buf.data(), static_cast<std::size_t>(n)}, p.remote, p.local);
}

void EndpointCore::send_packet(std::span<const std::uint8_t> pkt, const asio::ip::udp::endpoint& to,
                               const std::optional<asio::ip::address>& from) {
  udp::Transmit t;
  t.destination = to;
  t.contents = pkt;
  // A socket bound to the unspecified address might otherwise answer from a different address than
  // the one the client wrote to. A socket bound to one address needs no such hint.
  if (bound_to_any_) t.source = from;
  (void)send(t);  // best effort: the client tries again
}

// ---- deciding on attempts (any thread) ----

Result<std::shared_ptr<ConnectionCore>, Error> EndpointCore::accept(const std::shared_ptr<PendingIncoming>& p) {
  std::shared_ptr<ConnectionCore> core;
  ConnectionCore::ServerStart start;
  bool refused = false;
  {
    std::lock_guard lk(routes_mu_);
    if (p->decided) return fail(Error{Errc::invalid_argument, 0, "attempt already decided"});
    // The flag is tested and set under the lock, so of competing accept, retry, refuse and ignore
    // calls the first wins and the others change nothing.
    p->decided = true;
    incoming_.erase(p->route);
    if (closed_) {
      refused = true;
    } else {
      core = make_connection(true, server_->transport, p->remote, p->worker);
      core->set_initial_route(p->route);
      // Done under the same lock that took the attempt out of incoming_, so a lookup finds either
      // the attempt or the connection, with no gap between them.
      initial_routes_[p->route] = core;
      live_.emplace(core.get(), core);
      start.packets = std::move(p->packets);
    }
  }
  if (refused) {
    send_refusal(*p, NGTCP2_CONNECTION_REFUSED);
    return fail(Error{Errc::endpoint_closed, 0, {}});
  }
  start.tls = server_->tls;
  start.client_scid = p->client_scid;
  start.client_dcid = p->client_dcid;
  start.original_dcid = p->original_dcid;
  start.retried = p->validated;
  start.token = p->token;
  start.version = p->version;
  // The handshake starts on the connection's own strand, so the caller may hold the core before it
  // has begun.
  asio::post(core->strand(), [core, s = std::move(start)]() mutable { core->start_server(std::move(s)); });
  return core;
}

// False only if the client has already answered a Retry, as it is not sent a second one; true
// otherwise, even when another call decided first. The endpoint keeps nothing about the client
// afterwards: what it needs comes back inside the token.
bool EndpointCore::retry(const std::shared_ptr<PendingIncoming>& p) {
  if (p->validated) return false;
  {
    std::lock_guard lk(routes_mu_);
    if (p->decided) return true;
    p->decided = true;
    incoming_.erase(p->route);
    p->packets.clear();
  }
  // The client sends its next Initial to this fresh ID, where on_new_attempt checks it against the
  // token, so the packet and the token must carry the same one.
  ngtcp2_cid retry_scid;
  retry_scid.datalen = kCidLength;
  gnutls_rnd(GNUTLS_RND_NONCE, retry_scid.data, retry_scid.datalen);
  std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
  const ngtcp2_ssize tokenlen = ngtcp2_crypto_generate_retry_token(
      token.data(), token_secret_.bytes.data(), token_secret_.bytes.size(), p->version,
      reinterpret_cast<const ngtcp2_sockaddr*>(p->remote.data()),
      static_cast<ngtcp2_socklen>(p->remote.size()), &retry_scid, &p->client_dcid, now_ts());
  std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> buf;
  // Starts negative so that a failure to make the token leads to the refusal below.
  ngtcp2_ssize n = -1;
  if (tokenlen > 0)
    n = ngtcp2_crypto_write_retry(buf.data(), buf.size(), p->version, &p->client_scid, &retry_scid,
                                  &p->client_dcid, token.data(), static_cast<std::size_t>(tokenlen));
  if (n > 0) {
    send_packet({buf.data(), static_cast<std::size_t>(n)}, p->remote, p->local);
  } else {
    send_refusal(*p, NGTCP2_CONNECTION_REFUSED);  // no Retry possible: refuse instead
  }
  return true;
}

// Tells the client at once, unlike ignore. The stored packets are freed here because the caller
// may go on holding the attempt.
void EndpointCore::refuse(const std::shared_ptr<PendingIncoming>& p) {
  {
    std::lock_guard lk(routes_mu_);
    if (p->decided) return;
    p->decided = true;
    incoming_.erase(p->route);
    p->packets.clear();
  }
  send_refusal(*p, NGTCP2_CONNECTION_REFUSED);
}

// The client gets no answer. With the entry gone from incoming_, an Initial it sends again counts
// as a new attempt.
void EndpointCore::ignore(const std::shared_ptr<PendingIncoming>& p) {
  std::lock_guard lk(routes_mu_);
  if (p->decided) return;
  p->decided = true;
  incoming_.erase(p->route);
  p->packets.clear();
}

Result<std::shared_ptr<ConnectionCore>, Error> EndpointCore::connect(const asio::ip::udp::endpoint& remote,
                                                                     const ClientConfig& config) {
  if (!config.tls) return fail(Error{Errc::invalid_argument, 0, "client config without TLS"});
  auto target = remote;
  // A dual-stack socket reaches IPv4 peers through mapped addresses.
  if (local_.address().is_v6() && target.address().is_v4())
    target = {asio::ip::make_address_v6(asio::ip::v4_mapped, target.address().to_v4()), target.port()};
  if (local_.address().is_v4() && target.address().is_v6())
    return fail(Error{Errc::invalid_argument, 0, "an IPv4 endpoint cannot reach an IPv6 address"});
  std::shared_ptr<ConnectionCore> core;
  {
    std::lock_guard lk(routes_mu_);
    if (closed_) return fail(Error{Errc::endpoint_closed, 0, {}});
    core = make_connection(false, config.transport, target, worker_for(0));
    live_.emplace(core.get(), core);
  }
  // The TLS context and the name are copied into the handler, as the caller's config may be gone
  // when it runs.
  asio::post(core->strand(), [core, tls = config.tls, name = config.server_name] {
    core->start_client(tls, name);
  });
  return core;
}

// ---- connection bookkeeping (any thread) ----

void EndpointCore::add_route(const CidKey& cid, const std::shared_ptr<ConnectionCore>& conn) {
  std::lock_guard lk(routes_mu_);
  own_routes_.set(cid, conn);
}

void EndpointCore::remove_route(const CidKey& cid) {
  std::lock_guard lk(routes_mu_);
  // ngtcp2 may retire the ID the client chose as well.
  if (!own_routes_.erase(cid)) initial_routes_.erase(cid);
}

// Each route is erased only if it still points at this connection, so an ID that now leads to
// another one is left alone.
void EndpointCore::remove_connection(const ConnectionCore* conn, const std::vector<CidKey>& routes) {
  bool idle = false;
  std::shared_ptr<ConnectionCore> keep;  // released outside the lock
  {
    std::lock_guard lk(routes_mu_);
    for (const CidKey& r : routes) {
      if (own_routes_.erase_if(r, [&](const auto& c) { return c.get() == conn; })) continue;
      auto it = initial_routes_.find(r);
      if (it != initial_routes_.end() && it->second.get() == conn) initial_routes_.erase(it);
    }
    if (auto it = live_.find(conn); it != live_.end()) {
      keep = std::move(it->second);
      live_.erase(it);
    }
    // Only a hint: a connection may be added before the posted work runs, so notify_idle and
    // stop_if_done both look again.
    idle = live_.empty();
  }
  if (idle) {
    asio::post(strand_, [self = shared_from_this()] {
      self->notify_idle();
      self->stop_if_done();
    });
  }
}

std::size_t EndpointCore::connection_count() const {
  std::lock_guard lk(routes_mu_);
  return live_.size();
}

// Callers share one wait on the socket: the first arms it, and those that come before it fires
// only join the list.
void EndpointCore::wait_writable(std::function<void()> resume) {
  {
    std::lock_guard lk(writable_mu_);
    writable_waiters_.push_back(std::move(resume));
    if (writable_wait_armed_) return;
    writable_wait_armed_ = true;
  }
  asio::post(strand_, [self = shared_from_this()] {
    udp::Socket* socket = self->socket();
    if (!socket) return;  // its context ended
    socket->asio_socket().async_wait(
        asio::ip::udp::socket::wait_write,
        asio::bind_executor(self->strand_, [self](const std::error_code&) {
          // The list is taken and the flag cleared before anyone is resumed, so a caller that is
          // blocked again can call wait_writable from inside its resume and arm a fresh wait. The
          // error is ignored, so a cancelled wait resumes everyone too.
          std::vector<std::function<void()>> waiters;
          {
            std::lock_guard lk(self->writable_mu_);
            waiters.swap(self->writable_waiters_);
            self->writable_wait_armed_ = false;
          }
          for (auto& resume : waiters) resume();
        }));
  });
}

// ---- closing ----

void EndpointCore::close(std::uint64_t code, std::string reason) {
  std::vector<std::shared_ptr<ConnectionCore>> conns;
  {
    std::lock_guard lk(routes_mu_);
    // accept and connect test this flag under the same lock with which they add to live_. A
    // connection is therefore either in the copy made here, and gets closed, or is not made at
    // all.
    closed_ = true;
    conns.reserve(live_.size());
    for (const auto& entry : live_) conns.push_back(entry.second);
  }
  for (auto& c : conns)
    asio::post(c->strand(), [c, code, reason] { c->close_app(code, reason); });
  // Runs behind accepts and attempts already ahead of it on the strand; later ones see closed_ for
  // themselves. The final notify_idle serves an endpoint without connections, for which no
  // remove_connection would follow.
  asio::post(strand_, [self = shared_from_this()] {
    self->accept_waiters_.fail_all(Error{Errc::endpoint_closed, 0, {}});
    auto queued = std::move(self->accept_queue_);
    self->accept_queue_.clear();
    for (auto& p : queued) self->refuse(p);
    self->notify_idle();
  });
}

// Goes further than close, after which the receive loops keep running so that connections can
// finish closing. The posted stop_if_done covers the case where no connection is left to trigger
// it.
void EndpointCore::on_handles_gone() {
  {
    std::lock_guard lk(routes_mu_);
    stopping_ = true;
  }
  close(0, {});
  asio::post(strand_, [self = shared_from_this()] { self->stop_if_done(); });
}

// Must run on the strand. It is tried after the handles go and again when the last connection
// leaves, and proceeds only once both have happened.
void EndpointCore::stop_if_done() {
  {
    std::lock_guard lk(routes_mu_);
    if (!stopping_ || !live_.empty()) return;
  }
  // More than one posted call can pass the check above; the exchange lets a single one go on to
  // cancel.
  if (socket_closed_.exchange(true)) return;
  // Only cancel: connections and attempts may still be sending from other
  // threads, and a closed descriptor number can be reused under them. The
  // sockets close when the core goes. Each on the thread that waits on it,
  // which ends its receive loop.
  for (std::size_t s = 0; s < sockets_.size(); ++s) {
    const auto cancel = [self = shared_from_this(), s] {
      std::error_code ec;
      if (self->sockets_[s]) self->sockets_[s]->asio_socket().cancel(ec);
    };
    if (s == 0) {
      cancel();  // on the strand already
    } else {
      asio::post(*workers_[s], cancel);
    }
  }
}

// Sockets are reset in place rather than erased, so the indices of the others stay valid.
// Comparing contexts limits each call to what belongs to the one that is ending.
void EndpointCore::context_ended(const asio::execution_context& ctx) {
  for (std::unique_ptr<udp::Socket>& socket : sockets_) {
    if (socket && &context_of(*socket) == &ctx) socket.reset();
  }
  for (std::size_t w = 0; w < workers_.size(); ++w) {
    if (static_cast<const asio::execution_context*>(workers_[w]) == &ctx) timers_[w]->end();
  }
}

std::error_code EndpointCore::send(const udp::Transmit& t) {
  udp::Socket* s = socket();
  return s ? s->send(t) : std::error_code(asio::error::bad_descriptor);
}

std::size_t EndpointCore::send_many(std::span<const udp::Transmit> t, std::error_code& ec) {
  udp::Socket* s = socket();
  if (s) return s->send_many(t, ec);
  // Reports a socket already let go by context_ended as an error with nothing sent, just as send
  // does.
  ec = asio::error::bad_descriptor;
  return 0;
}

// ---- strand-only waits ----

void EndpointCore::start_accept(WaiterPtr<IncomingResult> w) {
  bool closed;
  {
    std::lock_guard lk(routes_mu_);
    // Looked at before the queue, because attempts still queued after a close are left for the
    // refusals that close has posted.
    closed = closed_;
  }
  if (closed) return w->complete(IncomingResult(fail(Error{Errc::endpoint_closed, 0, {}})));
  if (!accept_queue_.empty()) {
    auto p = std::move(accept_queue_.front());
    accept_queue_.pop_front();
    return w->complete(IncomingResult(std::move(p)));
  }
  accept_waiters_.push(std::move(w));
}

// The last removal cannot slip in between the check and the push: remove_connection posts its
// notice to the strand, so that runs after this function has returned and finds the waiter.
void EndpointCore::start_idle_wait(WaiterPtr<VoidResult> w) {
  if (connection_count() == 0) return w->complete(VoidResult());
  idle_waiters_.push(std::move(w));
}

// Counts afresh, so a notice overtaken by a new connection completes nobody and the waiters stay
// for the next one.
void EndpointCore::notify_idle() {
  if (connection_count() == 0) idle_waiters_.complete_all(VoidResult());
}

}  // namespace qev::quic::detail
