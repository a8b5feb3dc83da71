// The `run` path: the server from start-up to shutdown.
//
// run() starts the server, prints its banner, waits for Ctrl+C (and SIGTERM
// on Linux), writes "Shutting down..." and stops it in order; it returns
// success after the shutdown, or the first start-up error. When it returns,
// the server has stored all it keeps and released its data folder: what is
// left of the process only lets the runtime's threads go.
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
namespace qev::hub {
class Hub;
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
  // The end after the signal (see start below): once it returns, nothing of
  // the server runs, everything it keeps is stored and its data folder is
  // free.
  virtual asio::awaitable<void> stop() = 0;
  // The hub while the server runs (tests watch it go).
  virtual std::weak_ptr<hub::Hub> hub() const { return {}; }
};

// How long the end waits for connections to finish closing.
inline constexpr std::chrono::milliseconds kIdleWait{2'000};
// How long the end then waits for the tasks to return, and again for the
// casino's books to be stored and whatever still holds the hub to let it
// go. Past the second, the end keeps the hub and the folder's lock until
// the process ends, so that nothing of the server is ever freed under a
// task that still runs and no other server opens the folder while this one
// may still write to it.
inline constexpr std::chrono::milliseconds kTaskWait{5'000};

// Start-up, up to and including the banner on `out`:
//   1. create the data folder and take its lock (held by the returned
//      server), make the server's one clock;
//   2. open the community (folder, TLS identity, database, first start);
//   3. build the TLS and QUIC configuration, bind the endpoint, settle the
//      public host;
//   4. build the hub, load the signing key, decide on short links;
//   5. give back the chips left at tables, open the casino;
//   6. start the tasks: the tick task, the file sweeper, the memory
//      returner, the AFK sweeper, the video feedback, the home-service task
//      when short links can work, and last the accept loop, which starts a
//      task for each connection.
// The end, stop(), undoes it in the reverse order:
//   6. close the endpoint (every connection with code 0 "server shutting
//      down"), which ends the accept loop, and wait at most kIdleWait for
//      the connections to finish closing; then stop the tasks (their waits
//      end at once) and wait for every task, the connections' too;
//   5. store the casino's books on its own executor;
//   4-2. let go of the hub once nothing else holds it: the casino, the
//      clock (the last holders of the runtime's executors) and the
//      database, with its last checkpoint, go with it; then the endpoint;
//   1. release the folder's lock, last.
// The wait for the tasks takes at most kTaskWait, and 5 and 4 together as
// much again.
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
