// The server an end-to-end benchmark starts: the one this build made (the
// build names it in QEV_SERVER_BIN_DEFAULT), unless QEV_SERVER_BIN names
// another. Set before main, so that `make bench` runs each benchmark from a
// fresh clone with no environment of its own. Also what the clients of
// such a benchmark share: how many connect from one address, how many
// processors the server has, and a step of theirs run to its end.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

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
// it is a positive number (1 for a short run), else `otherwise`.
inline int slice_pairs(int otherwise) {
  const char* env = std::getenv("QEV_BENCH_PAIRS");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : otherwise;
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

}  // namespace qev::bench
