/*
 * Forwards the public endpoint handles to the shared EndpointCore. Endpoint::accept parks a waiter
 * on the core's strand and wraps what arrives in an Incoming, whose pending_ stays set until the
 * caller decides; accept, refuse, ignore or a successful retry clears it, so an attempt gets one
 * decision. Incoming::accept and Endpoint::connect both wrap the core they obtain in a new
 * ConnectionHandle. A default-made Endpoint has no handle_, and its methods then return at once.
 */
#include "quic/endpoint.hpp"

#include "quic/detail/connection_core.hpp"
#include "quic/detail/endpoint_core.hpp"
#include "quic/timeout.hpp"

namespace qev::quic {

using detail::EndpointCore;
using detail::park;
using detail::WaiterPtr;

// ---- Incoming ----

Incoming::Incoming(std::shared_ptr<EndpointCore> core, std::shared_ptr<detail::PendingIncoming> p)
    : core_(std::move(core)), pending_(std::move(p)) {}

Incoming& Incoming::operator=(Incoming&& o) noexcept {
  if (this != &o) {
    // The move leaves pending_ null, and `old` dies at the end of this block, after the new
    // attempt is in place.
    Incoming old(std::move(*this));  // an undecided attempt is refused as it goes
    core_ = std::move(o.core_);
    pending_ = std::move(o.pending_);
  }
  return *this;
}

Incoming::~Incoming() {
  if (pending_) core_->refuse(pending_);
}

asio::ip::udp::endpoint Incoming::remote_address() const {
  return pending_ ? pending_->remote : asio::ip::udp::endpoint{};
}

bool Incoming::remote_address_validated() const { return pending_ && pending_->validated; }

Result<Connection, Error> Incoming::accept() {
  if (!pending_) return fail(Error{Errc::invalid_argument, 0, "attempt already decided"});
  // Taken out before the call, so the attempt counts as decided even when the core fails: a second
  // accept() gives invalid_argument and the destructor refuses nothing.
  auto p = std::move(pending_);
  auto core = core_->accept(p);
  if (!core) return fail(std::move(core).error());
  return Connection(std::make_shared<detail::ConnectionHandle>(std::move(*core)));
}

bool Incoming::retry() {
  // pending_ is kept on failure, so the caller can still accept, refuse or ignore; left alone, the
  // attempt is refused by the destructor.
  if (!pending_ || !core_->retry(pending_)) return false;
  pending_.reset();
  return true;
}

void Incoming::refuse() {
  if (!pending_) return;
  core_->refuse(pending_);
  pending_.reset();
}

void Incoming::ignore() {
  if (!pending_) return;
  core_->ignore(pending_);
  pending_.reset();
}

// ---- Endpoint ----

asio::awaitable<std::optional<Incoming>> Endpoint::accept() {
  if (!handle_) co_return std::nullopt;
  auto h = handle_;
  auto core = h->core;
  auto op = park<detail::IncomingResult>(
      core->strand(), [core](WaiterPtr<detail::IncomingResult> w) { core->start_accept(std::move(w)); },
      [weak = std::weak_ptr<EndpointCore>(core)](std::uint64_t id) {
        // The core is held weakly here, so a cancel that comes after it is gone does nothing.
        if (auto c = weak.lock()) c->cancel_accept(id);
      });
  auto r = co_await std::move(op);
  if (!r) co_return std::nullopt;
  co_return Incoming(core, std::move(*r));
}

Result<Connection, Error> Endpoint::connect(const asio::ip::udp::endpoint& remote, const ClientConfig& config) {
  if (!handle_) return fail(Error{Errc::endpoint_closed, 0, {}});
  auto core = handle_->core->connect(remote, config);
  if (!core) return fail(std::move(core).error());
  return Connection(std::make_shared<detail::ConnectionHandle>(std::move(*core)));
}

asio::ip::udp::endpoint Endpoint::local_address() const {
  return handle_ ? handle_->core->local_address() : asio::ip::udp::endpoint{};
}

void Endpoint::close(std::uint64_t code, std::string_view reason) {
  if (handle_) handle_->core->close(code, std::string(reason));
}

asio::awaitable<bool> Endpoint::wait_idle(std::chrono::milliseconds limit) {
  if (!handle_) co_return true;
  auto h = handle_;
  auto core = h->core;
  auto op = timed(park<detail::VoidResult>(
                      core->strand(),
                      [core](WaiterPtr<detail::VoidResult> w) { core->start_idle_wait(std::move(w)); },
                      [weak = std::weak_ptr<EndpointCore>(core)](std::uint64_t id) {
                        if (auto c = weak.lock()) c->cancel_idle_wait(id);
                      }),
                  limit);
  auto r = co_await std::move(op);
  // True needs both a result within the limit and success inside that result.
  co_return r && *r;
}

std::size_t Endpoint::connection_count() const { return handle_ ? handle_->core->connection_count() : 0; }

Endpoint::Reading Endpoint::reading() const {
  if (!handle_) return {};
  return {handle_->core->socket_count(), handle_->core->handed_between_workers()};
}

}  // namespace qev::quic
