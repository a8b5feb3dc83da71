/*
 * Forwards calls on a connection handle to the shared ConnectionCore behind it. Awaitable calls go
 * through park, which gets the core's strand, a starter that hands the core a waiter, and a cancel
 * function that finds that waiter by id. For streams the core answers with just a stream id, and
 * the stream objects are built here around the same handle. Sending a datagram and closing are
 * posted to the strand without waiting, while the getters ask the core directly. Without a handle,
 * calls give an error, false or an empty value, and close does nothing.
 */
#include "quic/connection.hpp"

#include "quic/detail/connection_core.hpp"
#include "quic/post_batch.hpp"

namespace qev::quic {

using detail::ConnectionCore;
using detail::park;
using detail::WaiterPtr;

namespace {

Error no_connection() { return Error{Errc::invalid_argument, 0, "no connection"}; }

// Cancels through a weak reference: a late cancel must not keep the
// connection alive.
template <class F>
auto canceller(const std::shared_ptr<ConnectionCore>& core, F f) {
  // The id names one parked operation, so cancelling it leaves the others waiting; once the core
  // is gone, lock() gives null and nothing happens.
  return [weak = std::weak_ptr<ConnectionCore>(core), f](std::uint64_t id) {
    if (auto c = weak.lock()) f(*c, id);
  };
}

}  // namespace

asio::awaitable<Result<void, Error>> Connection::handshake() {
  if (!handle_) co_return fail(no_connection());
  // Only the core is held across the wait, not the handle: when the last handle goes, the
  // connection still closes and the wait ends with that error.
  auto core = handle_->core;
  auto op = park<detail::VoidResult>(
      core->strand(), [core](WaiterPtr<detail::VoidResult> w) { core->start_handshake_wait(std::move(w)); },
      canceller(core, [](ConnectionCore& c, std::uint64_t id) { c.cancel_handshake_wait(id); }));
  co_return co_await std::move(op);
}

asio::awaitable<Result<BiStream, Error>> Connection::accept_bi() {
  if (!handle_) co_return fail(no_connection());
  // Copied because the streams made after the wait need the handle, and this Connection object may
  // be gone by then. The copy also counts as a handle, so the connection stays open meanwhile.
  auto h = handle_;
  auto core = h->core;
  // The flag, true for two-way streams, must match in the start and cancel calls.
  auto op = park<detail::StreamIdResult>(
      core->strand(), [core](WaiterPtr<detail::StreamIdResult> w) { core->start_accept(true, std::move(w)); },
      canceller(core, [](ConnectionCore& c, std::uint64_t id) { c.cancel_accept(true, id); }));
  auto id = co_await std::move(op);
  if (!id) co_return fail(std::move(id).error());
  // Both halves carry the same id and share the handle, so either one alone keeps the connection
  // open.
  co_return BiStream{SendStream(h, *id), RecvStream(h, *id)};
}

asio::awaitable<Result<RecvStream, Error>> Connection::accept_uni() {
  if (!handle_) co_return fail(no_connection());
  auto h = handle_;
  auto core = h->core;
  auto op = park<detail::StreamIdResult>(
      core->strand(), [core](WaiterPtr<detail::StreamIdResult> w) { core->start_accept(false, std::move(w)); },
      canceller(core, [](ConnectionCore& c, std::uint64_t id) { c.cancel_accept(false, id); }));
  auto id = co_await std::move(op);
  if (!id) co_return fail(std::move(id).error());
  // The peer opened this one-way stream, so there is only a receiving half.
  co_return RecvStream(h, *id);
}

asio::awaitable<Result<BiStream, Error>> Connection::open_bi() {
  if (!handle_) co_return fail(no_connection());
  auto h = handle_;
  auto core = h->core;
  auto op = park<detail::StreamIdResult>(
      core->strand(), [core](WaiterPtr<detail::StreamIdResult> w) { core->start_open(true, std::move(w)); },
      canceller(core, [](ConnectionCore& c, std::uint64_t id) { c.cancel_open(true, id); }));
  auto id = co_await std::move(op);
  if (!id) co_return fail(std::move(id).error());
  co_return BiStream{SendStream(h, *id), RecvStream(h, *id)};
}

asio::awaitable<Result<SendStream, Error>> Connection::open_uni() {
  if (!handle_) co_return fail(no_connection());
  auto h = handle_;
  auto core = h->core;
  auto op = park<detail::StreamIdResult>(
      core->strand(), [core](WaiterPtr<detail::StreamIdResult> w) { core->start_open(false, std::move(w)); },
      canceller(core, [](ConnectionCore& c, std::uint64_t id) { c.cancel_open(false, id); }));
  auto id = co_await std::move(op);
  if (!id) co_return fail(std::move(id).error());
  // A one-way stream opened here can only be written, hence no receiving half.
  co_return SendStream(h, *id);
}

bool Connection::send_datagram(ByteView data) {
  if (!handle_) return false;
  auto core = handle_->core;
  if (core->is_closed() || !core->datagram_fits(data.size())) return false;  // before copying
  // The work runs after this call returns, when the caller's view may no longer be valid, so it
  // needs bytes of its own.
  return send_datagram(SharedBytes::copy_of(data));
}

// True means the datagram was handed to the strand, not that it was sent: a close or a full queue
// can still discard it.
bool Connection::send_datagram(SharedBytes data) {
  if (!handle_) return false;
  auto core = handle_->core;
  if (core->is_closed() || !core->datagram_fits(data.size())) return false;
  post_batched(core->strand(), Work([core, d = std::move(data)]() mutable { core->queue_datagram(std::move(d)); }));
  return true;
}

asio::awaitable<Result<Bytes, Error>> Connection::read_datagram() {
  if (!handle_) co_return fail(no_connection());
  auto core = handle_->core;
  auto op = park<detail::DatagramResult>(
      core->strand(), [core](WaiterPtr<detail::DatagramResult> w) { core->start_datagram_read(std::move(w)); },
      canceller(core, [](ConnectionCore& c, std::uint64_t id) { c.cancel_datagram_read(id); }));
  co_return co_await std::move(op);
}

std::size_t Connection::max_datagram_size() const { return handle_ ? handle_->core->max_datagram_size() : 0; }

asio::awaitable<Result<std::array<std::uint8_t, 32>, Error>> Connection::export_keying_material(std::string label) {
  if (!handle_) co_return fail(no_connection());
  auto core = handle_->core;
  // The label moves into the starter, which therefore owns it until the strand runs it.
  auto op = park<detail::ExportResult>(
      core->strand(),
      [core, label = std::move(label)](WaiterPtr<detail::ExportResult> w) { core->start_export(label, std::move(w)); },
      [](std::uint64_t) {});  // completes at once; nothing to cancel
  co_return co_await std::move(op);
}

Stats Connection::stats() const { return handle_ ? handle_->core->stats() : Stats{}; }

asio::any_io_executor Connection::executor() const {
  // The empty executor cannot run work: asio throws bad_executor if it is used.
  return handle_ ? asio::any_io_executor(handle_->core->strand()) : asio::any_io_executor();
}

asio::ip::udp::endpoint Connection::remote_address() const {
  return handle_ ? handle_->core->remote() : asio::ip::udp::endpoint{};
}

void Connection::close(std::uint64_t code, std::string_view reason) {
  if (!handle_) return;
  auto core = handle_->core;
  // The reason is copied because the view may not outlive this call. As the close is only posted,
  // close_reason() can still be empty right after close() returns.
  asio::post(core->strand(), [core, code, r = std::string(reason)]() mutable { core->close_app(code, std::move(r)); });
}

asio::awaitable<Error> Connection::closed() {
  if (!handle_) co_return no_connection();
  auto core = handle_->core;
  auto op = park<detail::ClosedResult>(
      core->strand(), [core](WaiterPtr<detail::ClosedResult> w) { core->start_closed_wait(std::move(w)); },
      canceller(core, [](ConnectionCore& c, std::uint64_t id) { c.cancel_closed_wait(id); }));
  auto r = co_await std::move(op);
  // The close error arrives as the value of the result; the error side covers a wait that ended
  // otherwise, and both come out as a plain Error.
  co_return r ? *r : r.error();
}

std::optional<Error> Connection::close_reason() const {
  // A missing connection thus reads as closed, not as open.
  return handle_ ? handle_->core->close_reason() : std::optional<Error>(no_connection());
}

// Compares the cores, so separate handles to one connection are equal, and so are two empty ones.
bool Connection::operator==(const Connection& o) const {
  const void* a = handle_ ? handle_->core.get() : nullptr;
  const void* b = o.handle_ ? o.handle_->core.get() : nullptr;
  return a == b;
}

}  // namespace qev::quic
