#include "server/app/run.hpp"

#include <asio/this_coro.hpp>

#include "server/platform/signals.hpp"

namespace qev::server {

asio::awaitable<Result<std::unique_ptr<Running>>> start(app::Runtime&, const RunOptions&) {
  // Start-up needs the database and the hub, which this build does not have.
  co_return fail(Error("starting the server is not built yet in this version of qev-server"));
}

asio::awaitable<Status> serve_until_signal(Running& running, std::FILE* out) {
  auto signals = platform::ShutdownSignals::install(co_await asio::this_coro::executor);
  if (!signals) co_return fail(std::move(signals).error());
  auto wait = signals->wait();
  co_await std::move(wait);
  std::fputs("Shutting down...\n", out);
  std::fflush(out);
  auto stop = running.stop();
  co_await std::move(stop);
  co_return Status{};
}

asio::awaitable<Status> run(app::Runtime& runtime, RunOptions options) {
  auto starting = start(runtime, options);
  auto started = co_await std::move(starting);
  if (!started) co_return fail(std::move(started).error());
  auto serving = serve_until_signal(**started, stdout);
  co_return co_await std::move(serving);
}

}  // namespace qev::server
