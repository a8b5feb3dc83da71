// The real qev-server on loopback with many members logged in over QUIC:
// - logins per second (handshake, control stream, hello, proof, `ready`),
//   beside bare QUIC handshakes per second to the same server in the same
//   run, the anchor;
// - fan-out: one member sends one message at a time to a channel every
//   member reads, and the delay until each member has it is taken; p50 and
//   p99 over every delivery are printed with the server's CPU time.
// Clients come from several loopback addresses, as the server admits a
// limited number of connections from one address.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "proto/encoding.hpp"
#include "quic/udp.hpp"
#include "server/db/members.hpp"
#include "server/db/open.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace qev;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 1000;
constexpr int kPerAddress = 25;  // below the server's per-address limit

std::string b64(std::size_t n) { return encoding::base64url_encode(std::vector<std::uint8_t>(n, 5)); }

template <class T>
T run(test::Runtime& rt, asio::awaitable<T> step) {
  auto wrapped = [](asio::awaitable<T> s) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(s); };
  return *rt.run(wrapped(std::move(step)), 60s);
}

class Community {
 public:
  Community() {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0", "--name", "Bench"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    if (!server_->wait_for_output(test::kBannerEnd)) throw std::runtime_error(server_->err());
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};
    db_ = std::make_unique<db::Db>(std::move(*db::open(dir_ / "qev-data" / "qev.db")));
    // A log line per login fills the server's output pipe after some 500.
    server_->keep_reading();
  }
  ~Community() {
    for (auto& e : endpoints_) e.close(0, "bench over");
    server_->signal(SIGTERM);
    server_->wait(60s);
  }

  // A client endpoint on loopback address `n` (127.0.0.2 and on).
  quic::Endpoint& endpoint(int n) {
    while (static_cast<int>(endpoints_.size()) <= n) {
      const int k = static_cast<int>(endpoints_.size()) + 2;
      auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0." + std::to_string(k)), 0}, {}, std::nullopt,
                                      rt.context());
      if (!bound) throw std::runtime_error(bound.error().chain());
      endpoints_.push_back(bound->endpoint);
    }
    return endpoints_[static_cast<std::size_t>(n)];
  }

  // A stored member with a key of its own.
  std::unique_ptr<test::QevClient> member(records::MemberRole role = records::MemberRole::member) {
    crypto::Block32 seed{};
    const auto id = next_++;
    std::memcpy(seed.data(), &id, sizeof id);
    auto c = std::make_unique<test::QevClient>(seed);
    if (!db::upsert_member(*db_, c->id(), "m", role, false, 0)) throw std::runtime_error("member not stored");
    return c;
  }
  bool log_in(test::QevClient& c, int n) {
    if (!run(rt, c.greet(endpoint(n), address_))) return false;
    const auto ready = run(rt, c.login({.name = "m"}));
    return ready && ready->type == "ready";
  }
  bool bare_handshake(int n) {
    test::QevClient c;
    const bool ok = static_cast<bool>(run(rt, c.connect(endpoint(n), address_)));
    c.connection().close(0, "done");
    return ok;
  }
  // The server's CPU time so far is only known once it has ended.
  static double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }

  test::Runtime rt{4};

 private:
  test::TempDir dir_{"qev-bench"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  std::unique_ptr<db::Db> db_;
  std::vector<quic::Endpoint> endpoints_;
  std::uint64_t next_ = 1;
};

// Each member logs in and stays, so the last logins find kMembers online.
void BM_LoginsBesideBareHandshakes(benchmark::State& state) {
  const double cpu_before = Community::children_cpu_seconds();
  Clock::duration logins{}, handshakes{};
  int n = 0;
  {
    Community community;
    std::vector<std::unique_ptr<test::QevClient>> held;
    for (auto _ : state) {
      auto c = community.member();
      const auto t0 = Clock::now();
      if (!community.log_in(*c, n / kPerAddress)) return state.SkipWithError("login failed");
      const auto t1 = Clock::now();
      if (!community.bare_handshake(n / kPerAddress)) return state.SkipWithError("handshake failed");
      const auto t2 = Clock::now();
      logins += t1 - t0;
      handshakes += t2 - t1;
      held.push_back(std::move(c));
      ++n;
    }
  }
  const double server_cpu_s = Community::children_cpu_seconds() - cpu_before;
  const double per_login = std::chrono::duration<double>(logins).count() / n;
  const double per_handshake = std::chrono::duration<double>(handshakes).count() / n;
  state.counters["logins_per_s"] = 1 / per_login;
  state.counters["handshakes_per_s"] = 1 / per_handshake;
  state.counters["server_cpu_s"] = server_cpu_s;
  std::printf("logins/s %.0f, bare handshakes/s %.0f, ratio %.2f, server CPU %.2f s\n", 1 / per_login,
              1 / per_handshake, per_handshake / per_login, server_cpu_s);
}
BENCHMARK(BM_LoginsBesideBareHandshakes)->Iterations(kMembers)->Unit(benchmark::kMillisecond);

void BM_FanOut(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const double cpu_before = Community::children_cpu_seconds();
  std::vector<double> delays_ms;
  {
    Community community;
    auto owner = community.member(records::MemberRole::owner);
    if (!community.log_in(*owner, 0)) return state.SkipWithError("owner login failed");
    std::vector<std::unique_ptr<test::QevClient>> readers;
    for (int i = 0; i < members; ++i) {
      readers.push_back(community.member());
      if (!community.log_in(*readers.back(), (i + 1) / kPerAddress)) return state.SkipWithError("login failed");
    }
    if (!run(community.rt, owner->send(1, R"({"op":"create_channel","name":"all","kind":"text"})"))) {
      return state.SkipWithError("no channel");
    }
    const auto upserted = run(community.rt, owner->next_of("channel_upserted"));
    const auto channel = upserted ? test::number_at(upserted->body, {"ev", "channel", "id"}) : std::nullopt;
    if (!channel) return state.SkipWithError("no channel id");

    // One message to every reader: the delay until each has it, or none
    // when the send failed.
    std::uint64_t id = 10;
    const auto deliver = [&]() -> std::optional<std::vector<double>> {
      const std::string send = R"({"op":"send_message","channel_id":)" + std::to_string(*channel) +
                               R"(,"content":"","nonce":"n","sealed":{"key":{"owner":")" + owner->id() +
                               R"(","id":")" + b64(12) + R"("},"nonce":")" + b64(12) + R"(","ct":")" + b64(64) +
                               R"(","sig":")" + b64(64) + R"("}})";
      std::vector<std::future<Clock::time_point>> arrivals;
      for (auto& r : readers) {
        arrivals.push_back(asio::co_spawn(
            community.rt.context(),
            [](test::QevClient& c) -> asio::awaitable<Clock::time_point> {
              auto reading = c.next_of("message_created");
              co_await std::move(reading);
              co_return Clock::now();
            }(*r),
            asio::use_future));
      }
      const auto sent_at = Clock::now();
      if (!run(community.rt, owner->send(id++, send))) return std::nullopt;
      std::vector<double> delays;
      for (auto& a : arrivals) delays.push_back(std::chrono::duration<double, std::milli>(a.get() - sent_at).count());
      return delays;
    };
    // Each reader has yet to read what came while the others logged in (the
    // presence of every later member): a first message, not timed, reads it
    // all, so the delays below are those of a community already online.
    if (!deliver()) return state.SkipWithError("send failed");

    for (auto _ : state) {
      // One message a second, as a chat goes: each finds the server idle.
      state.PauseTiming();
      std::this_thread::sleep_for(1s);
      state.ResumeTiming();
      const auto delays = deliver();
      if (!delays) return state.SkipWithError("send failed");
      delays_ms.insert(delays_ms.end(), delays->begin(), delays->end());
    }
  }
  // This server's CPU time: it has ended and been waited for.
  const double server_cpu_s = Community::children_cpu_seconds() - cpu_before;
  std::sort(delays_ms.begin(), delays_ms.end());
  const auto at = [&](double q) { return delays_ms[static_cast<std::size_t>(q * static_cast<double>(delays_ms.size() - 1))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["server_cpu_s"] = server_cpu_s;
  std::printf("fan-out to %d: p50 %.2f ms, p99 %.2f ms, server CPU %.2f s (logins included)\n", members, at(0.5),
              at(0.99), server_cpu_s);
}
BENCHMARK(BM_FanOut)->Arg(50)->Arg(kMembers)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
