// Frames: what travels on a control stream and on the request and reply of a
// file stream. A frame is a 4-byte big-endian body length N, then N bytes of
// UTF-8 JSON holding one value; frames follow each other with nothing between.
//
// The server writes `ServerFrame` bodies {"re":<request id>,"ev":<event>}
// (encode) and `FileReply` bodies (encode_reply); it reads a client's frames
// with read_frame, checking in this order: the length (a quiet end when the
// stream ends inside it), the size limit before any body byte is read, the
// whole body, then the decoder.
//
// Thread safety: encode and encode_reply are pure and return immutable bytes
// that any number of sessions may share. A reader is driven by the one task
// that owns its stream.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "proto/events.hpp"
#include "proto/json/error.hpp"
#include "proto/json/writer.hpp"
#include "base/result.hpp"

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
  static constexpr auto schema = json::record("FileReply",
      json::field<&FileReply::ok>("ok"),
      json::field<&FileReply::id>("id"),
      json::field<&FileReply::mime>("mime"),
      json::field<&FileReply::size>("size"),
      json::field<&FileReply::error>("error"));
};

// One complete frame holding {"re":re,"ev":event}. "re" is the id of the
// request answered, 0 for fan-out and pushes. Never fails.
[[nodiscard]] std::string encode(std::uint64_t re, const events::Event& event);

// One complete frame holding the reply with all five keys. Never fails.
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

// A failure of the stream beneath the frames.
struct StreamError {
  std::error_code code{};  // the transport's error; empty when the stream ended inside a body
  std::string message() const;
  bool operator==(const StreamError&) const = default;
};

using ReadError = std::variant<FrameError, StreamError>;

// A read's outcome: a value, nothing when the stream ended quietly between
// frames, or the error.
template <class T>
using ReadResult = Result<std::optional<T>, ReadError>;

// How an exact read went: all bytes arrived, or the stream ended cleanly
// before they did (after any number of them, none included).
enum class Fill : std::uint8_t { full, ended };

// An awaitable source of bytes, such as a stream's receive half.
// `read_exact(buf)` fills all of `buf` or reports a clean end or the
// transport's error. The reader never calls it with an empty buffer.
template <class S>
concept ByteSource = requires(S& s, std::span<char> buf) {
  { s.read_exact(buf) } -> std::same_as<asio::awaitable<Result<Fill, std::error_code>>>;
};

// Reads one frame's body. Nothing when the stream ends within the 4 length
// bytes; TooLarge when the length exceeds kMaxBody, before any body byte is
// read; StreamError when the stream fails, or ends inside the body. A body of
// length 0 is returned empty. `source` must outlive the returned awaitable.
template <ByteSource S>
asio::awaitable<ReadResult<std::string>> read_body(S& source) {
  std::array<char, kHeaderLen> header{};
  auto got = co_await source.read_exact(std::span<char>(header));
  if (!got) co_return fail(ReadError(StreamError{got.error()}));
  if (*got == Fill::ended) co_return std::optional<std::string>();

  const std::uint32_t n = std::uint32_t(std::uint8_t(header[0])) << 24 |
                          std::uint32_t(std::uint8_t(header[1])) << 16 |
                          std::uint32_t(std::uint8_t(header[2])) << 8 | std::uint8_t(header[3]);
  // Peer input: bounded before anything is allocated for it.
  if (n > kMaxBody) co_return fail(ReadError(FrameError{FrameError::TooLarge{n}}));

  std::string body(n, '\0');
  if (n > 0) {
    got = co_await source.read_exact(std::span<char>(body));
    if (!got) co_return fail(ReadError(StreamError{got.error()}));
    if (*got == Fill::ended) co_return fail(ReadError(StreamError{}));
  }
  co_return std::optional<std::string>(std::move(body));
}

namespace detail {
template <class R>
struct decoded;
template <class T>
struct decoded<Result<T, json::Error>> {
  using type = T;
};
}  // namespace detail

// Reads one frame and decodes its body with `decode`, a callable taking the
// body as std::string_view and giving Result<T, json::Error>; a decoding
// error becomes FrameError::Json. Otherwise as read_body.
template <ByteSource S, class Decode,
          class T = typename detail::decoded<std::invoke_result_t<Decode&, std::string_view>>::type>
asio::awaitable<ReadResult<T>> read_frame(S& source, Decode decode) {
  auto body = co_await read_body(source);
  if (!body) co_return fail(std::move(body).error());
  if (!*body) co_return std::optional<T>();
  auto value = decode(std::string_view(**body));
  if (!value) co_return fail(ReadError(FrameError{FrameError::Json{std::move(value).error()}}));
  co_return std::optional<T>(std::move(value).value());
}

}  // namespace qev::framing
