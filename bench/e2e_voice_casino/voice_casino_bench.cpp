// A voice call beside the casino: the real qev-server on loopback, pinned to
// two processors as bench/e2e_casino pins it (the clients on the others), a
// voice channel of 48 members of whom 8 speak (a datagram of 100-160 bytes
// every 20 ms from each, as a call's Opus frames; every member reads), and
// players playing single-player dice rounds. In one run, each figure with
// nothing else on the machine ("quiet") and beside a busy loop on every
// processor ("busy"):
// - the rounds' capacity: the offered rate raised step by step (up to 9,500
//   rounds a second), each step once without the call and once with it, the
//   order turning each step, until neither has held at two steps in a row
//   (a busy machine's clients may fall short of a step long before the
//   server does, and one stalled step is not the end); the highest step
//   held (answering at least 0.98 of what it offered, with a p99 from when
//   each round was due within a tenth of a second: bench/pacing.hpp),
//   without and with the call, and their ratio;
// - a round's p50 and p99 from when it was due at a fixed 1,000 rounds a
//   second, in slices that alternate between the call silent and speaking,
//   and their ratios;
// - the call's delivery p99 (a speaker's send to a member's read), in slices
//   that alternate between the casino idle and at its full load (9,500
//   rounds a second offered), and their ratio.
// Each beside its anchor, the same work done by bare libraries on the
// server's processors in the same run: a bare QUIC server answering requests
// of a round's size, each after a bare SQLite update of the player's record
// (bench/quic_anchor.hpp), beside a bare QUIC relay carrying the call (one
// speaker sending the 8 speakers' datagrams to 47 listeners: the same
// datagrams a second in and out). Each ratio of ours is printed beside the
// anchor's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "../casino_players.hpp"
#include "../quic_anchor.hpp"
#include "../short_run.hpp"
#include "proto/crypto.hpp"
#include "proto/media.hpp"

namespace {

using namespace qev;
using namespace qev::bench::e2e;

// A short run (short_run.hpp): a few members and players, two low steps,
// slices of a second.
const int kMembers = bench::shortened(48, 4);   // in the call
const int kSpeakers = bench::shortened(8, 2);   // of them
constexpr auto kFrameEvery = 20ms;  // each speaker's
constexpr std::size_t kSmallest = 100, kLargest = 160;  // a datagram's bytes
constexpr std::size_t kStampAt = media::kAudioHeaderSize;  // where the send time rides
// Playing before the anchor is made, so that it knows a round's sizes.
const int kFirstPlayers = bench::shortened(100, 5);
// The offered rates, each step kSpan once the players have had kSettle to
// reach it, then kDrain for the last answers.
constexpr double kAllOffered[] = {1000, 2500, 4000, 5500, 7000, 8500, 9500};
constexpr double kShortOffered[] = {100, 200};
const auto kOffered = bench::shortened<std::span<const double>>(kAllOffered, kShortOffered);
constexpr auto kSettle = 500ms;
const auto kSpan = bench::shortened(1500ms, 500ms);
constexpr auto kDrain = 300ms;
const double kFixedRate = bench::shortened(1000.0, 100.0);
const double kFullRate = kMaxPlayers * kRoundsPerSecond;
const auto kSlice = bench::shortened(2s, 1s);  // a slice at the fixed rate or of the call
// Slices of each kind, alternating; each figure is the median of its
// kind's slices, so that one slice a disturbance hit does not set it.
constexpr int kPairs = 5;  // QEV_BENCH_PAIRS sets another number (bench::slice_pairs)
constexpr Beside kLoads[] = {Beside::nothing, Beside::hogs};
constexpr const char* kLoadName[] = {"quiet", "busy"};
constexpr std::size_t kLoadCount = std::size(kLoads);

// The `n`-th datagram a speaker sends: a microphone frame of kSmallest to
// kLargest bytes, stamped with the time now.
Bytes voice_frame(std::uint64_t n) {
  Bytes d(kSmallest + (n * 37) % (kLargest - kSmallest + 1), 0x55);
  d[0] = media::kAudioMagic;
  d[1] = media::kMic;
  const std::int64_t t = bench::now_ns();
  std::memcpy(d.data() + kStampAt, &t, sizeof t);
  return d;
}

// The speakers' clock: a thread on the members' processors that, while
// speaking, sends one datagram from each of kSpeakers every kFrameEvery,
// the speakers spread evenly over it. A late wake is not caught up on with a
// burst: a call's frames come at their pace or not at all.
class Speech {
 public:
  using Send = std::function<void(int speaker, const Bytes&)>;
  explicit Speech(Send send) : send_(std::move(send)), thread_([this] { run(); }) {}
  ~Speech() {
    mode_ = kEnd;
    mode_.notify_all();
    thread_.join();
  }
  Speech(const Speech&) = delete;
  Speech& operator=(const Speech&) = delete;

  void set(bool speaking) {
    mode_ = speaking ? kSpeaking : kSilent;
    mode_.notify_all();
  }

 private:
  static constexpr int kEnd = -1, kSilent = 0, kSpeaking = 1;

  void run() {
    bench::run_on(cpus().members);
    const auto kEvery = std::chrono::duration_cast<Clock::duration>(kFrameEvery) / kSpeakers;
    std::uint64_t n = 0;
    auto next = Clock::now();
    for (int mode = mode_.load(); mode != kEnd; mode = mode_.load()) {
      if (mode == kSilent) {
        mode_.wait(mode);
        next = Clock::now();
        continue;
      }
      std::this_thread::sleep_until(next);
      send_(static_cast<int>(n % kSpeakers), voice_frame(n));
      ++n;
      next = std::max(next + kEvery, Clock::now() - kEvery);
    }
  }

  Send send_;
  std::atomic<int> mode_{kSilent};
  std::thread thread_;
};

// The call through our server: kMembers members on the members' side in a
// voice channel the owner makes, each reading every datagram (its delay
// kept) and every frame (read and dropped, so that nothing waits on it).
class Call {
 public:
  Call(Community& community, test::QevClient& owner) : rt_(community.rt) {
    if (!run(rt_, owner.send(1, R"({"op":"create_channel","name":"call","kind":"voice"})"))) {
      throw std::runtime_error("no voice channel");
    }
    const auto upserted = run(rt_, owner.next_of("channel_upserted"));
    const auto channel = upserted ? test::number_at(upserted->body, {"ev", "channel", "id"}) : std::nullopt;
    if (!channel) throw std::runtime_error("no voice channel id");
    for (int i = 0; i < kMembers; ++i) {
      auto m = community.logged_in(Community::Side::members);
      if (!m) throw std::runtime_error("member login failed");
      crypto::PublicKey session_key{};
      session_key.fill(9);
      const auto sig =
          crypto::SigningKey(community.seed_of(*m)).sign(crypto::session_key_message(*channel, session_key));
      const std::string join = R"({"op":"voice_join","channel_id":)" + std::to_string(*channel) + R"(,"e2ee_pub":")" +
                               encoding::base64url_encode(session_key) + R"(","e2ee_sig":")" +
                               encoding::base64url_encode(sig) + R"(","self_mute":false,"self_deaf":false})";
      const auto ready = run(rt_, m->ask(2, join));
      if (!ready || ready->body.find("voice_ready") == std::string::npos) {
        throw std::runtime_error("voice join refused: " + (ready ? ready->body : std::string()));
      }
      members_.push_back(std::move(m));
    }
    for (auto& m : members_) {
      reading_.push_back(asio::co_spawn(
          rt_.context(),
          [](test::QevClient& c) -> asio::awaitable<void> {
            while (co_await c.read()) {
            }
          }(*m),
          asio::use_future));
      reading_.push_back(asio::co_spawn(
          rt_.context(),
          [](quic::Connection c, bench::Delays& delays) -> asio::awaitable<void> {
            for (;;) {
              auto reading = c.read_datagram();
              auto d = co_await std::move(reading);
              if (!d) co_return;
              delays.add(*d);
            }
          }(m->connection(), delays_),
          asio::use_future));
    }
  }
  ~Call() {
    for (auto& m : members_) m->connection().close(0, "bench over");
    for (auto& r : reading_) r.wait_for(10s);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  void send(int speaker, const Bytes& d) {
    members_[static_cast<std::size_t>(speaker)]->connection().send_datagram(ByteView(d));
  }
  bench::Delays& delays() { return delays_; }

 private:
  test::Runtime& rt_;
  std::vector<std::unique_ptr<test::QevClient>> members_;
  std::vector<std::future<void>> reading_;
  bench::Delays delays_{kStampAt};
};

// One side of the comparison, ours or the anchor's: the call set speaking
// or silent, a step of offered rounds, and the call's delays.
struct Side {
  Speech& speech;
  std::function<Step(double rate, Clock::duration span)> offer;
  bench::Delays& delays;
};

// The rounds a second of the highest step held of `steps` (0 when none).
double held(const std::vector<Step>& steps) {
  const Step* s = bench::capacity(steps);
  return s ? s->answered : 0;
}

// A step's figures: answered, p99 from due (and from the send), held or not.
std::string step_text(const Step& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.0f/s %7.2f ms (%6.2f)%s", s.answered, s.p99_ms, s.send_p99_ms,
                s.held ? "" : " x");
  return text;
}

// The capacity steps: each rate without the call and with it, the order
// turning each step, until neither has held at two steps in a row.
struct Capacity {
  std::vector<Step> without, with;
};
Capacity capacity_steps(Side& side, const char* who, const char* load) {
  Capacity out;
  int unheld_steps = 0;
  for (std::size_t i = 0; i < kOffered.size(); ++i) {
    for (int half = 0; half < 2; ++half) {
      const bool speaking = (half == 0) == (i % 2 == 1);
      side.speech.set(speaking);
      std::this_thread::sleep_for(200ms);
      (speaking ? out.with : out.without).push_back(side.offer(kOffered[i], kSpan));
    }
    std::fprintf(stderr, "%s, %s: offered %.0f rounds/s: %s without the call, %s with it\n", load, who, kOffered[i],
                 step_text(out.without.back()).c_str(), step_text(out.with.back()).c_str());
    unheld_steps = !out.without.back().held && !out.with.back().held ? unheld_steps + 1 : 0;
    if (unheld_steps == 2) break;
  }
  side.speech.set(false);
  return out;
}

// The median of a kind's slices.
double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A round's p50 and p99 at kFixedRate, the median over `pairs` slices of
// each kind, the call silent and speaking alternating.
struct Fixed {
  double p50[2] = {0, 0}, p99[2] = {0, 0};  // [silent, speaking]
};
Fixed fixed_rate(Side& side, const char* who, const char* load, int pairs) {
  Fixed out;
  std::vector<double> p50[2], p99[2];
  for (int pair = 0; pair < pairs; ++pair) {
    for (int half = 0; half < 2; ++half) {
      const int speaking = (half == 0) == (pair % 2 == 1) ? 1 : 0;
      side.speech.set(speaking != 0);
      std::this_thread::sleep_for(200ms);
      const Step s = side.offer(kFixedRate, kSlice);
      std::fprintf(stderr,
                   "%s, %s: a round at %.0f/s, the call %s: answered %.0f/s, from due p50 %.2f ms, p99 %.2f ms; from "
                   "the send p50 %.2f ms, p99 %.2f ms\n",
                   load, who, kFixedRate, speaking ? "speaking" : "silent", s.answered, s.p50_ms, s.p99_ms,
                   s.send_p50_ms, s.send_p99_ms);
      p50[speaking].push_back(s.p50_ms);
      p99[speaking].push_back(s.p99_ms);
    }
  }
  side.speech.set(false);
  for (int k = 0; k < 2; ++k) {
    out.p50[k] = median_of(p50[k]);
    out.p99[k] = median_of(p99[k]);
  }
  return out;
}

// The call's delivery p99 (the median over `pairs` slices of each kind) with
// the casino idle and at kFullRate, alternating; and the share of the
// datagrams sent that reached every listener.
struct Voice {
  double p99[2] = {0, 0};        // [casino idle, at full load]
  double delivered[2] = {0, 0};  // shares, the same way
};
Voice voice_delays(Side& side, const char* who, const char* load, int pairs) {
  Voice out;
  std::vector<double> p99s[2];
  side.speech.set(true);
  std::this_thread::sleep_for(300ms);
  const double per_slice = std::chrono::duration<double>(kSlice).count() * (kSpeakers * (1000ms / kFrameEvery)) *
                           (kMembers - 1);
  for (int pair = 0; pair < pairs; ++pair) {
    for (int half = 0; half < 2; ++half) {
      const int full = (half == 0) == (pair % 2 == 1) ? 1 : 0;
      // The casino's load runs beside the slice, from kSettle before it to
      // a little after.
      std::future<Step> casino;
      if (full) casino = std::async(std::launch::async, [&side] { return side.offer(kFullRate, kSlice + 200ms); });
      std::this_thread::sleep_for(kSettle);
      const std::size_t before = side.delays.count();
      std::this_thread::sleep_for(kSlice);
      const std::size_t got = side.delays.count() - before;
      const double p99 = side.delays.p99_since_ms(before);
      std::fprintf(stderr, "%s, %s: the call with the casino %s: p99 %.2f ms, delivered %.3f\n", load, who,
                   full ? "at full load" : "idle", p99, static_cast<double>(got) / per_slice);
      p99s[full].push_back(p99);
      out.delivered[full] += static_cast<double>(got) / per_slice / pairs;
      if (casino.valid()) casino.wait();
    }
  }
  side.speech.set(false);
  for (int k = 0; k < 2; ++k) out.p99[k] = median_of(p99s[k]);
  return out;
}

struct Figures {
  Capacity capacity;
  Fixed fixed;
  Voice voice;
};
Figures measure(Side& side, const char* who, const char* load, int pairs) {
  Figures f;
  f.capacity = capacity_steps(side, who, load);
  f.fixed = fixed_rate(side, who, load, pairs);
  f.voice = voice_delays(side, who, load, pairs);
  return f;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

void BM_VoiceBesideCasino(benchmark::State& state) {
  const int pairs = bench::slice_pairs(kPairs);
  for (auto _ : state) {
    Community community;
    auto owner = community.logged_in(Community::Side::members, records::MemberRole::owner);
    if (!owner) return state.SkipWithError("owner login failed");
    std::unique_ptr<Call> call;
    try {
      call = std::make_unique<Call>(community, *owner);
    } catch (const std::exception& e) {
      return state.SkipWithError(e.what());
    }

    // The players, every one with the casino open and waiting for its turn.
    Pace pace;
    Rounds rounds;
    std::vector<std::unique_ptr<test::QevClient>> players;
    std::vector<std::future<void>> playing;
    struct Stopped {  // before the players go, their playing ends
      Pace& pace;
      std::vector<std::future<void>>& playing;
      ~Stopped() {
        pace.stop = true;
        for (auto& p : playing) p.wait();
      }
    } stopped{pace, playing};
    const auto add_players = [&](int upto) {
      while (static_cast<int>(players.size()) < upto) {
        players.push_back(community.logged_in(Community::Side::players));
        if (!players.back()) return false;
        const int n = static_cast<int>(players.size()) - 1;
        playing.push_back(asio::co_spawn(community.players_rt.context(),
                                         play(*players.back(), n, pace, rounds, 100), asio::use_future));
      }
      return true;
    };
    if (!add_players(kFirstPlayers)) return state.SkipWithError("player login failed");
    // A few rounds, for their sizes (the anchor's requests and answers).
    (void)offer(pace, rounds, kFixedRate, 1s, kSettle, kDrain);
    if (!add_players(kMaxPlayers)) return state.SkipWithError("player login failed");
    const auto [request_bytes, answer_bytes] = rounds.frame_sizes();
    Speech our_speech([&call](int speaker, const Bytes& d) { call->send(speaker, d); });
    Side ours{our_speech,
              [&](double rate, Clock::duration span) { return offer(pace, rounds, rate, span, kSettle, kDrain); },
              call->delays()};

    // The anchor: its server's and relay's threads on the server's
    // processors, the relay's clients on the members' processors and the
    // server's on the players' (where this thread is).
    BareRecords records(kMaxPlayers);
    bench::BareQuicServer anchor_server(kMaxPlayers, request_bytes, answer_bytes,
                                        [&records](int player) { records.update(player); }, cpus().server, 4);
    bench::run_on(cpus().members);
    bench::BareQuicRelay anchor_relay(kMembers - 1, bench::BareQuicRelay::Carry::datagrams, 0, kStampAt, cpus().server,
                                      2);
    bench::run_on(cpus().players);
    Speech anchor_speech([&anchor_relay](int, const Bytes& d) { anchor_relay.send(d); });
    Side anchor{anchor_speech,
                [&](double rate, Clock::duration span) {
                  return anchor_server.offer(rate, kRoundsPerSecond,
                                             std::chrono::duration_cast<std::chrono::milliseconds>(span), kRoundLimitMs,
                                             std::chrono::duration_cast<std::chrono::milliseconds>(kSettle));
                },
                anchor_relay.delays()};
    // The anchor's connections and database warmed as the server's were.
    (void)anchor.offer(kFixedRate, 1s);

    Hogs hogs;
    Figures our[kLoadCount], bare[kLoadCount];
    for (std::size_t k = 0; k < kLoadCount; ++k) {
      hogs.set(kLoads[k]);
      // The order of ours and the anchor's turning with each load.
      if (k % 2 == 0) {
        our[k] = measure(ours, "ours", kLoadName[k], pairs);
        bare[k] = measure(anchor, "anchor", kLoadName[k], pairs);
      } else {
        bare[k] = measure(anchor, "anchor", kLoadName[k], pairs);
        our[k] = measure(ours, "ours", kLoadName[k], pairs);
      }
    }
    hogs.set(Beside::nothing);

    // The figures of each load in detail, then each ratio of all loads on
    // one line.
    for (std::size_t k = 0; k < kLoadCount; ++k) {
      const char* load = kLoadName[k];
      std::printf("%s: rounds offered, answered/s and p99 from due (from the send; x: not held) without the call | "
                  "with it; the anchor's the same:\n",
                  load);
      for (std::size_t i = 0; i < kOffered.size(); ++i) {
        const auto cell = [](const std::vector<Step>& s, std::size_t i) {
          if (i < s.size()) return step_text(s[i]);
          char text[40];
          std::snprintf(text, sizeof text, "%27s", "-");
          return std::string(text);
        };
        std::printf("  %5.0f/s: %s | %s; anchor %s | %s\n", kOffered[i], cell(our[k].capacity.without, i).c_str(),
                    cell(our[k].capacity.with, i).c_str(), cell(bare[k].capacity.without, i).c_str(),
                    cell(bare[k].capacity.with, i).c_str());
      }
      const Capacity& oc = our[k].capacity;
      const Capacity& bc = bare[k].capacity;
      std::printf("%s: rounds held (answered >= %.2f of offered, p99 from due <= %.0f ms): %.0f/s without the call, "
                  "%.0f/s with it (%.2fx); anchor %.0f/s, %.0f/s (%.2fx)\n",
                  load, bench::kHeldShare, kRoundLimitMs, held(oc.without), held(oc.with),
                  ratio(held(oc.with), held(oc.without)), held(bc.without), held(bc.with),
                  ratio(held(bc.with), held(bc.without)));
      const Fixed& of = our[k].fixed;
      const Fixed& bf = bare[k].fixed;
      std::printf("%s: a round at %.0f/s, from due: p50 %.2f ms without the call, %.2f ms with it (%.2fx), p99 "
                  "%.2f ms, %.2f ms (%.2fx); anchor p50 %.2f ms, %.2f ms (%.2fx), p99 %.2f ms, %.2f ms (%.2fx)\n",
                  load, kFixedRate, of.p50[0], of.p50[1], ratio(of.p50[1], of.p50[0]), of.p99[0], of.p99[1],
                  ratio(of.p99[1], of.p99[0]), bf.p50[0], bf.p50[1], ratio(bf.p50[1], bf.p50[0]), bf.p99[0], bf.p99[1],
                  ratio(bf.p99[1], bf.p99[0]));
      const Voice& ov = our[k].voice;
      const Voice& bv = bare[k].voice;
      std::printf("%s: the call's delivery p99: %.2f ms with the casino idle, %.2f ms at its full load (%.2fx), "
                  "delivered %.3f, %.3f; anchor %.2f ms, %.2f ms (%.2fx), delivered %.3f, %.3f\n",
                  load, ov.p99[0], ov.p99[1], ratio(ov.p99[1], ov.p99[0]), ov.delivered[0], ov.delivered[1], bv.p99[0],
                  bv.p99[1], ratio(bv.p99[1], bv.p99[0]), bv.delivered[0], bv.delivered[1]);
    }
    const auto line = [&](const char* what, auto figure) {
      std::string ours_text, anchor_text;
      for (std::size_t k = 0; k < kLoadCount; ++k) {
        char one[64];
        std::snprintf(one, sizeof one, " %.2f (%s)", figure(our[k]), kLoadName[k]);
        ours_text += one;
        std::snprintf(one, sizeof one, " %.2f (%s)", figure(bare[k]), kLoadName[k]);
        anchor_text += one;
      }
      std::printf("%s:%s; anchor%s\n", what, ours_text.c_str(), anchor_text.c_str());
    };
    line("rounds held voice/no-voice",
         [](const Figures& f) { return ratio(held(f.capacity.with), held(f.capacity.without)); });
    line("round p50 at 1000/s voice/no-voice", [](const Figures& f) { return ratio(f.fixed.p50[1], f.fixed.p50[0]); });
    line("round p99 at 1000/s voice/no-voice", [](const Figures& f) { return ratio(f.fixed.p99[1], f.fixed.p99[0]); });
    line("voice p99 full-casino/casino-off", [](const Figures& f) { return ratio(f.voice.p99[1], f.voice.p99[0]); });

    for (std::size_t k = 0; k < kLoadCount; ++k) {
      const std::string suffix = k == 0 ? "" : std::string("_") + kLoadName[k];
      state.counters["rounds_no_voice" + suffix] = held(our[k].capacity.without);
      state.counters["rounds_voice" + suffix] = held(our[k].capacity.with);
      state.counters["rounds_x" + suffix] = ratio(held(our[k].capacity.with), held(our[k].capacity.without));
      state.counters["anchor_rounds_x" + suffix] = ratio(held(bare[k].capacity.with), held(bare[k].capacity.without));
      state.counters["round_p99_x" + suffix] = ratio(our[k].fixed.p99[1], our[k].fixed.p99[0]);
      state.counters["voice_p99_ms" + suffix] = our[k].voice.p99[0];
      state.counters["voice_full_p99_ms" + suffix] = our[k].voice.p99[1];
    }
  }
}
BENCHMARK(BM_VoiceBesideCasino)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
