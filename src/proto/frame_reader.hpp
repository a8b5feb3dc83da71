// Reading frames (format: framing.hpp) from an awaitable byte source such as
// a QUIC stream's receive half, checking in this order: the length (a quiet
// end when the stream ends inside it), the size limit before any body byte
// is read, the whole body (its buffer growing as the bytes arrive), then the
// decoder.
//
// The reader is generic over the source's error type, so a stream's errors
// reach the caller unchanged inside StreamError.
//
// Thread safety: a reader is driven by the one task that owns its stream.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "proto/framing.hpp"
#include "proto/json/error.hpp"

namespace qev::framing {

namespace detail {
template <class A>
struct awaited {};
template <class T, class Executor>
struct awaited<asio::awaitable<T, Executor>> {
  using type = T;
};
template <class R>
struct count_error {};
template <class E>
struct count_error<Result<std::size_t, E>> {
  using type = E;
};
template <class S>
using read_full_t =
    typename awaited<decltype(std::declval<S&>().read_full(std::declval<std::span<std::uint8_t>>()))>::type;
}  // namespace detail

// An awaitable source of bytes: `read_full(buf)` fills `buf` unless the
// stream ends cleanly first, and gives the count it read (buf.size(), or
// less only at the end) or the source's own error. The reader never calls
// it with an empty buffer. quic::RecvStream is one.
template <class S>
concept ByteSource = requires { typename detail::count_error<detail::read_full_t<S>>::type; };

// The error type of source S.
template <ByteSource S>
using source_error_t = typename detail::count_error<detail::read_full_t<S>>::type;

// The most a buffer grows by before the bytes for it have arrived: the
// first read of a body asks for at most this much, and each later read for
// at most what has arrived so far (the buffer doubles), so a peer that
// announces a large body and sends nothing holds at most this many bytes.
inline constexpr std::size_t kFirstBodyRead = 16'384;

// Appends to `buf` what `source` sends, until `n` bytes have arrived or the
// stream ends cleanly, whichever comes first; `buf` holds them all when it
// returns. Peer input: `n` is what the peer announced, so the buffer grows
// with the bytes that arrive (see kFirstBodyRead), never beyond `n`, and a
// peer that announces much and sends little costs little. The source's
// error when it fails (`buf` then holds what arrived before). `buf` is a
// contiguous byte container (std::string, Bytes); both it and `source` must
// outlive the returned awaitable.
template <ByteSource S, class Buffer>
asio::awaitable<Result<void, source_error_t<S>>> read_up_to(S& source, Buffer& buf, std::size_t n) {
  while (buf.size() < n) {
    const std::size_t have = buf.size();
    const std::size_t step = std::min<std::size_t>(n - have, std::max(have, kFirstBodyRead));
    // Exactly as much as this read asks for: growing by its own rule, a
    // vector would round a body just past a power of two up to the next.
    buf.reserve(have + step);
    buf.resize(have + step);
    auto got = co_await source.read_full(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buf.data()) + have, step));
    if (!got) {
      buf.resize(have);
      co_return fail(std::move(got).error());
    }
    buf.resize(have + *got);
    if (*got < step) break;
  }
  co_return Result<void, source_error_t<S>>{};
}

// Reads one frame's body. Nothing when the stream ends within the 4 length
// bytes; TooLarge when the length exceeds kMaxBody, before any body byte is
// read; StreamError when the stream fails, or ends inside the body. A body of
// length 0 is returned empty. `source` must outlive the returned awaitable.
template <ByteSource S>
asio::awaitable<ReadResult<std::string, source_error_t<S>>> read_body(S& source) {
  using E = source_error_t<S>;
  std::array<std::uint8_t, kHeaderLen> header{};
  auto got = co_await source.read_full(std::span<std::uint8_t>(header));
  if (!got) co_return fail(ReadError<E>(StreamError<E>{std::move(got).error()}));
  if (*got < kHeaderLen) co_return std::optional<std::string>();

  const std::uint32_t n = std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                          std::uint32_t(header[2]) << 8 | std::uint32_t(header[3]);
  // Peer input: bounded before anything is allocated for it, and then
  // trusted no further than the bytes that come: the buffer grows with them.
  if (n > kMaxBody) co_return fail(ReadError<E>(FrameError{FrameError::TooLarge{n}}));

  std::string body;
  auto rest = co_await read_up_to(source, body, n);
  if (!rest) co_return fail(ReadError<E>(StreamError<E>{std::move(rest).error()}));
  if (body.size() < n) co_return fail(ReadError<E>(StreamError<E>{}));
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
namespace detail {
// The body decoded, outside the coroutine: what it decodes to is never kept
// in the frame of a reader that spends most of its life waiting.
template <class T, class E, class Decode>
ReadResult<T, E> decode_body(ReadResult<std::string, E> body, Decode& decode) {
  if (!body) return fail(std::move(body).error());
  if (!*body) return std::optional<T>();
  auto value = decode(std::string_view(**body));
  if (!value) return fail(ReadError<E>(FrameError{FrameError::Json{std::move(value).error()}}));
  return std::optional<T>(std::move(value).value());
}
}  // namespace detail

template <ByteSource S, class Decode,
          class T = typename detail::decoded<std::invoke_result_t<Decode&, std::string_view>>::type>
asio::awaitable<ReadResult<T, source_error_t<S>>> read_frame(S& source, Decode decode) {
  auto body = co_await read_body(source);
  co_return detail::decode_body<T, source_error_t<S>>(std::move(body), decode);
}

}  // namespace qev::framing
