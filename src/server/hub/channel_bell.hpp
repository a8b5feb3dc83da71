// ChannelBell: a doorbell a coroutine can wait on, a channel of one token
// that any thread may ring without waiting. A ring while nobody waits is
// kept for the next wait; further rings before it are one.
//
// A ring made while a quic::PostBatch lives on the ringing thread reaches
// the bell's executor with the batch's other work for that thread: a
// fan-out wakes each I/O thread once, whatever the number of writers it
// wakes there.
//
// Thread safety: ring() from any thread; one coroutine waits at a time.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>

#include "quic/post_batch.hpp"
#include "server/hub/doorbell.hpp"

namespace qev::hub::detail {

class ChannelBell final : public Doorbell, public std::enable_shared_from_this<ChannelBell> {
 public:
  explicit ChannelBell(const asio::any_io_executor& executor) : channel_(executor, 1) {}
  void ring() override {
    if (quic::PostBatch::active()) {
      quic::post_batched(channel_.get_executor(), quic::Work([self = shared_from_this()] { self->ring_now(); }));
      return;
    }
    ring_now();
  }
  void ring_now() { channel_.try_send(asio::error_code{}, true); }
  // Resumes once rung; supports cancellation.
  asio::awaitable<void> wait() {
    co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  // The token carries a bool because Asio cannot tell the traits of a
  // channel of error codes alone apart.
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

}  // namespace qev::hub::detail
