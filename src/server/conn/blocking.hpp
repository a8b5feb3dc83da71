// Running file work off the connection's thread: reads and writes of stored
// files wait on the disk, so they run on a pool for blocking work and the
// awaiting coroutine resumes on its own executor with the result.
//
// Thread safety: may be awaited from any coroutine.
#pragma once

#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

namespace qev::conn {

template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> run_blocking(asio::any_io_executor pool, F work) {
  co_return co_await asio::co_spawn(
      pool, [work = std::move(work)]() mutable -> asio::awaitable<R> { co_return work(); }, asio::use_awaitable);
}

}  // namespace qev::conn
