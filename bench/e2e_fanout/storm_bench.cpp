// A reconnect storm: the real qev-server restarts with 1,000 members stored
// and all of them come back at once, each logging in and reading until it
// knows every member online (from its `ready` and the `member_upserted`
// news of those who came after it). A client the server turns away (it
// admits a limited number of connections still logging in), or whose
// connection does not answer within kGiveUp, tries again a moment later, as
// an app would.
//
// Beside it, in rounds that alternate with the storm's, the anchor: as many
// bare QUIC handshakes at once to a bare server on the same processors
// (bench/quic_anchor.hpp), each answered with as many bytes as a `ready`
// of the storm. Printed: the time until everyone is done, each and their
// ratio, and the packets the clients read per presence frame delivered:
// every packet of the storm, handshakes and `ready`s included, and the same
// less what the anchor's clients read (as many handshakes and answers).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "../quic_anchor.hpp"
#include "../short_run.hpp"
#include "community.hpp"
#include "quic/timeout.hpp"

namespace {

using namespace qev;
using namespace qev::bench;

// A short run (short_run.hpp): a crowd of tens, a round of each order.
const int kCrowd = bench::shortened(1000, 40);
const int kRounds = bench::shortened(3, 2);
// How long a member waits for its connection to answer before it tries
// again.
constexpr auto kGiveUp = std::chrono::seconds(3);
// A login request's size, about: the anchor's clients ask with as much.
constexpr std::size_t kLoginSize = 400;

using Index = std::unordered_map<std::string_view, int>;

// Marks the members that `body` shows online; gives how many were new.
int mark_online(std::string_view body, const Index& index, std::vector<char>& known) {
  constexpr std::string_view kId = "\"user_id\":\"";
  constexpr std::string_view kOnline = "\"online\":true";
  int fresh = 0;
  for (std::size_t at = body.find(kId); at != std::string_view::npos; at = body.find(kId, at)) {
    at += kId.size();
    const auto it = index.find(body.substr(at, 43));
    if (it == index.end()) continue;
    // The member's own object: its flags come before it closes.
    const std::size_t online = body.find(kOnline, at);
    if (online == std::string_view::npos || online > body.find('}', at)) continue;
    char& k = known[static_cast<std::size_t>(it->second)];
    if (!k) ++fresh;
    k = 1;
  }
  return fresh;
}

struct Comeback {
  bool ok = false;
  const char* failed = "";  // where, when not ok
  std::size_t ready_size = 0;
  std::uint64_t presence = 0;  // member_upserted frames read
  int turned_away = 0;
  Clock::time_point greeted_at{}, ready_at{};
};

// Where a member coming back is: greeting (0), logging in (1), or how many
// members it knows online, plus 2.
using Progress = std::vector<std::atomic<int>>;

// One member coming back, until it knows every member of `index` online.
asio::awaitable<Comeback> come_back(test::QevClient& c, quic::Endpoint from, asio::ip::udp::endpoint server,
                                    const Index& index, unsigned seed, std::atomic<int>& progress) {
  Comeback out;
  progress = 0;
  std::minstd_rand jitter(seed);
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    // An app gives up on a connection that does not answer in a while and
    // tries again: the server may let an attempt go unanswered under load.
    auto greeting = quic::timed(c.greet(from, server), kGiveUp);
    auto greeted = co_await std::move(greeting);
    if (greeted && *greeted) break;
    if (c.connection()) c.connection().close(0, "giving up");
    if (++out.turned_away > 500) {
      out.failed = "turned away 500 times";
      co_return out;
    }
    asio::steady_timer pause(executor, std::chrono::milliseconds(10 + jitter() % 20));
    co_await pause.async_wait(asio::use_awaitable);
  }
  out.greeted_at = Clock::now();
  progress = 1;
  test::LoginOptions login;
  login.name = "m";
  auto ready = co_await c.login(std::move(login));
  if (!ready || ready->type != "ready") {
    out.failed = "login refused";
    co_return out;
  }
  out.ready_size = ready->body.size() + 4;
  out.ready_at = Clock::now();
  std::vector<char> known(index.size(), 0);
  std::size_t count = static_cast<std::size_t>(mark_online(ready->body, index, known));
  progress = static_cast<int>(count) + 2;
  // The frames' bytes as they come, cut at their lengths: what an app's
  // reader does before it looks into a frame, and little more.
  constexpr std::string_view kUpserted = "\"type\":\"member_upserted\"";
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::string pending;
  while (count < index.size()) {
    auto n = co_await c.control().read_some(buffer);
    if (!n || *n == 0) {
      out.failed = "control stream ended";
      co_return out;
    }
    pending.append(reinterpret_cast<const char*>(buffer.data()), *n);
    std::size_t at = 0;
    while (pending.size() - at >= 4) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(pending.data() + at);
      const std::size_t len = std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3];
      if (pending.size() - at - 4 < len) break;
      const std::string_view body(pending.data() + at + 4, len);
      at += 4 + len;
      if (body.substr(0, 64).find(kUpserted) == std::string_view::npos) continue;
      ++out.presence;
      count += static_cast<std::size_t>(mark_online(body, index, known));
    }
    progress = static_cast<int>(count) + 2;
    pending.erase(0, at);
  }
  out.ok = true;
  co_return out;
}

template <class T>
std::pair<T, T> range(const std::vector<T>& v) {
  return {*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

void BM_ReconnectStorm(benchmark::State& state) {
  for (auto _ : state) {
    Community community;
    auto crowd = community.members(kCrowd);
    Index index;
    for (int i = 0; i < kCrowd; ++i) index.emplace(crowd[static_cast<std::size_t>(i)]->id(), i);
    std::vector<double> storm_s, anchor_s, ratio, per_frame, net_per_frame, storm_cpu, anchor_cpu, anchor_per_client;
    std::uint64_t storm_packets = 0;
    std::size_t ready_size = 0;
    std::uint64_t presence = 0;
    int turned_away = 0;

    const auto storm = [&]() -> bool {
      community.restart();
      const double cpu0 = community.server_cpu();
      const std::uint64_t packets0 = community.datagrams_received();
      const auto t0 = Clock::now();
      std::vector<std::future<Comeback>> all;
      Progress progress(kCrowd);
      for (int i = 0; i < kCrowd; ++i) {
        all.push_back(asio::co_spawn(community.rt.strand(),
                                    come_back(*crowd[static_cast<std::size_t>(i)], community.endpoint(i / kPerAddress),
                                              community.address(), index, static_cast<unsigned>(i + 1),
                                              progress[static_cast<std::size_t>(i)]),
                                    asio::use_future));
      }
      std::uint64_t frames = 0;
      std::size_t ready_bytes = 0;
      Clock::time_point last_ready = t0, last_greeted = t0;
      double login_s = 0;  // from the hello to `ready`, summed
      turned_away = 0;
      const double clients0 = process_cpu_seconds(::getpid());
      int failed = 0;
      for (auto& f : all) {
        if (f.wait_for(120s) != std::future_status::ready) {
          int greeting = 0, logging_in = 0, reading = 0, least = kCrowd;
          for (const auto& p : progress) {
            const int at = p.load();
            if (at == 0) ++greeting;
            else if (at == 1) ++logging_in;
            else if (at - 2 < kCrowd) {
              ++reading;
              least = std::min(least, at - 2);
            }
          }
          std::fprintf(stderr,
                       "storm: not everyone back after two minutes: %d greeting, %d logging in, %d reading (the "
                       "least informed knows %d online)\n",
                       greeting, logging_in, reading, least);
          return false;
        }
        const Comeback got = f.get();
        if (!got.ok && failed++ == 0) std::fprintf(stderr, "storm: a member failed: %s\n", got.failed);
        if (!got.ok) continue;
        frames += got.presence;
        ready_bytes += got.ready_size;
        turned_away += got.turned_away;
        last_ready = std::max(last_ready, got.ready_at);
        last_greeted = std::max(last_greeted, got.greeted_at);
        login_s += std::chrono::duration<double>(got.ready_at - got.greeted_at).count();
      }
      if (failed > 0) {
        std::fprintf(stderr, "storm: %d members failed\n", failed);
        return false;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      const std::uint64_t packets = community.datagrams_received() - packets0;
      std::this_thread::sleep_for(50ms);
      std::fprintf(stderr,
                   "storm: the last hello after %.2f s, the last ready after %.2f s, a login %.0f ms from hello to "
                   "ready on average; the clients' CPU %.2f s\n",
                   std::chrono::duration<double>(last_greeted - t0).count(),
                   std::chrono::duration<double>(last_ready - t0).count(), login_s / kCrowd * 1e3,
                   process_cpu_seconds(::getpid()) - clients0);
      storm_s.push_back(seconds);
      storm_cpu.push_back(community.server_cpu() - cpu0);
      per_frame.push_back(frames ? static_cast<double>(packets) / static_cast<double>(frames) : 0);
      presence = frames;
      storm_packets = packets;
      ready_size = ready_bytes / kCrowd;
      return true;
    };
    const auto anchor = [&]() -> bool {
      BareQuicCrowd bare(kLoginSize, ready_size, cpus().server);
      const std::uint64_t packets0 = community.datagrams_received();
      const auto got =
          bare.arrive(kCrowd, [&](int i) -> quic::Endpoint& { return community.endpoint(i / kPerAddress); },
                      community.rt);
      if (got.seconds <= 0) {
        std::fprintf(stderr, "anchor: a client had no answer\n");
        return false;
      }
      anchor_s.push_back(got.seconds);
      anchor_cpu.push_back(got.cpu);
      anchor_per_client.push_back(static_cast<double>(community.datagrams_received() - packets0) / kCrowd);
      return true;
    };
    // The storm first: the anchor answers with a `ready` of its size.
    for (int round = 0; round < kRounds; ++round) {
      const bool ok = round % 2 == 0 ? storm() && anchor() : anchor() && storm();
      if (!ok) return state.SkipWithError("a round failed");
      ratio.push_back(storm_s.back() / anchor_s.back());
      // Less the packets of as many handshakes and `ready`s: those of the
      // presence frames themselves.
      const double beside = anchor_per_client.back() * kCrowd;
      net_per_frame.push_back(presence ? (static_cast<double>(storm_packets) - beside) / static_cast<double>(presence) : 0);
      std::fprintf(stderr, "storm round %d: %.2f s (server CPU %.2f s), anchor %.2f s (CPU %.2f s), %.3f packets per presence frame\n",
                   round, storm_s.back(), storm_cpu.back(), anchor_s.back(), anchor_cpu.back(), per_frame.back());
    }
    const auto [s0, s1] = range(storm_s);
    const auto [a0, a1] = range(anchor_s);
    const auto [r0, r1] = range(ratio);
    const auto [p0, p1] = range(per_frame);
    const auto [c0, c1] = range(anchor_per_client);
    const auto [n0, n1] = range(net_per_frame);
    state.counters["storm_s"] = s1;
    state.counters["anchor_s"] = a1;
    state.counters["x_anchor_worst"] = r1;
    state.counters["packets_per_presence_frame"] = p1;
    state.counters["net_packets_per_presence_frame"] = n1;
    state.counters["presence_frames"] = static_cast<double>(presence);
    state.counters["ready_bytes"] = static_cast<double>(ready_size);
    std::printf(
        "reconnect storm of %d (%d rounds, alternating with the anchor): %.2f-%.2f s (server CPU %.2f-%.2f s), "
        "%llu presence frames, %d logins turned away and retried in the last | bare QUIC handshakes each answered "
        "with %zu bytes: %.2f-%.2f s (CPU %.2f-%.2f s) | storm / anchor %.2f-%.2f | packets read per presence frame "
        "%.3f-%.3f (the anchor's clients read %.1f-%.1f packets each; less as many, %.3f-%.3f)\n",
        kCrowd, kRounds, s0, s1, range(storm_cpu).first, range(storm_cpu).second,
        static_cast<unsigned long long>(presence), turned_away, ready_size, a0, a1, range(anchor_cpu).first,
        range(anchor_cpu).second, r0, r1, p0, p1, c0, c1, n0, n1);
  }
}
BENCHMARK(BM_ReconnectStorm)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
