// Link: what the hub needs of one session's connection, beside its control
// stream's queue (outbox.hpp): closing it, its datagrams, the transport's
// statistics, and the unidirectional streams that carry video to it. The
// connection layer implements it over a QUIC connection; tests implement it
// in memory.
//
// Most code holds a Link only through std::shared_ptr<Link> and need not
// include this header; it pulls in Asio's coroutine types.
//
// Thread safety: every member may be called from any thread. The plain
// members may also be called while the caller holds hub locks, so none of
// them waits; the awaitable ones are only awaited with no lock held.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "server/hub/frame.hpp"

namespace qev::hub {

// The transport's view of the connection, for media pacing and feedback.
struct LinkStats {
  // The smoothed round-trip time, or the latest sample before there is an
  // estimate.
  std::chrono::nanoseconds rtt{0};
  // The lowest sample seen; zero before the first.
  std::chrono::nanoseconds min_rtt{0};
  std::uint64_t lost_packets = 0;
  std::uint64_t sent_packets = 0;
};

// How waiting for the peer to take a stream's data ended.
enum class Delivery : std::uint8_t {
  delivered,        // the peer acknowledged every byte and the end of the stream
  stopped,          // the peer stopped the stream, or it was reset
  timed_out,        // the time ran out first
  connection_lost,  // the connection closed first
};

// One unidirectional stream to the peer, carrying one media packet. The
// stream is finished when the handle goes, unless it was reset. One
// coroutine uses a handle at a time.
class MediaStream {
 public:
  virtual ~MediaStream() = default;

  // Queues all of `packet`, waiting while the connection's send window is
  // full; false when the stream or the connection failed.
  virtual asio::awaitable<bool> write_all(Frame packet) = 0;
  // Ends the stream after what was written. Idempotent.
  virtual void finish() = 0;
  // Abandons what the peer has not taken and resets the stream with `code`.
  virtual void reset(std::uint64_t code) = 0;
  // Waits at most `limit` until the peer acknowledged all of the stream's
  // data and its end, stopped the stream, or the connection closed. A wait
  // that times out leaves the stream as it is.
  virtual asio::awaitable<Delivery> wait_delivered(std::chrono::milliseconds limit) = 0;
};

class Link {
 public:
  virtual ~Link() = default;

  // Closes the connection with an application code and a reason the peer
  // sees. The first close decides; later ones do nothing.
  virtual void close(std::uint64_t code, std::string_view reason) = 0;

  // Queues one unreliable datagram. False when it cannot go: the connection
  // is closed, the peer takes no datagrams or it is too large.
  virtual bool send_datagram(Frame datagram) = 0;

  virtual LinkStats stats() const = 0;

  // The task runtime that serves the connection: the hub starts the tasks
  // that write media to it there.
  virtual asio::any_io_executor executor() const = 0;

  // Opens a unidirectional stream, waiting while the peer's stream limit is
  // reached. With a priority, the stream is sent before those of lower
  // priority; without one it keeps the transport's default. Null when the
  // connection can open no more streams (it closed).
  virtual asio::awaitable<std::unique_ptr<MediaStream>> open_uni(std::optional<std::int32_t> priority) = 0;
};

}  // namespace qev::hub
