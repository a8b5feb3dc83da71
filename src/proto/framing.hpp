// Frames: what travels on a control stream and on the request and reply of a
// file stream. A frame is a 4-byte big-endian body length N, then N bytes of
// UTF-8 JSON holding one value; frames follow each other with nothing between.
//
// This header is the format, the file stream's reply and the errors of
// reading. The server's envelope {"re":<request id>,"ev":<event>} is written
// by framing::encode (server_frame.hpp, which brings the event catalogue);
// frames are read by framing::read_frame (frame_reader.hpp, which brings
// Asio's coroutines).
//
// Thread safety: the encoders are pure and return bytes that, made into a
// SharedBytes without a copy, any number of sessions may share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/result.hpp"
#include "proto/json/error.hpp"

namespace qev::framing {

// Largest body either side accepts (0x100000).
inline constexpr std::uint32_t kMaxBody = 1'048'576;
// Length of the length prefix.
inline constexpr std::size_t kHeaderLen = 4;
// Largest whole frame the server sends; the send path drops longer ones.
inline constexpr std::size_t kMaxFrame = kHeaderLen + kMaxBody;

// The reply header of a file stream. On a refusal `ok` is false, `id` and
// `mime` are empty, `size` is 0 and `error` holds a sentence for the user.
struct FileReply {
  bool ok = false;
  std::string id{};
  std::string mime{};
  std::uint64_t size = 0;  // bytes
  std::string error{};

  static FileReply refused(std::string sentence) { return {false, {}, {}, 0, std::move(sentence)}; }
  bool operator==(const FileReply&) const = default;
};

// One complete frame holding the reply with all five keys, in the order
// "ok", "id", "mime", "size", "error". Never fails.
[[nodiscard]] std::string encode_reply(const FileReply& reply);

// The error of the frame reader about a frame's content.
struct FrameError {
  // The announced body length exceeds kMaxBody.
  struct TooLarge {
    std::uint32_t length = 0;
    bool operator==(const TooLarge&) const = default;
  };
  // The body is not a valid value of the expected type.
  struct Json {
    json::Error error{};
    bool operator==(const Json&) const = default;
  };
  std::variant<TooLarge, Json> v;

  // "control frame too large ({} bytes)" or "malformed control frame: {}"
  // with the JSON reader's message and position.
  std::string message() const;
  // The variant's name and its value in parentheses: "TooLarge(1048577)".
  std::string debug() const;
  bool operator==(const FrameError&) const = default;
};

// The display text of a byte source's error: text() (the QUIC layer's
// error), chain() (qev::Error) or message() (std::error_code).
template <class E>
std::string error_text(const E& e) {
  if constexpr (requires { e.text(); }) {
    return e.text();
  } else if constexpr (requires { e.chain(); }) {
    return e.chain();
  } else {
    return e.message();
  }
}

// A failure of the stream beneath the frames: the byte source's own error E
// exactly as it gave it (for a QUIC stream: the reset code, or how the
// connection closed), or none when the stream ended cleanly inside a body.
template <class E>
struct StreamError {
  std::optional<E> cause{};

  // The cause's text, or "stream ended inside a frame".
  std::string message() const { return cause ? error_text(*cause) : "stream ended inside a frame"; }
  bool operator==(const StreamError&) const = default;
};

template <class E>
using ReadError = std::variant<FrameError, StreamError<E>>;

// A read's outcome: a value, nothing when the stream ended quietly between
// frames, or the error.
template <class T, class E>
using ReadResult = Result<std::optional<T>, ReadError<E>>;

}  // namespace qev::framing
