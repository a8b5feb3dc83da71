// Time limits for awaitable operations: race the operation against a timer;
// the loser is cancelled and waited for, so nothing outlives the call.
// Every operation of this QUIC layer ends promptly when cancelled.
//
// REQUIRES: the calling coroutine's executor runs one handler at a time (a
// strand, or a context one thread runs). Both halves of the race end there,
// and the first to end cancels the other: were the two to end at once on
// two threads, the cancel would reach into an operation that is freeing its
// own cancellation handler.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <utility>

namespace qev::quic {

// The operation's result, or none when `deadline` came first.
template <class T>
asio::awaitable<std::optional<T>> timed_until(asio::awaitable<T> op,
                                              std::chrono::steady_clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  // Named, not temporaries: GCC 12 mishandles non-trivial temporaries
  // inside a co_await expression.
  auto wait = timer.async_wait(asio::use_awaitable);
  auto race = std::move(op) || std::move(wait);
  auto r = co_await std::move(race);
  if (r.index() == 0) co_return std::optional<T>(std::move(std::get<0>(r)));
  co_return std::nullopt;
}

template <class T>
asio::awaitable<std::optional<T>> timed(asio::awaitable<T> op, std::chrono::steady_clock::duration limit) {
  return timed_until(std::move(op), std::chrono::steady_clock::now() + limit);
}

}  // namespace qev::quic
