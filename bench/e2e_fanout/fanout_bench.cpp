// The real qev-server on loopback, pinned to two processors (the clients run
// on the others), with many members logged in over QUIC:
// - logins: members log in one after another and stay, each as soon as
//   the last is done, or 100 ms apart. The time and the server's CPU per
//   login are taken at about 100 and at about 1,000 members online, and
//   from 1,000 on each login alternates with a bare QUIC handshake to the
//   same server, the anchor: logins per second over handshakes per second,
//   a handshake's CPU over a login's, and how much a login's CPU grows per
//   member online;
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
// limited number of connections from one address (community.hpp).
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
#include "../short_run.hpp"
#include "community.hpp"
#include "proto/encoding.hpp"
#include "proto/framing.hpp"

namespace {

using namespace qev;
using namespace qev::bench;

// A short run (short_run.hpp): tens of members, two rounds of fan-out.
const int kMembers = bench::shortened(1000, 40);
const int kWindow = bench::shortened(100, 10);  // logins timed at each point

std::string b64(std::size_t n) { return encoding::base64url_encode(std::vector<std::uint8_t>(n, 5)); }

// Times a window of logins: members [from, from + kWindow) of `all`.
struct Window {
  double seconds = 0;
  double server_cpu = 0;
};

// Logins one after the other, `state.range(0)` ms apart (0: each as soon
// as the last is done). Apart, each login and each bare handshake has a
// slot of that length to itself, and the server's CPU is taken over the
// whole slot: a login's presence news, however late it leaves, and the
// acknowledgements of it are its own, not the next one's.
void BM_LoginsBesideBareHandshakes(benchmark::State& state) {
  const auto gap = std::chrono::milliseconds(state.range(0));
  for (auto _ : state) {
    Community community;
    auto all = community.members(kMembers + kWindow);
    Window early, late, bare;
    // One step in its slot, and its figures if it is in a window.
    const auto timed = [&](Window* w, auto&& step) {
      const double cpu0 = w ? community.server_cpu() : 0;
      const auto t0 = Clock::now();
      if (!step()) return false;
      const auto took = Clock::now() - t0;
      if (gap.count() > 0) std::this_thread::sleep_until(t0 + gap);
      if (w) {
        w->seconds += std::chrono::duration<double>(took).count();
        w->server_cpu += community.server_cpu() - cpu0;
      }
      return true;
    };
    const auto log_in = [&](int i, Window* w) {
      return timed(w, [&] { return community.log_in(*all[static_cast<std::size_t>(i)], i / kPerAddress); });
    };
    // The windows: logins 100 to 199 (100 to 200 online) and 1,000 to
    // 1,099 (1,000 to 1,100 online). Apart, only the windows are paced.
    for (int i = 0; i < kMembers; ++i) {
      const bool in_early = i >= kWindow && i < 2 * kWindow;
      const bool ok = in_early ? log_in(i, &early)
                               : community.log_in(*all[static_cast<std::size_t>(i)], i / kPerAddress);
      if (!ok) return state.SkipWithError("login failed");
    }
    // Let the presence of the last logins go out before the late window.
    std::this_thread::sleep_for(gap + 200ms);
    // The late window, each login beside a bare handshake to the same
    // server (which holds as many members online), one after the other.
    for (int i = 0; i < kWindow; ++i) {
      if (!log_in(kMembers + i, &late)) return state.SkipWithError("login failed");
      if (!timed(&bare, [&] { return community.bare_handshake((kMembers + kWindow + i) / kPerAddress); })) {
        return state.SkipWithError("handshake failed");
      }
    }
    const double logins_100 = kWindow / early.seconds;
    const double logins_1000 = kWindow / late.seconds;
    const double handshakes = kWindow / bare.seconds;
    const double cpu_100_ms = early.server_cpu / kWindow * 1e3;
    const double cpu_1000_ms = late.server_cpu / kWindow * 1e3;
    const double handshake_cpu_ms = bare.server_cpu / kWindow * 1e3;
    const double growth_us = (cpu_1000_ms - cpu_100_ms) * 1e3 / (kMembers - kWindow);
    state.counters["gap_ms"] = static_cast<double>(gap.count());
    state.counters["logins_per_s_100"] = logins_100;
    state.counters["logins_per_s_1000"] = logins_1000;
    state.counters["handshakes_per_s"] = handshakes;
    state.counters["x_handshakes"] = logins_1000 / handshakes;
    state.counters["login_cpu_ms_100"] = cpu_100_ms;
    state.counters["login_cpu_ms_1000"] = cpu_1000_ms;
    state.counters["handshake_cpu_ms"] = handshake_cpu_ms;
    state.counters["cpu_x_handshakes"] = handshake_cpu_ms / cpu_1000_ms;
    state.counters["growth_us_per_online"] = growth_us;
    std::printf(
        "logins %lld ms apart: logins/s %.0f at 100 online, %.0f at 1000; bare handshakes/s %.0f; ratio %.3f | server "
        "CPU per login %.2f ms at 100, %.2f ms at 1000 (%.1f us more per member online), per handshake %.2f ms; "
        "ratio %.3f\n",
        static_cast<long long>(gap.count()), logins_100, logins_1000, handshakes, logins_1000 / handshakes, cpu_100_ms,
        cpu_1000_ms, growth_us, handshake_cpu_ms, handshake_cpu_ms / cpu_1000_ms);
  }
}
BENCHMARK(BM_LoginsBesideBareHandshakes)->Arg(0)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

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
  const int kRounds = bench::shortened(10, 2);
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
