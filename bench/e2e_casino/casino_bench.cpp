// The real qev-server on loopback with its casino in use, over QUIC, the
// server pinned to two processors (the clients run on the others):
// - the p99 of one chat message fanned out to 100 members, in slices of a
//   few seconds that alternate between the casino without and with 100
//   members playing single-player rounds (dice) at their request limit
//   (19 a second each): first with the casino otherwise idle, then while
//   1,000 poker tables of bots tick (twelve tournaments of bots at heads-up
//   tables, set up by the community's owner). Each ratio compares slices of
//   the same stretch, so a change in the machine's load weighs on both;
//   but the tables, once started, cannot stop, so the full load over the
//   idle casino compares slices before and after the tables started. The
//   slices are timed beside three loads taken in turn: nothing else, a
//   busy loop on each of the server's processors (a busy machine as the
//   server meets it), and one on every processor (the clients starve as
//   well, so the difference between the two is the clients' share); each
//   full load is compared with the idle casino beside the same load, and
//   the p99 of the players' rounds from when each was due beside each load
//   shows what the casino was left, with the casino thread's processor time
//   per round; each slice's own p99 follows, so that a figure one disturbed
//   slice set shows as such;
// - the rounds' capacity: the rate of rounds offered by up to 500 players
//   raised step by step (before the tables start) until a step no longer
//   holds: answers at least 0.98 of what it offered, with a p99 from when
//   each round was due within a tenth of a second (bench/pacing.hpp); the
//   highest step held, and at each step what was answered, its p99 from
//   due and from the send, and the processor time per round of the
//   casino's thread and of the whole server, beside the anchor's at the
//   same steps: a bare QUIC server (bench/quic_anchor.hpp) on the server's
//   processors answering requests of a round's size with answers of a
//   round's size, each after a bare SQLite update of the player's record
//   on a worker thread (its time per round beside the casino thread's, at
//   our highest step held; the whole server's time takes in the pings of
//   the players idle at a step, which the anchor has none of), and the
//   server's split by kind of thread (its I/O threads, request pool, the
//   casino's thread and the others), so that every run shows where a
//   round's time goes.
// QEV_BENCH_PAIRS sets the chat slices' pairs (6); QEV_BENCH_SHORT makes
// it a short run (short_run.hpp).
// Clients come from several loopback addresses, as the server admits a
// limited number of connections from one address; the chat's members and
// the players on threads, processors and addresses apart, so that the
// players' traffic at the clients never delays a reader's clock.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "../casino_players.hpp"
#include "../quic_anchor.hpp"
#include "../short_run.hpp"
#include "poker/tourney/rules.hpp"
#include "proto/json/writer.hpp"

namespace {

using namespace qev;
using namespace qev::bench::e2e;

// A short run (short_run.hpp): a few members of each kind, slices and
// steps of a second, two low steps, two small tournaments.
const int kPlayers = bench::shortened(100, 5);  // who play beside the chat
const int kReaders = bench::shortened(100, 5);
constexpr Beside kBesides[] = {Beside::nothing, Beside::server_hogs, Beside::hogs};
constexpr std::size_t kBesideCount = std::size(kBesides);
// A p99 over messages that each reach every reader is set by the slowest
// few messages: enough of them (some 640 of each kind) that the figure
// rests on six or so, not on the second-slowest of some 200. What still
// moves between runs is the machine over minutes, which every slice of a
// kind shares.
const auto kSlice = bench::shortened(8s, 1s);  // a chat slice
constexpr int kPairs = 6;                // slices with the rounds and without, each (bench::slice_pairs)
// Members taking turns to send, so that a slice holds enough messages for
// its p99: one slow message is a reader's hundredth of them, not a whole
// slice's worth.
const int kSenders = bench::shortened(10, 2);
// Each sender every 750 ms, under the 1.5 a second a member may send.
const auto kChatEvery = bench::shortened(75ms, 375ms);
// The offered rates (rounds a second), each for kStep, until a step no
// longer holds, ours and the anchor's. kMostPlayers at their request limit
// offer the most.
constexpr double kAllOffered[] = {500, 1000, 1900, 3000, 4000, 5000, 6500, 8000, 9500, 11000, 13000, 16000, 20000};
constexpr int kAllPlayers = 1053;
static_assert(kAllPlayers * kRoundsPerSecond >= std::end(kAllOffered)[-1]);
constexpr double kShortOffered[] = {100, 200};
const auto kOffered = bench::shortened<std::span<const double>>(kAllOffered, kShortOffered);
const int kMostPlayers = bench::shortened(kAllPlayers, 11);
const auto kStep = bench::shortened(4s, 1s);
// 11 tournaments of 180 bots and one of 20, two to a table: 1,000 tables.
const int kFullTourneys = bench::shortened(11, 1);
const int kBotsPerFull = bench::shortened(180, 6);
const int kBotsInLast = bench::shortened(20, 4);

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A step's figures on one line: answered, p99 from due and from the send,
// held or not, and processor time per round (serving thread / server).
std::string step_text(const Step& s) {
  char text[160];
  std::snprintf(text, sizeof text, "%5.0f/s (%.2f) p99 %7.2f ms (%6.2f) %-8s %6.1f/%6.1f us", s.answered,
                s.offered > 0 ? s.answered / s.offered : 0.0, s.p99_ms, s.send_p99_ms, s.held ? "held" : "not held",
                s.thread_us, s.process_us);
  return text;
}

// The server's processor time per round by kind of thread, on one line;
// empty where it was not measured.
std::string kinds_text(const Step& s) {
  if (s.kinds_us.size() != kThreadKinds) return {};
  std::string text = "us per round by thread:";
  for (std::size_t k = 0; k < kThreadKinds; ++k) {
    char one[48];
    std::snprintf(one, sizeof one, " %s %.1f", kThreadKindLabels[k], s.kinds_us[k]);
    text += one;
  }
  return text;
}

// A tournament of `bots` bots two to a table, starting in a few seconds.
std::string bot_tourney(int bots, std::uint64_t now_ms) {
  poker::TourneyRules r = poker::tourney::friday_rules(now_ms + 4'000, 0);
  r.name = "Bots";
  r.seats = 2;
  json::Writer w;
  w.begin_object();
  w.key("op");
  w.string("tourney_create");
  w.key("rules");
  json::write(w, r);
  w.key("bots");
  w.begin_array();
  for (int i = 0; i < bots; ++i) w.string(i % 2 ? "rookie" : "regular");
  w.end_array();
  w.end_object();
  return poker_request(std::move(w).take());
}


struct Chat {
  std::vector<std::unique_ptr<test::QevClient>>* senders;
  std::uint64_t channel;
  std::vector<std::unique_ptr<test::QevClient>>* readers;
  std::uint64_t id = 1'000'000;
  std::size_t turn = 0;

  // One message to every reader: the delay until each has it.
  std::optional<std::vector<double>> deliver(test::Runtime& rt) {
    test::QevClient& sender = *(*senders)[turn++ % senders->size()];
    return message_delays(rt, sender, channel, id++, *readers);
  }

  // Messages every kChatEvery for `span`; every delay.
  std::optional<std::vector<double>> for_(test::Runtime& rt, std::chrono::seconds span) {
    std::vector<double> all;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      const auto next = Clock::now() + kChatEvery;
      auto d = deliver(rt);
      if (!d) return std::nullopt;
      all.insert(all.end(), d->begin(), d->end());
      std::this_thread::sleep_until(next);
    }
    return all;
  }
};

// Chat slices of kSlice, for each of kBesides `pairs` times a slice without
// the rounds and one with them (the order of the two turning each time, and
// of the kBesides each pair): the delays of each kind, and the times of the
// rounds answered in the slices with them (what the casino gets beside
// each load) and the processor time they took.
struct Slices {
  std::vector<double> without[kBesideCount], with[kBesideCount];
  std::vector<bench::Timed> rounds[kBesideCount];
  bench::Cpu cpu[kBesideCount];  // the casino thread's and the server's in the slices with the rounds, summed
  // Each slice's own p99, in the order taken: a pooled p99 rests on the
  // slowest few messages, which one disturbed slice can hold all of.
  std::vector<double> without_p99[kBesideCount], with_p99[kBesideCount];
};
std::optional<Slices> alternate(Chat& chat, test::Runtime& rt, Pace& pace, Rounds& played, Hogs& hogs, int players,
                                int pairs, const bench::CpuReader& cpu) {
  Slices out;
  const auto add = [](std::optional<double>& sum, const std::optional<double>& from, const std::optional<double>& to) {
    if (from && to) sum = sum.value_or(0) + (*to - *from);
  };
  for (int pair = 0; pair < pairs; ++pair) {
    for (std::size_t k = 0; k < kBesideCount; ++k) {
      const std::size_t b = (k + static_cast<std::size_t>(pair)) % kBesideCount;
      hogs.set(kBesides[b]);
      for (int half = 0; half < 2; ++half) {
        const bool rounds = (half == 0) == ((static_cast<std::size_t>(pair) + k) % 2 == 0);
        pace.rate = kRoundsPerSecond;
        pace.active = rounds ? players : 0;
        // A moment for the players to start or stop.
        std::this_thread::sleep_for(300ms);
        (void)played.take();
        const bench::Cpu cpu0 = cpu();
        auto d = chat.for_(rt, kSlice);
        if (!d) return hogs.set(Beside::nothing), std::nullopt;
        auto& into = rounds ? out.with[b] : out.without[b];
        into.insert(into.end(), d->begin(), d->end());
        (rounds ? out.with_p99[b] : out.without_p99[b]).push_back(at(*d, 0.99));
        if (rounds) {
          const auto r = played.take();
          const bench::Cpu cpu1 = cpu();
          add(out.cpu[b].thread, cpu0.thread, cpu1.thread);
          add(out.cpu[b].process, cpu0.process, cpu1.process);
          out.rounds[b].insert(out.rounds[b].end(), r.begin(), r.end());
        }
      }
    }
  }
  hogs.set(Beside::nothing);
  pace.active = 0;
  return out;
}


// Processor time per round (µs) of `cpu` over `rounds`; 0 where not measured.
double per_round_us(const std::optional<double>& seconds, std::size_t rounds) {
  return seconds && rounds > 0 ? *seconds * 1e6 / static_cast<double>(rounds) : 0;
}

// QEV_BENCH_HOLD, a positive rate of rounds a second, runs only that:
// the players at that rate for QEV_BENCH_HOLD_S seconds (60), the server's
// process id printed first, for a profiler to attach; then the step's
// figures. With QEV_BENCH_HOLD_ANCHOR set, the anchor's clients at that
// rate instead, the anchor's threads in this process (its id printed).
// None otherwise.
struct Hold {
  double rate = 0;
  std::chrono::seconds span{60};
  bool anchor = false;
};
std::optional<Hold> hold_asked() {
  const char* rate = std::getenv("QEV_BENCH_HOLD");
  if (!rate || std::atof(rate) <= 0) return std::nullopt;
  Hold h{std::atof(rate)};
  if (const char* s = std::getenv("QEV_BENCH_HOLD_S"); s && std::atoi(s) > 0) h.span = std::chrono::seconds(std::atoi(s));
  h.anchor = std::getenv("QEV_BENCH_HOLD_ANCHOR") != nullptr;
  return h;
}

// The hold: players logged in as the steps' are, at the rate asked.
void hold(Community& community, const Hold& h) {
  Pace pace;
  Rounds rounds;
  std::vector<std::unique_ptr<test::QevClient>> players;
  std::vector<std::future<void>> playing;
  const int n = std::min(kMostPlayers, static_cast<int>(std::ceil(h.rate / kRoundsPerSecond)));
  for (int i = 0; i < n; ++i) {
    players.push_back(community.logged_in(Community::Side::players));
    if (!players.back()) {
      std::fprintf(stderr, "player login failed\n");
      break;
    }
    playing.push_back(
        asio::co_spawn(community.players_rt.context(), play(*players.back(), i, pace, rounds, 100), asio::use_future));
  }
  if (h.anchor) {
    // The players' rounds set the anchor's sizes, then rest.
    (void)offer(pace, rounds, h.rate, 1s, 500ms, 500ms, {}, kMostPlayers);
    const auto [request_bytes, answer_bytes] = rounds.frame_sizes();
    BareRecords records(n);
    bench::BareQuicServer anchor(n, request_bytes, answer_bytes, [&records](int player) { records.update(player); },
                                 cpus().server, 4);
    std::fprintf(stderr, "holding %.0f rounds/s for %llds: the anchor's pid %lld\n", h.rate,
                 static_cast<long long>(h.span.count()), static_cast<long long>(::getpid()));
    const Step s = anchor.offer(h.rate, kRoundsPerSecond, std::chrono::duration_cast<std::chrono::milliseconds>(h.span),
                                kRoundLimitMs, 2s);
    std::printf("held %.0f rounds/s offered, the anchor: %s\n", h.rate, step_text(s).c_str());
  } else {
    std::fprintf(stderr, "holding %.0f rounds/s for %llds after 2s to reach it: server pid %lld\n", h.rate,
                 static_cast<long long>(h.span.count()), static_cast<long long>(community.server_pid()));
    const bench::CpuReader cpu = [&community] { return community.cpu(); };
    const Step s = offer(pace, rounds, h.rate, h.span, 2s, 500ms, cpu, kMostPlayers);
    std::printf("held %.0f rounds/s offered: %s\n  %s\n", h.rate, step_text(s).c_str(), kinds_text(s).c_str());
  }
  pace.stop = true;
  for (auto& p : playing) p.wait();
}

void BM_CasinoBesideChat(benchmark::State& state) {
  const int pairs = bench::slice_pairs(kPairs);
  for (auto _ : state) {
    Community community;
    if (const auto h = hold_asked()) {
      hold(community, *h);
      continue;
    }
    auto owner = community.logged_in(Community::Side::members, records::MemberRole::owner);
    if (!owner) return state.SkipWithError("owner login failed");
    std::vector<std::unique_ptr<test::QevClient>> readers, players;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(community.logged_in(Community::Side::members));
      if (!readers.back()) return state.SkipWithError("reader login failed");
    }
    if (!run(community.rt, owner->send(1, R"({"op":"create_channel","name":"all","kind":"text"})"))) {
      return state.SkipWithError("no channel");
    }
    const auto upserted = run(community.rt, owner->next_of("channel_upserted"));
    const auto channel = upserted ? test::number_at(upserted->body, {"ev", "channel", "id"}) : std::nullopt;
    if (!channel) return state.SkipWithError("no channel id");
    // The senders read what comes to them all along (their own messages
    // too), so that nothing waits on them.
    std::vector<std::unique_ptr<test::QevClient>> senders;
    std::vector<std::future<void>> draining;
    struct Drained {  // before the senders go, their reading ends
      std::vector<std::unique_ptr<test::QevClient>>& senders;
      std::vector<std::future<void>>& draining;
      ~Drained() {
        for (auto& s : senders)
          if (s) s->connection().close(0, "bench over");
        for (auto& d : draining) d.wait();
      }
    } drained{senders, draining};
    for (int i = 0; i < kSenders; ++i) {
      senders.push_back(community.logged_in(Community::Side::members, records::MemberRole::admin));
      if (!senders.back()) return state.SkipWithError("sender login failed");
      draining.push_back(asio::co_spawn(
          community.rt.context(),
          [](test::QevClient& c) -> asio::awaitable<void> {
            while (co_await c.read()) {
            }
          }(*senders.back()),
          asio::use_future));
    }
    Chat chat{&senders, *channel, &readers};

    // The players, every one with the casino open and waiting for its turn.
    Pace pace;
    Rounds rounds;
    std::vector<std::future<void>> playing;
    const auto add_players = [&](int upto) {
      while (static_cast<int>(players.size()) < upto) {
        players.push_back(community.logged_in(Community::Side::players));
        if (!players.back()) return false;
        const int n = static_cast<int>(players.size()) - 1;
        playing.push_back(asio::co_spawn(community.players_rt.context(), play(*players.back(), n, pace, rounds, 100),
                                         asio::use_future));
      }
      return true;
    };
    const auto stop_players = [&] {
      pace.stop = true;
      for (auto& p : playing) p.wait();
    };
    if (!add_players(kPlayers)) return state.SkipWithError("player login failed");
    // What came while the others logged in is read first, untimed.
    if (!chat.deliver(community.rt)) return stop_players(), state.SkipWithError("send failed");

    // The casino alone: chat with and without the rounds, alternating.
    Hogs hogs;
    const bench::CpuReader cpu = [&community] { return community.cpu(); };
    auto alone = alternate(chat, community.rt, pace, rounds, hogs, kPlayers, pairs, cpu);
    if (!alone) return stop_players(), state.SkipWithError("send failed");

    // The rounds' capacity: the offered rate raised step by step until a
    // step no longer holds (pacing.hpp), each step beside the anchor's at
    // the same rate (the order turning each time): the bare QUIC server on
    // the server's processors answering requests and answers of the
    // rounds' sizes, each with a bare update of a player's record.
    if (!add_players(kMostPlayers)) return stop_players(), state.SkipWithError("player login failed");
    const auto [request_bytes, answer_bytes] = rounds.frame_sizes();
    std::vector<Step> steps, anchor_steps;
    {
      BareRecords records(kMostPlayers);
      bench::BareQuicServer anchor(kMostPlayers, request_bytes, answer_bytes,
                                   [&records](int player) { records.update(player); }, cpus().server, 4);
      const auto step = std::chrono::duration_cast<std::chrono::milliseconds>(kStep);
      const auto anchor_step = [&](double rate) {
        anchor_steps.push_back(anchor.offer(rate, kRoundsPerSecond, step, kRoundLimitMs));
      };
      // The anchor's connections and database warmed as the server's were
      // by the rounds so far: a first step not counted.
      (void)anchor.offer(kOffered[0], kRoundsPerSecond, step, kRoundLimitMs);
      bool ours_held = true, anchor_held = true;
      for (double rate : kOffered) {
        const bool ours_first = steps.size() % 2 == 0;
        if (!ours_first) anchor_step(rate);
        steps.push_back(offer(pace, rounds, rate, kStep, 1s, 500ms, cpu, kMostPlayers));
        if (ours_first) anchor_step(rate);
        std::fprintf(stderr, "offered %.0f rounds/s: ours %s; anchor %s\n  ours %s\n", rate,
                     step_text(steps.back()).c_str(), step_text(anchor_steps.back()).c_str(),
                     kinds_text(steps.back()).c_str());
        ours_held = ours_held && steps.back().held;
        anchor_held = anchor_held && anchor_steps.back().held;
        if (!ours_held && !anchor_held) break;
      }
    }
    const Step* held = bench::capacity(steps);
    const Step* anchor_held = bench::capacity(anchor_steps);
    // The players the steps added leave, so that a chat message goes to as
    // many members with the tables as without them.
    pace.keep = kPlayers;
    for (std::size_t i = kPlayers; i < playing.size(); ++i) playing[i].wait();
    for (std::size_t i = kPlayers; i < players.size(); ++i) players[i]->connection().close(0, "bench over");
    playing.resize(kPlayers);
    players.resize(kPlayers);

    // The bots' tables: set up, left unwatched, started.
    const auto now_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::uint64_t id = 10;
    const int tourneys = kFullTourneys + 1;
    for (int t = 0; t < tourneys; ++t) {
      const auto made = run(community.rt, owner->ask(id++, bot_tourney(t < kFullTourneys ? kBotsPerFull : kBotsInLast,
                                                                       now_ms)));
      const auto tid = made ? test::number_at(made->body, {"ev", "msg", "view", "id"}) : std::nullopt;
      if (!tid) {
        stop_players();
        return state.SkipWithError(("tournament not made: " + (made ? made->body : "")).c_str());
      }
      (void)run(community.rt,
                owner->ask(id++, poker_request(R"({"op":"tourney_unwatch","id":)" + std::to_string(*tid) + "}")));
    }
    // They start 4 s after they are made; a loaded machine (a sanitized
    // short run beside other tests) may start them later.
    std::this_thread::sleep_for(6s);
    bool started = false;
    for (const auto give_up = Clock::now() + 60s; !started;) {
      const auto listed = run(community.rt, owner->ask(id++, poker_request(R"({"op":"tourneys"})")));
      if (!listed) break;
      started = count_of(listed->body, R"("phase":"running")") == static_cast<std::size_t>(tourneys);
      if (!started && Clock::now() > give_up) break;
      if (!started) std::this_thread::sleep_for(500ms);
    }
    if (!started) {
      stop_players();
      return state.SkipWithError("the bots' tournaments are not all running");
    }
    // What the readers have not read yet is read first, untimed.
    if (!chat.deliver(community.rt)) return stop_players(), state.SkipWithError("send failed");

    // The tables ticking: chat with and without the rounds, alternating.
    auto ticking = alternate(chat, community.rt, pace, rounds, hogs, kPlayers, pairs, cpu);
    stop_players();
    if (!ticking) return state.SkipWithError("send failed");

    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const auto answered = [](const Step* s) { return s ? s->answered : 0; };
    state.counters["rounds_per_s"] = answered(held);
    state.counters["round_p99_ms"] = held ? held->p99_ms : 0;
    state.counters["anchor_rounds_per_s"] = answered(anchor_held);
    state.counters["anchor_round_p99_ms"] = anchor_held ? anchor_held->p99_ms : 0;
    state.counters["rounds_x_anchor"] = ratio(answered(held), answered(anchor_held));
    state.counters["casino_us_per_round"] = held ? held->thread_us : 0;
    state.counters["server_us_per_round"] = held ? held->process_us : 0;
    std::printf("rounds offered: answered/s (share of offered), p99 from due (from the send), held or not, "
                "processor time per round of the casino thread / whole server; the anchor's the same, its worker "
                "as the casino thread (%zu-byte requests, %zu-byte answers):\n",
                request_bytes, answer_bytes);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::printf("  %5.0f/s: %s | %s\n           %s\n", steps[i].offered, step_text(steps[i]).c_str(),
                  step_text(anchor_steps[i]).c_str(), kinds_text(steps[i]).c_str());
    }
    const auto held_text = [&](const Step* s, const std::vector<Step>& all) {
      if (!s) return std::string("none");
      const bool most = s == &all.back() && kOffered.back() == s->offered;
      return std::to_string(static_cast<int>(s->answered)) + "/s" + (most ? " (the most offered: not its limit)" : "");
    };
    std::printf("rounds held (answered >= %.2f of offered, p99 from due <= %.0f ms): ours %s, the anchor %s, ratio "
                "%.2f\n",
                bench::kHeldShare, kRoundLimitMs, held_text(held, steps).c_str(),
                held_text(anchor_held, anchor_steps).c_str(), ratio(answered(held), answered(anchor_held)));
    // The anchor's time per round at the same step as ours: what a round
    // costs changes with the rate (the idle players' pings, batches).
    if (held) {
      const Step& bare = anchor_steps[static_cast<std::size_t>(held - steps.data())];
      std::printf("processor time per round at our highest step held (%.0f/s offered): casino thread %.1f us, the "
                  "anchor's worker %.1f us, ratio %.2f; whole server %.1f us, the anchor %.1f us, ratio %.2f\n",
                  held->offered, held->thread_us, bare.thread_us, ratio(held->thread_us, bare.thread_us),
                  held->process_us, bare.process_us, ratio(held->process_us, bare.process_us));
      if (!held->kinds_us.empty()) std::printf("  ours at that step, %s\n", kinds_text(*held).c_str());
      for (std::size_t k = 0; k < held->kinds_us.size(); ++k) {
        static constexpr const char* kCounter[] = {"io_us_per_round", "requests_us_per_round",
                                                   "casino_thread_us_per_round", "other_us_per_round"};
        static_assert(std::size(kCounter) == kThreadKinds);
        state.counters[kCounter[k]] = held->kinds_us[k];
      }
      state.counters["casino_us_x_anchor_worker"] = ratio(held->thread_us, bare.thread_us);
      state.counters["server_us_x_anchor"] = ratio(held->process_us, bare.process_us);
    }
    // Each ratio's anchor is the idle casino's chat beside the same load.
    std::printf("chat to %d, p99, slices alternating (the bots' tables started between the idle casino and the "
                "full load; goal: full load over idle at most 1.3 beside each):\n",
                kReaders);
    for (std::size_t k = 0; k < kBesideCount; ++k) {
      static constexpr const char* kName[] = {"nothing else", "a busy loop on each server processor",
                                              "a busy loop on every processor"};
      static constexpr const char* kSuffix[] = {"", "_server_hogs", "_hogs"};
      const double idle = at(alone->without[k], 0.99), rounds_only = at(alone->with[k], 0.99);
      const double tables = at(ticking->without[k], 0.99), busy = at(ticking->with[k], 0.99);
      const std::string suffix = kSuffix[k];
      state.counters["chat_idle_p99_ms" + suffix] = idle;
      state.counters["chat_rounds_p99_ms" + suffix] = rounds_only;
      state.counters["chat_tables_p99_ms" + suffix] = tables;
      state.counters["chat_busy_p99_ms" + suffix] = busy;
      state.counters["rounds_x_idle" + suffix] = ratio(rounds_only, idle);
      state.counters["busy_x_tables" + suffix] = ratio(busy, tables);
      state.counters["chat_ratio" + suffix] = ratio(busy, idle);
      auto due_alone = bench::from_due(alone->rounds[k]), due_busy = bench::from_due(ticking->rounds[k]);
      auto sent_alone = bench::from_send(alone->rounds[k]), sent_busy = bench::from_send(ticking->rounds[k]);
      const double round_alone = at(due_alone, 0.99), round_busy = at(due_busy, 0.99);
      state.counters["round_alone_p99_ms" + suffix] = round_alone;
      state.counters["round_busy_p99_ms" + suffix] = round_busy;
      std::printf("  beside %s: idle casino %.2f ms, with %d players' rounds %.2f ms (%.2fx); bots' tables %.2f ms, "
                  "with the rounds too %.2f ms (%.2fx); full load over idle %.2fx; a round's p99 from due %.2f ms "
                  "(from the send %.2f), %.2f ms with the tables (%.2f)\n",
                  kName[k], idle, kPlayers, rounds_only, ratio(rounds_only, idle), tables, busy,
                  ratio(busy, tables), ratio(busy, idle), round_alone, at(sent_alone, 0.99), round_busy,
                  at(sent_busy, 0.99));
      std::printf("    processor time per round, casino thread / whole server (us; the server's takes in the chat, "
                  "and with the tables both take in their ticks): %.1f / %.1f, %.1f / %.1f with the tables\n",
                  per_round_us(alone->cpu[k].thread, alone->rounds[k].size()),
                  per_round_us(alone->cpu[k].process, alone->rounds[k].size()),
                  per_round_us(ticking->cpu[k].thread, ticking->rounds[k].size()),
                  per_round_us(ticking->cpu[k].process, ticking->rounds[k].size()));
      const auto slices = [](const std::vector<double>& p99s) {
        std::string text;
        for (double p : p99s) {
          char one[32];
          std::snprintf(one, sizeof one, " %.1f", p);
          text += one;
        }
        return text;
      };
      std::printf("    each slice's p99 (ms): idle casino%s; with the rounds%s; bots' tables%s; with the rounds too%s\n",
                  slices(alone->without_p99[k]).c_str(), slices(alone->with_p99[k]).c_str(),
                  slices(ticking->without_p99[k]).c_str(), slices(ticking->with_p99[k]).c_str());
    }
  }
}
BENCHMARK(BM_CasinoBesideChat)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
