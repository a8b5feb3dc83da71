// The real qev-server on loopback, pinned to two processors (the clients run
// on the others), with many members logged in over QUIC:
// - logins: members log in one after another and stay. The time and the
//   server's CPU per login are taken at about 100 and at about 1,000
//   members online, and from 1,000 on each login alternates with a bare
//   QUIC handshake to the same server, the anchor: logins per second over
//   handshakes per second, and how much a login's CPU grows per member
//   online;
// - fan-out: one member sends one message at a time to a channel every
//   member reads, once a second as a chat goes. The delay until each member
//   has it (p50, p99) and the server's CPU per frame delivered, beside, in
//   rounds that alternate with the server's, a bare QUIC relay on ngtcp2
//   and GnuTLS on the server's processors sending the same frame to as many
//   connections, whose listeners read and parse it as the server's readers
//   do (bench/quic_anchor.hpp): its CPU per frame and its delays, and the
//   ratios; and a bare UDP relay sending a datagram of the same size to as
//   many sockets in batches (bench/relay_anchor.hpp), the floor: its CPU per
//   datagram, and the ratios to it.
// Clients come from several loopback addresses, as the server admits a
// limited number of connections from one address.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "../quic_anchor.hpp"
#include "../relay_anchor.hpp"
#include "../server_binary.hpp"
#include "db/db.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "proto/encoding.hpp"
#include "proto/framing.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace qev;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 1000;
constexpr int kWindow = 100;     // logins timed at each point
constexpr int kPerAddress = 25;  // below the server's per-address limit
constexpr int kServerCpus = 2;
constexpr int kClientThreads = 4;

std::string b64(std::size_t n) { return encoding::base64url_encode(std::vector<std::uint8_t>(n, 5)); }

template <class T>
T run(test::Runtime& rt, asio::awaitable<T> step) {
  auto wrapped = [](asio::awaitable<T> s) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(s); };
  return *rt.run(wrapped(std::move(step)), 60s);
}

// The server's processors, the first two this process may use when it
// starts, and the clients' (the others).
struct Cpus {
  std::vector<int> server, client;
};
const Cpus& cpus() {
  static const Cpus split = [] {
    const std::vector<int> all = bench::allowed_cpus();
    const auto n = std::min<std::ptrdiff_t>(kServerCpus, static_cast<std::ptrdiff_t>(all.size()));
    Cpus c{{all.begin(), all.begin() + n}, {all.begin() + n, all.end()}};
    if (c.client.empty()) c.client = all;
    return c;
  }();
  return split;
}

// The server on its processors, this process on the others.
class Community {
  // First of all: the client runtime's threads start on the clients'
  // processors.
  struct Pin {
    Pin() { bench::run_on(cpus().client); }
  } pin_;

 public:
  Community() {
    auto started = bench::start_server(dir_.path(), cpus().server);
    server_ = std::move(started.process);
    address_ = started.address;
    db_ = std::make_unique<db::Db>(std::move(*db::open(dir_ / "qev-data" / "qev.db")));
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

  // `n` stored members with keys of their own, written in one go before
  // anyone logs in.
  std::vector<std::unique_ptr<test::QevClient>> members(int n, records::MemberRole role = records::MemberRole::member) {
    std::vector<std::unique_ptr<test::QevClient>> out;
    for (int i = 0; i < n; ++i) {
      crypto::Block32 seed{};
      const auto id = next_++;
      std::memcpy(seed.data(), &id, sizeof id);
      out.push_back(std::make_unique<test::QevClient>(seed));
      if (!db::upsert_member(*db_, out.back()->id(), "m", role, false, 0)) throw std::runtime_error("member not stored");
    }
    return out;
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
  double server_cpu() const { return bench::process_cpu_seconds(server_->pid()); }

  test::Runtime rt{kClientThreads};

 private:
  test::TempDir dir_{"qev-bench"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  std::unique_ptr<db::Db> db_;
  std::vector<quic::Endpoint> endpoints_;
  std::uint64_t next_ = 1;
};

// Times a window of logins: members [from, from + kWindow) of `all`.
struct Window {
  double seconds = 0;
  double server_cpu = 0;
};

void BM_LoginsBesideBareHandshakes(benchmark::State& state) {
  for (auto _ : state) {
    Community community;
    auto all = community.members(kMembers + kWindow);
    Window early, late, bare;
    // A login and its figures, if it is in a window.
    const auto log_in = [&](int i, Window* w) {
      const double cpu0 = w ? community.server_cpu() : 0;
      const auto t0 = Clock::now();
      if (!community.log_in(*all[static_cast<std::size_t>(i)], i / kPerAddress)) return false;
      if (w) {
        w->seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        w->server_cpu += community.server_cpu() - cpu0;
      }
      return true;
    };
    // The windows: logins 100 to 199 (100 to 200 online) and 1,000 to
    // 1,099 (1,000 to 1,100 online).
    for (int i = 0; i < kMembers; ++i) {
      if (!log_in(i, (i >= kWindow && i < 2 * kWindow) ? &early : nullptr)) return state.SkipWithError("login failed");
    }
    // The late window, each login beside a bare handshake to the same
    // server (which holds as many members online), one after the other.
    for (int i = 0; i < kWindow; ++i) {
      if (!log_in(kMembers + i, &late)) return state.SkipWithError("login failed");
      const double cpu0 = community.server_cpu();
      const auto t0 = Clock::now();
      if (!community.bare_handshake((kMembers + kWindow + i) / kPerAddress)) {
        return state.SkipWithError("handshake failed");
      }
      bare.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      bare.server_cpu += community.server_cpu() - cpu0;
    }
    const double logins_100 = kWindow / early.seconds;
    const double logins_1000 = kWindow / late.seconds;
    const double handshakes = kWindow / bare.seconds;
    const double cpu_100_ms = early.server_cpu / kWindow * 1e3;
    const double cpu_1000_ms = late.server_cpu / kWindow * 1e3;
    const double growth_us = (cpu_1000_ms - cpu_100_ms) * 1e3 / (kMembers - kWindow);
    state.counters["logins_per_s_100"] = logins_100;
    state.counters["logins_per_s_1000"] = logins_1000;
    state.counters["handshakes_per_s"] = handshakes;
    state.counters["x_handshakes"] = logins_1000 / handshakes;
    state.counters["login_cpu_ms_100"] = cpu_100_ms;
    state.counters["login_cpu_ms_1000"] = cpu_1000_ms;
    state.counters["handshake_cpu_ms"] = bare.server_cpu / kWindow * 1e3;
    state.counters["growth_us_per_online"] = growth_us;
    std::printf(
        "logins/s %.0f at 100 online, %.0f at 1000; bare handshakes/s %.0f; ratio %.2f; server CPU per login %.2f ms at "
        "100, %.2f ms at 1000 (%.1f us more per member online), per handshake %.2f ms\n",
        logins_100, logins_1000, handshakes, logins_1000 / handshakes, cpu_100_ms, cpu_1000_ms, growth_us,
        bare.server_cpu / kWindow * 1e3);
  }
}
BENCHMARK(BM_LoginsBesideBareHandshakes)->Iterations(1)->Unit(benchmark::kSecond);

// One round of an anchor: `d` relayed to `members` listeners, timed until
// every listener has it (the listeners' count reaching `expected`) and
// `settle` later, for acknowledgements still to come. The relay's CPU in
// that time.
template <class Anchor>
double anchor_round(Anchor& relay, const Bytes& d, std::size_t expected, Clock::duration settle) {
  const double cpu0 = relay.relay_cpu();
  relay.send(d);
  const auto until = Clock::now() + 5s;
  while (relay.delays().count() < expected && Clock::now() < until) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(settle);
  return relay.relay_cpu() - cpu0;
}

void BM_FanOut(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  constexpr int kRounds = 10;
  for (auto _ : state) {
    bench::Delays delays(0);
    double server_cpu = 0, quic_cpu = 0, udp_cpu = 0;
    std::size_t frame_size = 0;
    std::string frame_body;
    int rounds = 0;
    Community community;
    auto owner = community.members(1, records::MemberRole::owner);
    auto readers = community.members(members);
    if (!community.log_in(*owner.front(), 0)) return state.SkipWithError("owner login failed");
    for (int i = 0; i < members; ++i) {
      if (!community.log_in(*readers[static_cast<std::size_t>(i)], (i + 1) / kPerAddress)) {
        return state.SkipWithError("login failed");
      }
    }
    test::QevClient& sender = *owner.front();
    if (!run(community.rt, sender.send(1, R"({"op":"create_channel","name":"all","kind":"text"})"))) {
      return state.SkipWithError("no channel");
    }
    const auto upserted = run(community.rt, sender.next_of("channel_upserted"));
    const auto channel = upserted ? test::number_at(upserted->body, {"ev", "channel", "id"}) : std::nullopt;
    if (!channel) return state.SkipWithError("no channel id");

    // One message to every reader: the delay until each has it, or none
    // when the send failed.
    std::uint64_t id = 10;
    const auto deliver = [&]() -> std::optional<std::vector<Clock::duration>> {
      const std::string send = R"({"op":"send_message","channel_id":)" + std::to_string(*channel) +
                               R"(,"content":"","nonce":"n","sealed":{"key":{"owner":")" + sender.id() +
                               R"(","id":")" + b64(12) + R"("},"nonce":")" + b64(12) + R"(","ct":")" + b64(64) +
                               R"(","sig":")" + b64(64) + R"("}})";
      std::vector<std::future<std::pair<Clock::time_point, std::string>>> arrivals;
      for (auto& r : readers) {
        arrivals.push_back(asio::co_spawn(
            community.rt.context(),
            [](test::QevClient& c) -> asio::awaitable<std::pair<Clock::time_point, std::string>> {
              auto reading = c.next_of("message_created");
              auto got = co_await std::move(reading);
              co_return std::pair{Clock::now(), got ? std::move(got->body) : std::string()};
            }(*r),
            asio::use_future));
      }
      const auto sent_at = Clock::now();
      if (!run(community.rt, sender.send(id++, send))) return std::nullopt;
      std::vector<Clock::duration> out;
      for (auto& a : arrivals) {
        auto [at, body] = a.get();
        if (body.size() > frame_size) {
          frame_size = body.size();
          frame_body = std::move(body);
        }
        out.push_back(at - sent_at);
      }
      return out;
    };
    // Each reader has yet to read what came while the others logged in (the
    // presence of every later member): a first message, not timed, reads it
    // all, so the delays below are those of a community already online.
    if (!deliver()) return state.SkipWithError("send failed");

    // The anchors, beside the server and as many listeners: the bare QUIC
    // relay on the server's processors, whose CPU includes the
    // acknowledgements it reads, sent the frame the readers got (its length
    // and body) to relay to listeners that parse it as the readers do; the
    // bare UDP relay, sent a datagram of that size.
    Bytes frame(framing::kHeaderLen + frame_body.size());
    const auto length = static_cast<std::uint32_t>(frame_body.size());
    for (std::size_t i = 0; i < framing::kHeaderLen; ++i) frame[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    std::memcpy(frame.data() + framing::kHeaderLen, frame_body.data(), frame_body.size());
    Bytes d(std::max<std::size_t>(frame.size(), media::kAudioHeaderSize + 8), 0x55);
    d[0] = media::kAudioMagic;
    d[1] = media::kMic;
    bench::BareQuicRelay quic(members, bench::BareQuicRelay::Carry::frames, frame.size(), 0, cpus().server,
                              kClientThreads);
    bench::BareRelay udp(members, media::kAudioHeaderSize);
    const auto quic_in0 = quic.packets_in(), quic_out0 = quic.packets_out();
    std::fprintf(stderr, "fan-out to %d: everyone online, timing the deliveries\n", members);

    // The server's rounds and the anchors' alternate, the order turning
    // each time, so that a change in the machine's load weighs on all.
    const auto server_round = [&] {
      // One message a second, as a chat goes: each finds the server idle.
      std::this_thread::sleep_for(1s);
      const double cpu0 = community.server_cpu();
      const auto got = deliver();
      if (!got) return false;
      // The acknowledgements of the last frames, which the server reads
      // too, come within the clients' acknowledgement delay.
      std::this_thread::sleep_for(50ms);
      server_cpu += community.server_cpu() - cpu0;
      for (const auto& t : *got) delays.add_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count());
      return true;
    };
    const auto anchor_rounds = [&](int round) {
      const auto expected = static_cast<std::size_t>(members) * static_cast<std::size_t>(round + 1);
      std::this_thread::sleep_for(1s);
      quic_cpu += anchor_round(quic, frame, expected, 50ms);
      std::this_thread::sleep_for(200ms);
      const std::int64_t t = bench::now_ns();
      std::memcpy(d.data() + media::kAudioHeaderSize, &t, sizeof t);
      udp_cpu += anchor_round(udp, d, expected, 0ms);
    };
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 0) {
        if (!server_round()) return state.SkipWithError("send failed");
        anchor_rounds(round);
      } else {
        anchor_rounds(round);
        if (!server_round()) return state.SkipWithError("send failed");
      }
      ++rounds;
    }

    const double delivered = static_cast<double>(members) * rounds;
    const auto per_frame = [](double cpu, std::size_t n) { return n ? cpu / static_cast<double>(n) * 1e6 : 0; };
    const double cpu_us = server_cpu / delivered * 1e6;
    const double quic_us = per_frame(quic_cpu, quic.delays().count());
    const double udp_us = per_frame(udp_cpu, udp.delays().count());
    const double quic_frames = static_cast<double>(std::max<std::size_t>(quic.delays().count(), 1));
    const double quic_in = static_cast<double>(quic.packets_in() - quic_in0) / quic_frames;
    const double quic_out = static_cast<double>(quic.packets_out() - quic_out0) / quic_frames;
    const double quic_p99 = quic.delays().p99_ms(), udp_p99 = udp.delays().p99_ms();
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    state.counters["p50_ms"] = delays.quantile_ms(0.5);
    state.counters["p99_ms"] = delays.p99_ms();
    state.counters["cpu_us_per_frame"] = cpu_us;
    state.counters["quic_cpu_us"] = quic_us;
    state.counters["quic_p50_ms"] = quic.delays().quantile_ms(0.5);
    state.counters["quic_p99_ms"] = quic_p99;
    state.counters["quic_packets_in"] = quic_in;
    state.counters["quic_packets_out"] = quic_out;
    state.counters["anchor_cpu_us"] = udp_us;
    state.counters["anchor_p99_ms"] = udp_p99;
    state.counters["ratio"] = ratio(cpu_us, udp_us);
    state.counters["x_quic"] = ratio(cpu_us, quic_us);
    state.counters["p99_x_quic"] = ratio(delays.p99_ms(), quic_p99);
    state.counters["quic_x_udp"] = ratio(quic_us, udp_us);
    std::printf(
        "fan-out to %d (%zu-byte frames, rounds alternating): server p50 %.2f ms, p99 %.2f ms, CPU %.2f us per frame | "
        "bare QUIC relay (listeners parsing) p50 %.2f ms, p99 %.2f ms, CPU %.2f us per frame (%.2f packets out, %.2f "
        "in) | bare UDP relay p99 %.2f ms, CPU %.2f us per datagram | CPU server / QUIC relay %.2f, server / UDP "
        "relay %.2f, QUIC relay / UDP relay %.2f; p99 server / QUIC relay %.2f\n",
        members, frame.size(), delays.quantile_ms(0.5), delays.p99_ms(), cpu_us, quic.delays().quantile_ms(0.5),
        quic_p99, quic_us, quic_out, quic_in, udp_p99, udp_us, ratio(cpu_us, quic_us), ratio(cpu_us, udp_us),
        ratio(quic_us, udp_us), ratio(delays.p99_ms(), quic_p99));
  }
}
BENCHMARK(BM_FanOut)->Arg(50)->Arg(kMembers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
