// The two halves of a QUIC stream as awaitable handles: SendStream writes,
// finishes, resets and waits for delivery; RecvStream reads exactly or some,
// and stops. Handles are move-only; one coroutine should use a handle at a
// time (one write or one read pending per half). Every operation is safe to
// call from any thread; it runs on the connection's strand and resumes the
// caller on its own executor. A pending operation ends with Errc::cancelled
// when cancelled, and with the connection's close error when it closes.
#pragma once

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "base/shared_bytes.hpp"
#include "quic/error.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qev::quic {

namespace detail {
class ConnectionCore;
struct ConnectionHandle;
}  // namespace detail

// How waiting for the peer to take a stream's data ended.
enum class Delivery {
  delivered,        // the peer acknowledged every byte and the end of the stream
  stopped,          // the peer stopped the stream (STOP_SENDING) or it was reset
  timed_out,        // the time ran out first
  connection_lost,  // the connection closed first
};

class SendStream {
 public:
  SendStream() = default;
  SendStream(SendStream&&) noexcept = default;
  SendStream& operator=(SendStream&&) noexcept;
  // Finishes the stream unless it was finished or reset.
  ~SendStream();

  explicit operator bool() const { return handle_ != nullptr; }
  std::int64_t id() const { return id_; }

  // Queues all of `data`; waits while the connection's send window is full.
  // The bytes are copied: `data` may go once this returns.
  // Errors: stream_stopped (the peer stopped the stream), stream_closed (this
  // side finished or reset it), the connection's close error, cancelled
  // (what was queued before the cancel stays queued).
  asio::awaitable<Result<void, Error>> write_all(ByteView data);
  // As above, but sends from `data` itself until the peer acknowledged it:
  // a frame fanned out to many streams is one buffer, never copied.
  asio::awaitable<Result<void, Error>> write_all(SharedBytes data);
  // The pieces one after the other as one write, none of them copied: a
  // writer that has many frames queued hands them over in one go.
  asio::awaitable<Result<void, Error>> write_all(std::vector<SharedBytes> pieces);

  // The write_all of a list of pieces for code that runs on the
  // connection's executor (executor()) without a coroutine: queues them at
  // once, as far as the windows allow. When that is all of them, or the
  // write fails at once, returns how it ended and never calls `done`;
  // otherwise returns nothing and calls `done` on that executor once every
  // piece is queued, or the write failed. Nothing is handed to another
  // thread. The pieces are moved out of `pieces`, which keeps its capacity
  // for the caller's next write.
  // REQUIRES: the stream is open (operator bool), this runs on executor(),
  // no write is pending.
  std::optional<Result<void, Error>> write_then(std::vector<SharedBytes>& pieces,
                                                std::function<void(Result<void, Error>)> done);
  // The connection's executor (Connection::executor()).
  asio::any_io_executor executor() const;

  // Ends the stream after the queued bytes. Idempotent.
  void finish();
  // Abandons unsent and unacknowledged bytes and sends RESET_STREAM(code).
  void reset(std::uint64_t code);
  // Higher goes first when the connection is limited; equal priorities share
  // round-robin. Default 0.
  void set_priority(std::int32_t priority);

  // Waits at most `limit` until the peer acknowledged every byte and the end
  // of the stream (call after finish), or stopped the stream, or the
  // connection closed. A timed-out wait leaves the stream as it is.
  asio::awaitable<Delivery> wait_delivered(std::chrono::milliseconds limit);

 private:
  friend class Connection;
  friend class detail::ConnectionCore;
  SendStream(std::shared_ptr<detail::ConnectionHandle> h, std::int64_t id)
      : handle_(std::move(h)), id_(id) {}

  std::shared_ptr<detail::ConnectionHandle> handle_;
  std::int64_t id_ = -1;
};

class RecvStream {
 public:
  RecvStream() = default;
  RecvStream(RecvStream&&) noexcept = default;
  RecvStream& operator=(RecvStream&&) noexcept;
  // Stops the stream with code 0 unless it was read to its end or stopped.
  ~RecvStream();

  explicit operator bool() const { return handle_ != nullptr; }
  std::int64_t id() const { return id_; }

  // Reads at least one byte into `buf` (REQUIRES: non-empty) and returns the
  // count; 0 means the peer finished the stream and all was read.
  // Errors: stream_reset, stream_closed (stopped), the close error, cancelled
  // (nothing was consumed).
  asio::awaitable<Result<std::size_t, Error>> read_some(std::span<std::uint8_t> buf);

  // Fills `buf` completely. Errors as read_some, plus finished_early (with
  // the count read in `code`) when the stream ends first. A cancelled read
  // may have consumed part of the bytes into `buf`.
  asio::awaitable<Result<void, Error>> read_exact(std::span<std::uint8_t> buf);

  // Fills `buf` unless the peer finishes the stream first, and returns the
  // count read: buf.size(), or less only when the stream ended cleanly (0
  // when it had ended already). Errors as read_some. This is the byte
  // source that framing's frame reader takes, with every stream error (the
  // reset code, the close reason) kept whole.
  asio::awaitable<Result<std::size_t, Error>> read_full(std::span<std::uint8_t> buf);

  // Discards what is buffered and asks the peer to stop (STOP_SENDING(code)).
  void stop(std::uint64_t code);

 private:
  friend class Connection;
  friend class detail::ConnectionCore;
  RecvStream(std::shared_ptr<detail::ConnectionHandle> h, std::int64_t id)
      : handle_(std::move(h)), id_(id) {}

  std::shared_ptr<detail::ConnectionHandle> handle_;
  std::int64_t id_ = -1;
};

struct BiStream {
  SendStream send;
  RecvStream recv;
};

}  // namespace qev::quic
