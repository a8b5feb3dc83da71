#include "server/conn/writer.hpp"

#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/timeout.hpp"
#include "server/hub/outbox_wait.hpp"

namespace qev::conn {

// Rung once when the task ends; the channel keeps the signal for a waiter
// that comes later.
struct Writer::Done {
  explicit Done(const asio::any_io_executor& executor) : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel;
};

Writer Writer::start(const asio::any_io_executor& executor, hub::OutboxReader reader, quic::SendStream send) {
  auto done = std::make_shared<Done>(executor);
  asio::co_spawn(executor, writer_task(std::move(reader), std::move(send)),
                 [done](std::exception_ptr) { done->channel.try_send(asio::error_code{}, true); });
  return Writer(std::move(done));
}

asio::awaitable<bool> Writer::wait(std::chrono::milliseconds limit) {
  auto receive = done_->channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  auto ended = co_await quic::timed(std::move(receive), limit);
  co_return ended.has_value();
}

asio::awaitable<void> writer_task(hub::OutboxReader reader, quic::SendStream send) {
  std::vector<hub::Frame> frames;
  for (;;) {
    auto more = hub::wait_for_frames(reader);
    if (!co_await std::move(more)) break;
    frames.clear();
    reader.take(frames);
    std::size_t bytes = 0;
    for (const hub::Frame& frame : frames) bytes += hub::frame_size(frame);
    // Everything queued so far in one write, each frame whole and in order,
    // the same bytes every session of a fan-out got: written, not copied.
    // The transport packs them into as few packets as fit.
    auto write = send.write_all(std::move(frames));
    if (!co_await std::move(write)) break;
    reader.written(bytes);
    frames = {};
  }
  send.finish();
}

}  // namespace qev::conn
