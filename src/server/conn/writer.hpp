// The writer task: the one task that writes on a session's control stream
// once the member logged in. It takes the frames off the session's queue in
// the order they were queued (replies and pushed events alike) and writes
// each whole; when every sender is gone and the queue is empty, or a write
// fails, it finishes the stream and ends.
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
  // Starts the writer task on `executor`.
  static Writer start(const asio::any_io_executor& executor, hub::OutboxReader reader, quic::SendStream send);

  // Waits until the task ended, at most `limit`; true when it ended.
  asio::awaitable<bool> wait(std::chrono::milliseconds limit);

 private:
  struct Done;
  explicit Writer(std::shared_ptr<Done> done) : done_(std::move(done)) {}
  std::shared_ptr<Done> done_;
};

// The task's body: writes until the queue ends or a write fails, then
// finishes the stream.
asio::awaitable<void> writer_task(hub::OutboxReader reader, quic::SendStream send);

}  // namespace qev::conn
