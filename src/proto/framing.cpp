#include "proto/framing.hpp"

#include "proto/json/writer.hpp"
#include "proto/server_frame.hpp"

namespace qev::framing {
namespace {

// A writer whose buffer already holds the 4 bytes of the length prefix, so
// the body is written once, in place, and never copied behind the prefix.
json::Writer start() {
  std::string buf;
  buf.reserve(128);
  buf.append(kHeaderLen, '\0');
  return json::Writer(std::move(buf));
}

// Fills in the length prefix that `w` was started with.
std::string finish(json::Writer&& w) {
  std::string frame = std::move(w).take();
  // A body can outgrow 32 bits only far past kMaxFrame, and the send path
  // drops any frame that long whatever its prefix says.
  const auto n = static_cast<std::uint32_t>(frame.size() - kHeaderLen);
  frame[0] = static_cast<char>(n >> 24);
  frame[1] = static_cast<char>(n >> 16);
  frame[2] = static_cast<char>(n >> 8);
  frame[3] = static_cast<char>(n);
  return frame;
}

}  // namespace

std::string encode(std::uint64_t re, const events::Event& event) {
  json::Writer w = start();
  w.begin_object();
  w.key("re");
  w.integer(re);
  w.key("ev");
  json::write(w, event);
  w.end_object();
  return finish(std::move(w));
}

std::string encode_reply(const FileReply& reply) {
  json::Writer w = start();
  w.begin_object();
  w.key("ok");
  w.boolean(reply.ok);
  w.key("id");
  w.string(reply.id);
  w.key("mime");
  w.string(reply.mime);
  w.key("size");
  w.integer(reply.size);
  w.key("error");
  w.string(reply.error);
  w.end_object();
  return finish(std::move(w));
}

std::string FrameError::message() const {
  if (const auto* t = std::get_if<TooLarge>(&v)) {
    return "control frame too large (" + std::to_string(t->length) + " bytes)";
  }
  return "malformed control frame: " + std::get<Json>(v).error.text();
}

std::string FrameError::debug() const {
  if (const auto* t = std::get_if<TooLarge>(&v)) {
    return "TooLarge(" + std::to_string(t->length) + ")";
  }
  return "Json(" + std::get<Json>(v).error.text() + ")";
}

}  // namespace qev::framing
