// The real qev-server's memory, read from /proc while clients on loopback
// hold connections to it:
// - an idle logged-in member: the growth of the server's resident memory
//   over 200 logins that stay connected and quiet, per member, beside a
//   bare QUIC connection's (the anchor: 200 handshakes to the same server in
//   the same run, held without a control stream);
// - waves: five waves of 200 members log in and leave; the resident memory
//   a few seconds after each wave has ended, against the memory before the
//   first. A process that gives freed memory back stays near where it began;
// - groups: fifty groups of fifty members, each group from loopback
//   addresses no group used before, log in, ask a few requests (pings, the
//   casino opened, a dice round) and leave; the resident memory a few
//   seconds after the fifth group has left against after the last. What a
//   closed connection leaves behind adds up over the groups; the server's
//   own working set is in place by the fifth. More than 2 MiB between the
//   two is reported as the benchmark's error.
// Member i has the same key in every wave or group, stored before it logs
// in, so the waves differ only in their connections.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>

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

// A short run (short_run.hpp) has tens of members, a few waves and groups,
// settles for a second, and gives no verdict on what the groups kept: its
// figures mean nothing, least of all under the sanitizers, whose freed
// memory waits in quarantine.
const int kMembers = bench::shortened(200, 20);
const int kWaves = bench::shortened(5, 2);
constexpr int kPerAddress = 25;     // under the server's limit per address
constexpr int kBarePerAddress = 8;  // connections not logged in, per address
const int kGroups = bench::shortened(50, 3);
const int kGroupSize = bench::shortened(50, 10);
constexpr int kGroupAddresses = 5;  // each group's members log in from 5 addresses at once,
// one after another on each: the server takes no more than a few handshakes
// from one address at a time.
const int kSettledGroup = bench::shortened(5, 1);  // the group after which the server's working set is in place
constexpr long kKeptLimitKib = 2 * 1024;  // what the later groups may add to it
// Long enough for closed connections to finish draining and for the
// server to see that the wave is over (it checks every 2 s).
const auto kSettle = bench::shortened(6s, 1s);
// Long enough for the server to return what the handshakes freed once their
// wave is over, as it does after the members' logins; short enough that the
// first connections are measured before the server drops them for not
// logging in (15 s after they arrived).
const auto kBareSettle = bench::shortened(5s, 1s);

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
    bench::stop_server(*process_);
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
      auto c = member(i);
      if (!rt.run(c->greet(from.back(), address_), 60s)) throw std::runtime_error("no hello");
      const auto ready = rt.run(c->login({.name = "m"}), 60s);
      if (!ready || ready->type != "ready") throw std::runtime_error("login failed");
      out.push_back(std::move(c));
    }
    return out;
  }

  // Member `i`'s client: the same key every time, stored once.
  std::unique_ptr<test::QevClient> member(int i) {
    crypto::Block32 seed{};
    seed[0] = static_cast<std::uint8_t>(i);
    seed[1] = static_cast<std::uint8_t>(i >> 8);
    auto c = std::make_unique<test::QevClient>(seed);
    if (!db::upsert_member(*db_, c->id(), "m", records::MemberRole::member, false, 0))
      throw std::runtime_error("member not stored");
    return c;
  }

  // Group `g`: kGroupSize members log in from kGroupAddresses loopback
  // addresses of their own (127.1.g.2 on), each asks a few requests, and
  // all stay connected until the last has had its answers.
  std::vector<std::unique_ptr<test::QevClient>> group(int g, std::vector<quic::Endpoint>& from) {
    std::vector<std::unique_ptr<test::QevClient>> out;
    for (int i = 0; i < kGroupSize; ++i) out.push_back(member(i));
    for (int a = 0; a < kGroupAddresses; ++a) {
      const std::string address = "127.1." + std::to_string(g) + "." + std::to_string(a + 2);
      auto bound = udp::bind_endpoint({asio::ip::make_address(address), 0}, {}, std::nullopt, rt.context());
      if (!bound) throw std::runtime_error(bound.error().chain());
      from.push_back(bound->endpoint);
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> lines;
    for (int a = 0; a < kGroupAddresses; ++a) {
      lines.emplace_back([&, a] {
        for (int i = a; i < kGroupSize; i += kGroupAddresses) {
          if (!rt.run(visit(*out[static_cast<std::size_t>(i)], from[static_cast<std::size_t>(a)], address_), 60s))
            ++failed;
        }
      });
    }
    for (auto& t : lines) t.join();
    if (failed > 0) throw std::runtime_error(std::to_string(failed.load()) + " members failed in group " +
                                             std::to_string(g + 1));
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
  // One member's visit: logs in with the casino, pings, opens the casino,
  // plays a dice round and pings again. False at the first step that fails.
  static asio::awaitable<bool> visit(test::QevClient& c, quic::Endpoint from, asio::ip::udp::endpoint server) {
    auto greeting = c.greet(std::move(from), server);
    if (!co_await std::move(greeting)) co_return false;
    auto login = c.login({.name = "m", .caps = {"groups", "move", "casino_0_13_11"}});
    const auto ready = co_await std::move(login);
    if (!ready || ready->type != "ready") co_return false;
    const std::string ping = R"({"op":"ping","t":1})";
    auto pinging = c.ask(2, ping);
    if (!co_await std::move(pinging)) co_return false;
    const std::string open = R"({"op":"poker","msg":{"op":"casino","req":{"do":"open"}}})";
    auto opening = c.ask(3, open);
    const auto opened = co_await std::move(opening);
    if (!opened) co_return false;
    const auto commit = test::text_at(opened->body, {"ev", "msg", "res", "view", "commit"});
    if (!commit) co_return false;
    const std::string play = R"({"op":"poker","msg":{"op":"casino","req":{"do":"play","commit":")" + *commit +
                             R"(","seed":")" + std::string(64, 'a') +
                             R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}}}})";
    auto playing = c.ask(4, play);
    const auto played = co_await std::move(playing);
    if (!played || !test::text_at(played->body, {"ev", "msg", "res", "round", "next_commit"})) co_return false;
    auto again = c.ask(5, ping);
    co_return static_cast<bool>(co_await std::move(again));
  }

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

// Each group's memory is read kSettle after it left: its connections have
// drained and the server has seen that its wave is over.
void BM_GroupsOfActiveMembers(benchmark::State& state) {
  for (auto _ : state) {
    Server server;
    std::this_thread::sleep_for(kSettle);
    const long start = server.kib();
    long settled = 0, last = 0, low = 0, high = 0;
    for (int g = 0; g < kGroups; ++g) {
      std::vector<quic::Endpoint> from;
      auto members = server.group(g, from);
      Server::leave(members, from);
      std::this_thread::sleep_for(kSettle);
      last = server.kib();
      if (g + 1 == kSettledGroup) settled = low = high = last;
      if (g + 1 > kSettledGroup) low = std::min(low, last), high = std::max(high, last);
      std::printf("after group %d: %ld KiB\n", g + 1, last);
    }
    const long kept = last - settled;
    state.counters["start_kib"] = static_cast<double>(start);
    state.counters["after_5_kib"] = static_cast<double>(settled);
    state.counters["after_50_kib"] = static_cast<double>(last);
    state.counters["kept_kib"] = static_cast<double>(kept);
    std::printf("start %ld KiB; after group %d %ld KiB, after group %d %ld KiB: %+ld KiB (limit %ld), "
                "between %ld and %ld KiB after groups %d to %d\n",
                start, kSettledGroup, settled, kGroups, last, kept, kKeptLimitKib, low, high, kSettledGroup, kGroups);
    if (kept > kKeptLimitKib && !bench::short_run()) state.SkipWithError("closed connections left memory behind");
  }
}
BENCHMARK(BM_GroupsOfActiveMembers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
