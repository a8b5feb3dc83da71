// The server an end-to-end benchmark starts: the one this build made (the
// build names it in QEV_SERVER_BIN_DEFAULT), unless QEV_SERVER_BIN names
// another. Set before main, so that `make bench` runs each benchmark from a
// fresh clone with no environment of its own. Also what the clients of
// such a benchmark share: how many connect from one address, how many
// processors the server has, a step of theirs run to its end, and the
// server's start and stop.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include "main.hpp"
#include "short_run.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"

namespace qev::bench {

inline constexpr int kPerAddress = 25;  // below the server's per-address limit
inline constexpr int kServerCpus = 2;   // the processors the server is pinned to

// `step` run on `rt` to its end (a minute at most).
template <class T>
T run(test::Runtime& rt, asio::awaitable<T> step) {
  auto wrapped = [](asio::awaitable<T> s) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(s); };
  return *rt.run(wrapped(std::move(step)), std::chrono::seconds(60));
}

// How many pairs of slices a benchmark alternates: QEV_BENCH_PAIRS where
// it is a positive number (1 for quicker figures), else one in a short run
// (short_run.hpp), else `otherwise`.
inline int slice_pairs(int otherwise) {
  const char* env = std::getenv("QEV_BENCH_PAIRS");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : shortened(otherwise, 1);
}

[[maybe_unused]] static const bool server_named = [] { return ::setenv("QEV_SERVER_BIN", QEV_SERVER_BIN_DEFAULT, 0) == 0; }();

// The server running for a benchmark, and where it listens.
struct StartedServer {
  std::unique_ptr<test::ServerProcess> process;
  asio::ip::udp::endpoint address;
};

// Starts the server in `dir` on loopback, named "Bench", without its home
// service, on `cpus` (any when empty), and waits for its banner. Its output
// is read from then on: a log line per login fills the pipe after some 500.
// Throws when it does not start.
inline StartedServer start_server(const std::filesystem::path& dir, const std::vector<int>& cpus) {
  StartedServer s;
  s.process = std::make_unique<test::ServerProcess>(test::Launch{.args = {"--bind", "127.0.0.1:0", "--name", "Bench"},
                                                                 .cwd = dir,
                                                                 .env = {{"QEV_DIRECTORY", "off"}},
                                                                 .cpus = cpus});
  if (!s.process->wait_for_output(test::kBannerEnd)) throw std::runtime_error(s.process->err());
  s.address = {asio::ip::make_address("127.0.0.1"), test::banner_port(s.process->out())};
  s.process->keep_reading();
  return s;
}

// Stops a server the benchmark started, as its users stop it (SIGTERM),
// and waits for its end. Any end but a clean exit fails the run (main.hpp),
// with what the server wrote on standard error from its report on (a
// sanitizer's, a crash's), else its last lines: a server that ends badly
// (a fault at its shutdown, a leak the sanitized build finds at its exit,
// a hang) must not pass unseen behind the figures.
inline void stop_server(test::ServerProcess& server) {
  server.signal(SIGTERM);
  const int status = server.wait(std::chrono::seconds(60));
  if (status == 0) return;
  const std::string& err = server.err();
  std::size_t from = std::string::npos;
  for (std::string_view report : {"==ERROR: ", "runtime error: ", "terminate called"}) {
    if (const auto at = err.find(report); at != std::string::npos) from = std::min(from, at);
  }
  constexpr std::size_t kShown = 32 * 1024;
  if (from == std::string::npos) from = err.size() > kShown ? err.size() - kShown : 0;
  const std::size_t line = err.rfind('\n', from);  // from the start of its line
  from = line == std::string::npos ? 0 : line + 1;
  fail("the server ended with status " + std::to_string(status) + "; its standard error from there:\n" +
       err.substr(from, kShown));
}

}  // namespace qev::bench
