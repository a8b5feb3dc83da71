// The writer task: the one task that writes on a session's control stream
// once the member logged in. It takes the frames off the session's queue in
// the order they were queued (replies and pushed events alike), hands all
// that is queued to the stream in one write, each frame whole and never
// copied, and takes their bytes off the queue's count once the transport
// has them; when every sender is gone and the queue is empty, or a write
// fails, it finishes the stream and ends. Presence frames wait for their
// window (outbox.hpp), timed on the queue's clock, so that those reaching
// the session close together share packets; anything else queued takes
// them along at once.
//
// It runs on the connection's own executor without a coroutine: a fan-out
// that queues a frame for a thousand sessions wakes each I/O thread once,
// where each frame goes straight into its stream, and a write the windows
// take whole needs no hand-off back to the task.
//
// Thread safety: the task owns the queue's receiving end and the stream's
// send half; a Writer handle belongs to the session that started it.
#pragma once

#include <chrono>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "quic/stream.hpp"
#include "server/hub/outbox_reader.hpp"

namespace qev::conn {

class Writer {
 public:
  // Starts the writer task on the stream's connection. `executor` is where
  // the session waits for it.
  static Writer start(const asio::any_io_executor& executor, hub::OutboxReader reader, quic::SendStream send);

  // Waits until the task ended, at most `limit`; true when it ended.
  asio::awaitable<bool> wait(std::chrono::milliseconds limit);

  // The signal of the task's end (writer.cpp).
  struct Done;

 private:
  explicit Writer(std::shared_ptr<Done> done) : done_(std::move(done)) {}
  std::shared_ptr<Done> done_;
};

}  // namespace qev::conn
