// The `run` path: the server from start-up to shutdown.
//
// run() starts the server, prints its banner, waits for Ctrl+C (and SIGTERM
// on Linux), writes "Shutting down..." and stops it in order; it returns
// success after the shutdown, or the first start-up error.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "server/app/runtime.hpp"

namespace qev::platform {
class ShutdownSignals;
}

namespace qev::server {

struct RunOptions {
  std::filesystem::path data;  // as given, after the takeover of an old folder
  asio::ip::udp::endpoint bind;
  std::optional<std::string> public_host;
  std::optional<std::string> name;
  std::optional<std::string> directory_url;  // none: short links are off
};

// What start-up leaves running.
class Running {
 public:
  virtual ~Running() = default;
  // The shutdown after the signal: close the endpoint with code 0 and
  // "server shutting down", stop the accept loop, and wait at most 2 s for
  // the endpoint to go idle.
  virtual asio::awaitable<void> stop() = 0;
};

// How long shutdown waits for connections to finish closing.
inline constexpr std::chrono::milliseconds kIdleWait{2'000};

// Start-up, up to and including the banner on `out`:
//   create the data folder and take its lock (held by the returned server),
//   open the community (folder, TLS identity, database, first start),
//   build the TLS and QUIC configuration, bind the endpoint, settle the
//   public host, build the hub, load the signing key, start the
//   home-service task when short links can work, give back the chips left
//   at tables, start the tick task, the file sweeper and the accept loop.
// Errors: "another qev-server is already running on {folder}" (or the
// lock's own error), the community's, the TLS configuration's, "binding UDP
// {address} (is another server already using this port?)" with the
// system's error.
asio::awaitable<Result<std::unique_ptr<Running>>> start(app::Runtime& runtime,
                                                       const RunOptions& options,
                                                       std::FILE* out = stdout);

// Waits for the first signal of `signals`, writes "Shutting down..." to
// `out` and stops `running`.
asio::awaitable<void> serve_until_signal(platform::ShutdownSignals& signals, Running& running,
                                         std::FILE* out);
// The same after installing the handlers. Error: a handler that cannot be
// installed (nothing is stopped then).
asio::awaitable<Status> serve_until_signal(Running& running, std::FILE* out);

asio::awaitable<Status> run(app::Runtime& runtime, RunOptions options);

}  // namespace qev::server
