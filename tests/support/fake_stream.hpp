// Test doubles for code that reads streams with Asio coroutines: a byte
// source fed from a string, and a way to run one awaitable to completion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "base/result.hpp"
#include "proto/frame_reader.hpp"

namespace qev::testing {

// A peer's side of a stream: the bytes it sent, then a clean end, or the
// transport error when one is set.
struct FakeSource {
  explicit FakeSource(std::string sent, std::error_code failure = {})
      : bytes(std::move(sent)), fail_with(failure) {}

  std::string bytes;
  std::error_code fail_with;
  std::size_t pos = 0;
  std::size_t requested = 0;  // bytes the reader asked for, in all

  asio::awaitable<Result<std::size_t, std::error_code>> read_full(std::span<std::uint8_t> buf) {
    requested += buf.size();
    const std::size_t n = std::min(buf.size(), bytes.size() - pos);
    std::copy_n(bytes.data() + pos, n, buf.data());
    pos += n;
    if (n < buf.size() && fail_with) co_return fail(fail_with);
    co_return n;
  }
};
static_assert(framing::ByteSource<FakeSource>);

// Runs `a` on a fresh io_context until it completes and returns its value.
template <class T>
T run(asio::awaitable<T> a) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(a)); }, asio::detached);
  io.run();
  return std::move(*out);
}

// The 4-byte big-endian length, then `body`.
inline std::string frame_of(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  out.append(body);
  return out;
}

}  // namespace qev::testing
