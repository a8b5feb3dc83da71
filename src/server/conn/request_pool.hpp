// Where requests are served: the dispatcher calls the database, which may
// wait for its lock or for a busy file, and on file reads; run on the
// runtime's I/O threads, one slow request would stall every connection those
// threads carry. The runtime owns a pool of threads for this work and
// installs it here while it lives; a connection hands its requests to it one
// at a time, so the replies of one connection keep their order. Without a
// runtime (tests, tools), a pool made at first use serves instead.
//
// Thread safety: run_on_pool may be awaited from any coroutine; install and
// uninstall from any thread.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

namespace qev::conn {

// The installed pool's executor; without one, that of a pool of a thread
// per processor core (at least two), made at first use and kept for the
// life of the process.
asio::any_io_executor request_pool();

// Makes `pool` the request pool, until uninstall_request_pool. The runtime
// that owns the pool does both.
void install_request_pool(asio::any_io_executor pool);
void uninstall_request_pool();

// Runs `work` on the pool and resumes the caller on its own executor with
// the result. An exception thrown by `work` is rethrown to the caller.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> run_on_pool(F work) {
  if constexpr (std::is_void_v<R>) {
    auto running = asio::co_spawn(
        request_pool(), [work = std::move(work)]() mutable -> asio::awaitable<void> { work(); co_return; },
        asio::use_awaitable);
    co_await std::move(running);
  } else {
    // Carried in an optional: a result need not be default-constructible.
    auto running = asio::co_spawn(
        request_pool(),
        [work = std::move(work)]() mutable -> asio::awaitable<std::optional<R>> { co_return std::optional<R>(work()); },
        asio::use_awaitable);
    std::optional<R> result = co_await std::move(running);
    co_return std::move(*result);
  }
}

}  // namespace qev::conn
