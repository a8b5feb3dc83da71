// Connection age: whether a connection kept for minutes is answered as fast
// as one just opened. The real qev-server on loopback, pinned to two
// processors as bench/e2e_casino pins it, and two groups of members, each
// of 53 players playing single-player dice rounds (1,000 a second between
// them, paced by the benchmarks' players: casino_players.hpp) and a chat of
// its own, a private channel whose 10 senders take turns to send a message
// to its 100 readers every 75 ms:
// - the kept group logs in at the start and plays and chats for a warm-up
//   of a minute before anything is timed;
// - the fresh group is logged in anew, from loopback addresses no one has
//   used, before each of its slices, and leaves after it.
// The two take turns in slices of 10 s (the order turning each pair), the
// group not in its slice idle meanwhile as players between games are (a
// ping every 2 s). For each slice: a round's p50 and p99 as the players see
// it, from when it was due (bench/pacing.hpp; from its send beside), and
// the share of the rounds offered that were answered, a chat message's p50
// and p99 to its readers, the players' and the readers' smoothed RTT (their
// QUIC connections' own estimate), the server's own time for each (from
// the request's arrival at the server's socket to the reply, or each
// reader's message, written: bench/e2e_age/capture.hpp, which needs
// CAP_NET_RAW), the server's resident memory, and the share of the
// machine's processor time its hypervisor took meanwhile.
// Each group's figure is the median of its slices; the goals: kept over
// fresh at most 1.1 for a round's and a message's p50 and p99, and a round's
// p50 as the players see it at most twice the server's own time for it.
// QEV_BENCH_PAIRS sets the slices of each group (5); QEV_BENCH_SHORT makes
// it a short run (short_run.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "../casino_players.hpp"
#include "capture.hpp"

namespace {

using namespace qev;
using namespace qev::bench::e2e;

// A short run (short_run.hpp) has groups of a few members, a warm-up and
// slices of seconds, and a pair of slices.
const int kPlayers = bench::shortened(53, 5);  // a group's
// Rounds a second, a group's players between them.
const double kRate = bench::shortened(1000.0, 5 * kRoundsPerSecond);
const int kReaders = bench::shortened(100, 5);
const int kSenders = bench::shortened(10, 2);  // taking turns, each under the 1.5 messages a second a member may send
// Each sender every 750 ms, under the 1.5 a second a member may send.
const auto kChatEvery = bench::shortened(75ms, 375ms);
const auto kWarmUp = bench::shortened(60s, 2s);  // the kept group's, before any slice
const auto kSlice = bench::shortened(10s, 2s);
constexpr int kPairs = 5;  // slices of each group (bench::slice_pairs)
constexpr auto kSettle = 1s;   // a group's players reaching the pace, not timed
constexpr auto kDrain = 300ms;  // the last answers of a slice
// Goals: kept over fresh, and a round's p50 over the server's own time.
constexpr double kAgeGoal = 1.1;
constexpr double kServerGoal = 2;
// Larger than an acknowledgement or a ping and its answer (under 100
// bytes), smaller than a round's request or a chat message (some 300).
constexpr std::size_t kRequestBytes = 160;

std::int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double resident_mb(std::int64_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// The machine's processor time so far, and the part of it a hypervisor
// gave to others (steal): a slice of a run on a virtual machine whose host
// is busy is slowed from outside, whatever its group.
struct Ticks {
  std::uint64_t all = 0, stolen = 0;
};

Ticks machine_ticks() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  Ticks t;
  stat >> cpu;  // the machine's total line
  for (int field = 0; field < 8; ++field) {
    std::uint64_t n = 0;
    if (!(stat >> n)) return {};
    t.all += n;
    if (field == 7) t.stolen = n;
  }
  return t;
}

double stolen_percent(const Ticks& from, const Ticks& to) {
  return to.all > from.all ? 100.0 * static_cast<double>(to.stolen - from.stolen) / static_cast<double>(to.all - from.all)
                           : 0.0;
}

using Clients = std::vector<std::unique_ptr<test::QevClient>>;

// The smoothed RTT (ms) of the median connection of `clients`.
double median_rtt_ms(Clients& clients) {
  std::vector<double> rtts;
  for (auto& c : clients) rtts.push_back(std::chrono::duration<double, std::milli>(c->connection().stats().rtt).count());
  return median(std::move(rtts));
}

// One group: its players (playing by their own pace), the senders and
// readers of its channel.
struct Group {
  Group(Community& on, std::uint64_t channel_id) : community(on), channel(channel_id) {}
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  Community& community;
  std::uint64_t channel;
  Clients players, senders, readers;
  Pace pace;
  Rounds rounds;
  std::vector<std::future<void>> playing, draining;
  std::uint64_t id = 1'000'000;
  std::size_t turn = 0;

  // Logs the group in, its members holding `role` (the channel's view role),
  // from addresses of its own. False when a login failed.
  bool log_in(std::int64_t role) {
    const std::int64_t roles[] = {role};
    community.fresh_address(Community::Side::players);
    community.fresh_address(Community::Side::members);
    for (int i = 0; i < kPlayers; ++i) {
      auto p = community.logged_in(Community::Side::players);
      if (!p) return false;
      playing.push_back(
          asio::co_spawn(community.players_rt.context(), play(*p, i, pace, rounds, 100), asio::use_future));
      players.push_back(std::move(p));
    }
    for (int i = 0; i < kSenders; ++i) {
      auto s = community.logged_in(Community::Side::members, records::MemberRole::member, roles);
      if (!s) return false;
      // A sender reads what comes to it (its own messages too), so that
      // nothing waits on it.
      draining.push_back(asio::co_spawn(
          community.rt.context(),
          [](test::QevClient& c) -> asio::awaitable<void> {
            while (co_await c.read()) {
            }
          }(*s),
          asio::use_future));
      senders.push_back(std::move(s));
    }
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(community.logged_in(Community::Side::members, records::MemberRole::member, roles));
      if (!readers.back()) return false;
    }
    return true;
  }

  // The group leaves: its players stop, every connection closes, and its
  // members lose the channel's role, so that the next group's messages go
  // to as many members as this group's did.
  void leave() {
    pace.stop = true;
    for (auto& p : playing) p.wait();
    for (Clients* all : {&players, &senders, &readers}) {
      for (auto& c : *all) {
        if (!c) continue;
        c->connection().close(0, "bench over");
        if (all != &players) (void)db::set_member_roles(community.db(), c->id(), {});
      }
    }
    for (auto& d : draining) d.wait();
    playing.clear();
    draining.clear();
  }

  // One message to every reader: the delay (ms) until each has it.
  std::optional<std::vector<double>> deliver() {
    test::Runtime& rt = community.rt;
    test::QevClient& sender = *senders[turn++ % senders.size()];
    return message_delays(rt, sender, channel, id++, readers);
  }

  // Messages every kChatEvery for `span`; every delay.
  std::optional<std::vector<double>> chat_for(Clock::duration span) {
    std::vector<double> all;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      const auto next = Clock::now() + kChatEvery;
      auto d = deliver();
      if (!d) return std::nullopt;
      all.insert(all.end(), d->begin(), d->end());
      std::this_thread::sleep_until(next);
    }
    return all;
  }
};

// The server's own times (ms) within a slice, from the captured packets: a
// round's, from a player's request arriving to the first datagram of an
// answer's size written back on that connection (a player has one round in
// flight); and a message's, from the sender's message arriving to the first
// datagram of a message's size written to each reader (one message is in
// flight at a time). Players and chat members come from addresses of their
// own side (casino_players.hpp: 127.0.1.x and 127.0.0.x).
struct ServerTimes {
  std::vector<double> rounds, messages;
};
ServerTimes server_times(std::vector<bench::LoopbackCapture::Packet> packets,
                         const std::vector<bench::LoopbackCapture::Connection>& connections, std::int64_t from_ns,
                         std::int64_t to_ns) {
  // Captured in the order the processors delivered them, which may differ
  // by a little from the order of their stamps.
  std::stable_sort(packets.begin(), packets.end(), [](const auto& a, const auto& b) { return a.ns < b.ns; });
  ServerTimes out;
  const auto side = [&](std::uint32_t conn) { return (connections[conn].client_ip >> 8) & 0xff; };
  std::unordered_map<std::uint32_t, std::int64_t> asked;  // a player's request in flight
  std::unordered_set<std::uint32_t> senders;
  std::unordered_map<std::uint32_t, std::uint64_t> served;  // each reader's last message
  std::vector<std::pair<std::uint32_t, double>> deliveries;
  std::optional<std::int64_t> message_at;
  std::uint64_t message = 0;
  for (const auto& p : packets) {
    if (p.bytes < kRequestBytes || p.conn >= connections.size()) continue;
    const bool player = side(p.conn) == static_cast<unsigned>(Community::Side::players);
    if (p.to_server) {
      if (p.ns < from_ns || p.ns >= to_ns) continue;
      if (player) {
        asked.try_emplace(p.conn, p.ns);
      } else {
        senders.insert(p.conn);
        message_at = p.ns;
        ++message;
      }
    } else if (player) {
      const auto it = asked.find(p.conn);
      if (it == asked.end()) continue;
      out.rounds.push_back(static_cast<double>(p.ns - it->second) / 1e6);
      asked.erase(it);
    } else if (message_at && served[p.conn] != message) {
      served[p.conn] = message;
      deliveries.emplace_back(p.conn, static_cast<double>(p.ns - *message_at) / 1e6);
    }
  }
  for (const auto& [conn, ms] : deliveries)
    if (!senders.contains(conn)) out.messages.push_back(ms);
  return out;
}

// One slice's figures.
struct Slice {
  bool kept = false;
  double round_p50 = 0, round_p99 = 0;                          // from due
  double round_send_p50 = 0, round_send_p99 = 0, answered = 0;  // from the send; the share of the offered answered
  double chat_p50 = 0, chat_p99 = 0;
  double server_round_p50 = 0, server_round_p99 = 0, server_chat_p50 = 0, server_chat_p99 = 0;
  double players_rtt = 0, readers_rtt = 0, rss_mb = 0, login_s = 0, stolen = 0;
  std::size_t rounds = 0, server_rounds = 0;  // answered, and of them timed at the server
};

// The group's slice: its players at the pace and its chat for kSlice.
std::optional<Slice> slice(Group& g, bool kept, bench::LoopbackCapture* capture) {
  Slice s;
  s.kept = kept;
  g.pace.rate = kRate / kPlayers;
  g.pace.active = kPlayers;
  std::this_thread::sleep_for(kSettle);
  (void)g.rounds.take();
  if (capture) (void)capture->take();
  const std::int64_t from = wall_ns();
  const Ticks ticks = machine_ticks();
  const auto t0 = Clock::now();
  auto chat = g.chat_for(kSlice);
  const std::int64_t to = wall_ns();
  s.stolen = stolen_percent(ticks, machine_ticks());
  const auto rounds = g.rounds.take();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  s.players_rtt = median_rtt_ms(g.players);
  s.readers_rtt = median_rtt_ms(g.readers);
  g.pace.active = 0;
  std::this_thread::sleep_for(kDrain);
  if (!chat) return std::nullopt;
  s.rounds = rounds.size();
  const Step step = bench::step_of(kRate, seconds, rounds, kRoundLimitMs);
  s.round_p50 = step.p50_ms;
  s.round_p99 = step.p99_ms;
  s.round_send_p50 = step.send_p50_ms;
  s.round_send_p99 = step.send_p99_ms;
  s.answered = step.answered / kRate;
  s.chat_p50 = at(*chat, 0.5);
  s.chat_p99 = at(*chat, 0.99);
  if (capture) {
    auto times = server_times(capture->take(), capture->connections(), from, to);
    s.server_rounds = times.rounds.size();
    s.server_round_p50 = at(times.rounds, 0.5);
    s.server_round_p99 = at(times.rounds, 0.99);
    s.server_chat_p50 = at(times.messages, 0.5);
    s.server_chat_p99 = at(times.messages, 0.99);
  }
  s.rss_mb = resident_mb(g.community.server_pid());
  return s;
}

void print(const Slice& s, bool server) {
  std::printf("  %-5s round p50 %5.2f p99 %6.2f ms (from the send %5.2f/%6.2f, answered %.3f)",
              s.kept ? "kept" : "fresh", s.round_p50, s.round_p99, s.round_send_p50, s.round_send_p99, s.answered);
  if (server) std::printf(" (server %5.2f/%5.2f)", s.server_round_p50, s.server_round_p99);
  std::printf(" | message p50 %5.2f p99 %6.2f ms", s.chat_p50, s.chat_p99);
  if (server) std::printf(" (server %5.2f/%5.2f)", s.server_chat_p50, s.server_chat_p99);
  std::printf(" | srtt players %4.2f readers %4.2f ms | %zu rounds", s.players_rtt, s.readers_rtt, s.rounds);
  if (server) std::printf(" (%zu timed at the server)", s.server_rounds);
  std::printf(" | server RSS %5.1f MB | stolen %4.1f%%", s.rss_mb, s.stolen);
  if (!s.kept) std::printf(" | logins %.1f s", s.login_s);
  std::printf("\n");
}

void BM_ConnectionAge(benchmark::State& state) {
  for (auto _ : state) {
    Community community;
    // Capturing before the first connection: a connection is known by the
    // ids its handshake shows.
    std::string why;
    auto capture = bench::LoopbackCapture::open(community.server_address().port(), why);
    if (!capture) std::printf("the server's own time is not measured: %s\n", why.c_str());

    // A private channel for each group, seen by those holding its role.
    auto owner = community.logged_in(Community::Side::members, records::MemberRole::owner);
    if (!owner) return state.SkipWithError("owner login failed");
    std::int64_t roles[2] = {0, 0};
    std::uint64_t channels[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const auto role = db::create_role(community.db(), k == 0 ? "kept" : "fresh", 0, 0, false);
      if (!role) return state.SkipWithError("no role");
      roles[k] = role->id;
      const std::string create = R"({"op":"create_channel","name":")" + std::string(k == 0 ? "kept" : "fresh") +
                                 R"(","kind":"text","private":true,"view_roles":[)" + std::to_string(role->id) + "]}";
      if (!run(community.rt, owner->send(static_cast<std::uint64_t>(k + 1), create))) {
        return state.SkipWithError("no channel");
      }
      const auto upserted = run(community.rt, owner->next_of("channel_upserted"));
      const auto channel = upserted ? test::number_at(upserted->body, {"ev", "channel", "id"}) : std::nullopt;
      if (!channel) return state.SkipWithError("no channel id");
      channels[k] = *channel;
    }
    // The owner sees every channel; gone, it reads nothing it would hold up.
    owner->connection().close(0, "bench over");

    Group kept{community, channels[0]};
    struct Leaving {  // however the run ends, each group's players stop first
      Group& g;
      ~Leaving() { g.leave(); }
    } kept_leaves{kept};
    if (!kept.log_in(roles[0])) return state.SkipWithError("kept group's login failed");

    // The warm-up: the kept group plays and chats, untimed.
    kept.pace.rate = kRate / kPlayers;
    kept.pace.active = kPlayers;
    if (!kept.chat_for(kWarmUp)) return state.SkipWithError("warm-up chat failed");
    const auto warm = kept.rounds.take();
    kept.pace.active = 0;
    std::fprintf(stderr, "warm-up: %zu rounds by the kept group in %lld s\n", warm.size(),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kWarmUp).count()));
    std::this_thread::sleep_for(kDrain);

    std::vector<Slice> slices;
    const bool server = capture != nullptr;
    std::printf("slices of %lld s, %d players (%.0f rounds/s; a round timed from when it was due) and a message to %d "
                "readers every %lld ms%s:\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSlice).count()), kPlayers,
                kRate, kReaders, static_cast<long long>(kChatEvery.count()),
                server ? "; (server) is its own time, p50/p99" : "");
    const int pairs = bench::slice_pairs(kPairs);
    for (int pair = 0; pair < pairs; ++pair) {
      for (int half = 0; half < 2; ++half) {
        const bool is_kept = (half == 0) == (pair % 2 == 1);
        std::optional<Slice> s;
        if (is_kept) {
          s = slice(kept, true, capture.get());
        } else {
          Group fresh{community, channels[1]};
          const auto t0 = Clock::now();
          const bool in = fresh.log_in(roles[1]);
          const double login_s = std::chrono::duration<double>(Clock::now() - t0).count();
          if (in) s = slice(fresh, false, capture.get());
          fresh.leave();
          if (!in) return state.SkipWithError("fresh group's login failed");
          if (s) s->login_s = login_s;
        }
        if (!s) return state.SkipWithError("chat failed");
        print(*s, server);
        std::fflush(stdout);
        slices.push_back(*s);
      }
    }

    // Each group's figures: the medians of its slices.
    const auto of = [&](bool k, double Slice::* field) {
      std::vector<double> v;
      for (const Slice& s : slices)
        if (s.kept == k) v.push_back(s.*field);
      return median(std::move(v));
    };
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("medians of each group's slices:\n");
    for (bool k : {true, false}) {
      std::printf("  %-5s round p50 %5.2f p99 %6.2f ms (from the send %5.2f/%6.2f, answered %.3f)",
                  k ? "kept" : "fresh", of(k, &Slice::round_p50), of(k, &Slice::round_p99),
                  of(k, &Slice::round_send_p50), of(k, &Slice::round_send_p99), of(k, &Slice::answered));
      if (server) {
        std::printf(", the server's own %5.2f/%5.2f ms", of(k, &Slice::server_round_p50),
                    of(k, &Slice::server_round_p99));
      }
      std::printf("; message p50 %5.2f p99 %6.2f ms", of(k, &Slice::chat_p50), of(k, &Slice::chat_p99));
      if (server) {
        std::printf(", the server's own %5.2f/%5.2f ms", of(k, &Slice::server_chat_p50),
                    of(k, &Slice::server_chat_p99));
      }
      std::printf("; srtt players %4.2f readers %4.2f ms; stolen %.1f%%\n", of(k, &Slice::players_rtt),
                  of(k, &Slice::readers_rtt), of(k, &Slice::stolen));
    }
    const double round_p50 = ratio(of(true, &Slice::round_p50), of(false, &Slice::round_p50));
    const double round_p99 = ratio(of(true, &Slice::round_p99), of(false, &Slice::round_p99));
    const double chat_p50 = ratio(of(true, &Slice::chat_p50), of(false, &Slice::chat_p50));
    const double chat_p99 = ratio(of(true, &Slice::chat_p99), of(false, &Slice::chat_p99));
    const auto mark = [](double r, double goal) { return r > 0 && r <= goal ? "" : " (over the goal)"; };
    std::printf("kept over fresh (goal: at most %.1f): round p50 %.2f%s, p99 %.2f%s; message p50 %.2f%s, p99 %.2f%s\n",
                kAgeGoal, round_p50, mark(round_p50, kAgeGoal), round_p99, mark(round_p99, kAgeGoal), chat_p50,
                mark(chat_p50, kAgeGoal), chat_p99, mark(chat_p99, kAgeGoal));
    state.counters["round_p50_kept_x_fresh"] = round_p50;
    state.counters["round_p99_kept_x_fresh"] = round_p99;
    state.counters["message_p50_kept_x_fresh"] = chat_p50;
    state.counters["message_p99_kept_x_fresh"] = chat_p99;
    if (server) {
      std::printf("a round's p50 over the server's own (goal: at most %.0f):", kServerGoal);
      for (bool k : {true, false}) {
        const double r = ratio(of(k, &Slice::round_p50), of(k, &Slice::server_round_p50));
        std::printf(" %s %.2f%s", k ? "kept" : "fresh", r, mark(r, kServerGoal));
        state.counters[std::string("round_p50_x_server_") + (k ? "kept" : "fresh")] = r;
      }
      std::printf("; a message's p50 over the server's own: kept %.2f, fresh %.2f\n",
                  ratio(of(true, &Slice::chat_p50), of(true, &Slice::server_chat_p50)),
                  ratio(of(false, &Slice::chat_p50), of(false, &Slice::server_chat_p50)));
      std::printf("capture: %llu packets of no known connection, %llu dropped\n",
                  static_cast<unsigned long long>(capture->unknown()),
                  static_cast<unsigned long long>(capture->dropped()));
    }
  }
}
BENCHMARK(BM_ConnectionAge)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
