/*
 * Gives stream handles their calls on top of ConnectionCore, which does the work on the
 * connection's strand and knows a stream by its id. Reads, writes and delivery waits park a waiter
 * there and resume with its result; finish, reset, stop, set_priority and the destructors post and
 * return at once. write_then is the exception and calls the core directly. A moved-from stream has
 * a null handle_: its awaited calls return at once and its posted ones do nothing.
 */
#include "quic/stream.hpp"

#include "quic/detail/connection_core.hpp"
#include "quic/timeout.hpp"

namespace qev::quic {

using detail::ConnectionCore;
using detail::park;
using detail::WaiterPtr;

namespace {

Error no_stream() { return Error{Errc::stream_closed, 0, "no stream"}; }

}  // namespace

// ---- SendStream ----

SendStream& SendStream::operator=(SendStream&& o) noexcept {
  if (this != &o) {
    SendStream old(std::move(*this));  // released when it goes out of scope
    handle_ = std::move(o.handle_);
    id_ = o.id_;
  }
  return *this;
}

SendStream::~SendStream() {
  if (!handle_) return;
  // The local copy of core keeps the strand reachable once handle_ is moved into the lambda, which
  // holds the handle until release_send has run. Strand posts run in order, so a finish() or
  // reset() called before destruction reaches the core first.
  auto core = handle_->core;
  asio::post(core->strand(), [core, id = id_, h = std::move(handle_)] { core->release_send(id); });
}

namespace {

// One write of `data` (owned by `shared` when that is not empty), parked on
// the connection's strand. The caller keeps a handle to the connection
// while it awaits.
asio::awaitable<detail::WriteResult> park_write(const std::shared_ptr<ConnectionCore>& core, std::int64_t id,
                                                ByteView data, SharedBytes shared,
                                                std::vector<SharedBytes> rest = {}) {
  // This is a plain function, not a coroutine: the lambdas copy or move what they need before it
  // returns. The start lambda owns the core and the buffers; the cancel lambda holds the core
  // weakly, so a cancel after the core is gone does nothing.
  return park<detail::WriteResult>(
      core->strand(),
      [core, id, data, shared = std::move(shared), rest = std::move(rest)](WaiterPtr<detail::WriteResult> w) mutable {
        core->start_write(id, data, std::move(shared), std::move(rest), std::move(w));
      },
      [weak = std::weak_ptr<ConnectionCore>(core), id](std::uint64_t wid) {
        if (auto c = weak.lock()) c->cancel_write(id, wid);
      });
}

// One read into `buf`, parked on the connection's strand: some bytes, or
// exactly buf.size() (`exact`). The caller keeps a handle while it awaits.
asio::awaitable<detail::ReadResult> park_read(const std::shared_ptr<ConnectionCore>& core, std::int64_t id,
                                              std::span<std::uint8_t> buf, bool exact) {
  // `buf` is only a span, so the caller's memory must stay valid until the await ends.
  return park<detail::ReadResult>(
      core->strand(),
      [core, id, buf, exact](WaiterPtr<detail::ReadResult> w) { core->start_read(id, buf, exact, std::move(w)); },
      [weak = std::weak_ptr<ConnectionCore>(core), id](std::uint64_t wid) {
        if (auto c = weak.lock()) c->cancel_read(id, wid);
      });
}

}  // namespace

// Nothing here owns `data`, so the caller keeps the bytes alive until the await ends. The body
// first runs when awaited, so the stream must still exist then; afterwards h and the copied id are
// enough.
asio::awaitable<Result<void, Error>> SendStream::write_all(ByteView data) {
  if (!handle_) co_return fail(no_stream());
  auto h = handle_;  // the connection outlives the suspension
  auto op = park_write(h->core, id_, data, {});
  co_return co_await std::move(op);
}

asio::awaitable<Result<void, Error>> SendStream::write_all(SharedBytes data) {
  if (!handle_) co_return fail(no_stream());
  auto h = handle_;
  // Taken before `data` is moved from; park_write needs the view and its owner together.
  const ByteView view = data.view();
  auto op = park_write(h->core, id_, view, std::move(data));
  co_return co_await std::move(op);
}

asio::awaitable<Result<void, Error>> SendStream::write_all(std::vector<SharedBytes> pieces) {
  if (!handle_) co_return fail(no_stream());
  if (pieces.empty()) co_return Result<void, Error>();
  auto h = handle_;
  SharedBytes first = std::move(pieces.front());
  // With pieces A, B and C, A becomes the first buffer and {B, C} the rest of the same write.
  pieces.erase(pieces.begin());
  const ByteView view = first.view();
  auto op = park_write(h->core, id_, view, std::move(first), std::move(pieces));
  co_return co_await std::move(op);
}

// Must be called on executor() and with a handle held, since it dereferences handle_ and calls the
// core directly. A returned result means the write has ended and `done` will not be called;
// nullopt means `done` gets the result later. `pieces` is left empty either way.
std::optional<Result<void, Error>> SendStream::write_then(std::vector<SharedBytes>& pieces,
                                                          std::function<void(Result<void, Error>)> done) {
  const auto& core = handle_->core;
  SharedBytes first;
  std::vector<SharedBytes> rest;  // the usual single frame needs no list
  if (!pieces.empty()) {
    first = std::move(pieces.front());
    rest.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    pieces.clear();
  }
  const ByteView view = first.view();
  // A write the windows take whole ends inside begin_write: its result is
  // returned rather than posted back to this very executor, and only a
  // write that waits needs something to call `done` later.
  auto now = core->begin_write(id_, view, std::move(first), std::move(rest));
  if (!now)
    core->park_write(
        id_, std::make_unique<detail::CallbackWaiter<detail::WriteResult, detail::Strand>>(core->strand(), std::move(done)));
  return now;
}

asio::any_io_executor SendStream::executor() const {
  return handle_ ? asio::any_io_executor(handle_->core->strand()) : asio::any_io_executor();
}

void SendStream::finish() {
  if (!handle_) return;
  auto core = handle_->core;
  asio::post(core->strand(), [core, id = id_] { core->finish(id); });
}

void SendStream::reset(std::uint64_t code) {
  if (!handle_) return;
  auto core = handle_->core;
  asio::post(core->strand(), [core, id = id_, code] { core->reset(id, code); });
}

void SendStream::set_priority(std::int32_t priority) {
  if (!handle_) return;
  auto core = handle_->core;
  asio::post(core->strand(), [core, id = id_, priority] { core->set_priority(id, priority); });
}

asio::awaitable<Delivery> SendStream::wait_delivered(std::chrono::milliseconds limit) {
  if (!handle_) co_return Delivery::connection_lost;
  auto h = handle_;
  auto core = h->core;
  const std::int64_t id = id_;
  auto op = timed(park<detail::DeliveryResult>(
                      core->strand(),
                      [core, id](WaiterPtr<detail::DeliveryResult> w) { core->start_delivery_wait(id, std::move(w)); },
                      [weak = std::weak_ptr<ConnectionCore>(core), id](std::uint64_t wid) {
                        if (auto c = weak.lock()) c->cancel_delivery_wait(id, wid);
                      }),
                  limit);
  auto r = co_await std::move(op);
  if (!r || !*r) co_return Delivery::timed_out;  // the time ran out (or the wait was cancelled)
  co_return **r;
}

// ---- RecvStream ----

RecvStream& RecvStream::operator=(RecvStream&& o) noexcept {
  if (this != &o) {
    RecvStream old(std::move(*this));  // released when it goes out of scope
    handle_ = std::move(o.handle_);
    id_ = o.id_;
  }
  return *this;
}

RecvStream::~RecvStream() {
  if (!handle_) return;
  auto core = handle_->core;
  asio::post(core->strand(), [core, id = id_, h = std::move(handle_)] { core->release_recv(id); });
}

asio::awaitable<Result<std::size_t, Error>> RecvStream::read_some(std::span<std::uint8_t> buf) {
  if (!handle_) co_return fail(no_stream());
  auto h = handle_;
  auto op = park_read(h->core, id_, buf, false);
  co_return co_await std::move(op);
}

asio::awaitable<Result<void, Error>> RecvStream::read_exact(std::span<std::uint8_t> buf) {
  if (!handle_) co_return fail(no_stream());
  auto h = handle_;
  auto op = park_read(h->core, id_, buf, true);
  // The byte count is dropped, since success already means `buf` was filled; a stream that ends
  // sooner arrives as a finished_early error.
  auto r = co_await std::move(op);
  if (!r) co_return fail(std::move(r).error());
  co_return Result<void, Error>();
}

asio::awaitable<Result<std::size_t, Error>> RecvStream::read_full(std::span<std::uint8_t> buf) {
  if (!handle_) co_return fail(no_stream());
  auto h = handle_;
  auto op = park_read(h->core, id_, buf, true);
  auto r = co_await std::move(op);
  // A finished_early error from the read carries in `code` how many bytes did arrive: with a
  // 100-byte `buf` and a stream ending after 40, code is 40 and the caller gets 40 instead of an
  // error.
  if (!r && r.error().errc == Errc::finished_early) co_return static_cast<std::size_t>(r.error().code);
  co_return r;
}

void RecvStream::stop(std::uint64_t code) {
  if (!handle_) return;
  auto core = handle_->core;
  // Posted like the destructor's release_recv, so a stop() made just before destruction still runs
  // first.
  asio::post(core->strand(), [core, id = id_, code] { core->stop(id, code); });
}

}  // namespace qev::quic
