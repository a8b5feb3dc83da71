#include "server/conn/frames.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "proto/frame_reader.hpp"
#include "server/hub/send.hpp"

namespace qev::conn {
namespace {

// The longest frame sent in reply, its length included.
constexpr std::size_t kMaxReplyFrame = 1'048'576;

}  // namespace

// Not a coroutine of its own: a session waits in this read for most of its
// life, and a forwarding frame would be held all that time.
asio::awaitable<FrameRead> read_frame(quic::RecvStream& stream) {
  return framing::read_frame(stream, requests::read_client_frame);
}

std::string read_error_text(const FrameReadError& error) {
  return std::visit([](const auto& e) { return e.message(); }, error);
}

hub::Frame error_frame(std::uint64_t re, events::ErrorCode code, std::string message) {
  return hub::encode_event(events::Error{code, std::move(message)}, re);
}

hub::Frame reply_frame(std::uint64_t re, const Reply& reply) {
  if (!reply) return hub::encode_event(error_event(reply.error()), re);
  hub::Frame frame = hub::encode_event(reply.value(), re);
  if (hub::frame_size(frame) > kMaxReplyFrame) {
    return error_frame(re, events::ErrorCode::internal, "That reply was too big to send.");
  }
  return frame;
}

// GCC 12 inlines Asio's frame allocator into the coroutines below and then
// mistakes the matching frame delete for a mismatched one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

asio::awaitable<Status> write_frame(quic::SendStream& send, hub::Frame frame) {
  auto write = send.write_all(std::move(frame));
  auto written = co_await std::move(write);
  if (!written) co_return fail(Error(written.error().text()));
  co_return Status{};
}

asio::awaitable<Status> answer_and_end(quic::SendStream& send, hub::Frame frame, std::chrono::milliseconds pause) {
  auto write = write_frame(send, std::move(frame));
  if (auto written = co_await std::move(write); !written) co_return written;
  send.finish();
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  auto wait = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_await std::move(wait);
  co_return Status{};
}

#pragma GCC diagnostic pop

}  // namespace qev::conn
