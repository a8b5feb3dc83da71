// The real qev-server's memory, read from /proc while clients on loopback
// hold connections to it:
// - an idle logged-in member: the growth of the server's resident memory
//   over 200 logins that stay connected and quiet, per member, beside a
//   bare QUIC connection's (the anchor: 200 handshakes to the same server in
//   the same run, held without a control stream);
// - waves: five waves of 200 members log in and leave; the resident memory
//   a few seconds after each wave has ended, against the memory before the
//   first. A process that gives freed memory back stays near where it began.
// Member i has the same key in every wave, stored before it logs in, so the
// waves differ only in their connections.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../server_binary.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace qev;
using namespace std::chrono_literals;

constexpr int kMembers = 200;
constexpr int kWaves = 5;
constexpr int kPerAddress = 25;     // under the server's limit per address
constexpr int kBarePerAddress = 8;  // connections not logged in, per address
// Long enough for closed connections to finish draining and for the
// server to see that the wave is over (it checks every 2 s).
constexpr auto kSettle = 6s;
// Long enough for the server to return what the handshakes freed once their
// wave is over, as it does after the members' logins; short enough that the
// first connections are measured before the server drops them for not
// logging in (15 s after they arrived).
constexpr auto kBareSettle = 5s;

// Resident memory of process `pid` in KiB (VmRSS).
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  throw std::runtime_error("no VmRSS for the server");
}

class Server {
 public:
  Server() {
    process_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0", "--name", "Memory"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    if (!process_->wait_for_output(test::kBannerEnd)) throw std::runtime_error(process_->err());
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(process_->out())};
    db_ = std::make_unique<db::Db>(std::move(*db::open(dir_ / "qev-data" / "qev.db")));
    process_->keep_reading();  // a log line per login
  }
  ~Server() {
    process_->signal(SIGTERM);
    process_->wait(60s);
  }

  long kib() const { return resident_kib(process_->pid()); }

  // A client endpoint on loopback address 127.0.0.(n + 2); each wave binds
  // its own, so that the server sees new peers.
  quic::Endpoint endpoint(int n) {
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0." + std::to_string(n + 2)), 0}, {},
                                    std::nullopt, rt.context());
    if (!bound) throw std::runtime_error(bound.error().chain());
    return bound->endpoint;
  }

  // Members 0 to count - 1 logged in and left idle.
  std::vector<std::unique_ptr<test::QevClient>> members(int count, std::vector<quic::Endpoint>& from) {
    std::vector<std::unique_ptr<test::QevClient>> out;
    for (int i = 0; i < count; ++i) {
      if (i % kPerAddress == 0) from.push_back(endpoint(i / kPerAddress));
      crypto::Block32 seed{};
      seed[0] = static_cast<std::uint8_t>(i);
      seed[1] = static_cast<std::uint8_t>(i >> 8);
      auto c = std::make_unique<test::QevClient>(seed);
      if (!db::upsert_member(*db_, c->id(), "m", records::MemberRole::member, false, 0))
        throw std::runtime_error("member not stored");
      if (!rt.run(c->greet(from.back(), address_), 60s)) throw std::runtime_error("no hello");
      const auto ready = rt.run(c->login({.name = "m"}), 60s);
      if (!ready || ready->type != "ready") throw std::runtime_error("login failed");
      out.push_back(std::move(c));
    }
    return out;
  }

  // `count` QUIC connections that complete the handshake and say nothing.
  std::vector<std::unique_ptr<test::QevClient>> bare(int count, std::vector<quic::Endpoint>& from) {
    std::vector<std::unique_ptr<test::QevClient>> out;
    for (int i = 0; i < count; ++i) {
      if (i % kBarePerAddress == 0) from.push_back(endpoint(100 + i / kBarePerAddress));
      auto c = std::make_unique<test::QevClient>();
      if (!rt.run(c->connect(from.back(), address_), 60s)) throw std::runtime_error("handshake failed");
      out.push_back(std::move(c));
    }
    return out;
  }

  static void leave(std::vector<std::unique_ptr<test::QevClient>>& clients, std::vector<quic::Endpoint>& from) {
    for (auto& c : clients) c->connection().close(0, "bye");
    clients.clear();
    for (auto& e : from) e.close(0, "bye");
    from.clear();
  }

  test::Runtime rt{4};

 private:
  test::TempDir dir_{"qev-memory"};
  std::unique_ptr<test::ServerProcess> process_;
  asio::ip::udp::endpoint address_;
  std::unique_ptr<db::Db> db_;
};

// Each measure on a server of its own: memory that one phase freed would
// make the next look cheaper.
void BM_IdleMemberBesideBareConnection(benchmark::State& state) {
  for (auto _ : state) {
    double member_kib = 0, bare_kib = 0;
    {
      Server server;
      std::this_thread::sleep_for(kSettle);
      std::vector<quic::Endpoint> from;
      const long before = server.kib();
      auto members = server.members(kMembers, from);
      std::this_thread::sleep_for(kSettle);
      member_kib = static_cast<double>(server.kib() - before) / kMembers;
      Server::leave(members, from);
    }
    {
      Server server;
      std::this_thread::sleep_for(kSettle);
      std::vector<quic::Endpoint> from;
      const long before = server.kib();
      auto bare = server.bare(kMembers, from);
      std::this_thread::sleep_for(kBareSettle);
      bare_kib = static_cast<double>(server.kib() - before) / kMembers;
      Server::leave(bare, from);
    }
    state.counters["member_kib"] = member_kib;
    state.counters["bare_connection_kib"] = bare_kib;
    std::printf("idle member %.1f KiB, bare QUIC connection %.1f KiB, ratio %.2f\n", member_kib, bare_kib,
                member_kib / bare_kib);
  }
}
BENCHMARK(BM_IdleMemberBesideBareConnection)->Iterations(1)->Unit(benchmark::kSecond);

void BM_WavesOfMembers(benchmark::State& state) {
  for (auto _ : state) {
    Server server;
    std::this_thread::sleep_for(kSettle);
    const long start = server.kib();
    long peak = start, last = start;
    for (int wave = 0; wave < kWaves; ++wave) {
      std::vector<quic::Endpoint> from;
      auto members = server.members(kMembers, from);
      peak = std::max(peak, server.kib());
      Server::leave(members, from);
      std::this_thread::sleep_for(kSettle);
      last = server.kib();
      std::printf("after wave %d: %ld KiB (%+ld KiB since the start)\n", wave + 1, last, last - start);
    }
    state.counters["start_kib"] = static_cast<double>(start);
    state.counters["peak_kib"] = static_cast<double>(peak);
    state.counters["after_waves_kib"] = static_cast<double>(last);
    std::printf("start %ld KiB, peak %ld KiB, after %d waves %ld KiB: %.0f%% of the peak's growth kept\n", start,
                peak, kWaves, last, 100.0 * static_cast<double>(last - start) / static_cast<double>(peak - start));
  }
}
BENCHMARK(BM_WavesOfMembers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
