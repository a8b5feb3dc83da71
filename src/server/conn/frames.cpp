#include "server/conn/frames.hpp"

#include "proto/frame_reader.hpp"
#include "server/hub/send.hpp"

namespace qev::conn {
namespace {

// The longest frame sent in reply, its length included.
constexpr std::size_t kMaxReplyFrame = 1'048'576;

}  // namespace

asio::awaitable<FrameRead> read_frame(quic::RecvStream& stream) {
  co_return co_await framing::read_frame(stream, requests::read_client_frame);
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

}  // namespace qev::conn
