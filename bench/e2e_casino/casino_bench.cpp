// The real qev-server on loopback with its casino in use, over QUIC:
// - 100 members play single-player rounds (dice) as fast as their request
//   limit lets them (20 a second each): rounds per second and the p99 of a
//   round's answer;
// - the p99 of one chat message fanned out to 100 members on an idle casino,
//   then while 1,000 poker tables of bots tick (twelve tournaments of bots
//   at heads-up tables, set up by the community's owner), then while those
//   tables tick and the rounds are played, in the same run; the last over
//   the first is the casino's weight on the chat (goal: at most 1.2). The
//   middle figure tells the tables' share from the rounds'.
// The phases follow one another, so a machine whose load changes during the
// run moves the ratio: compare runs on a quiet machine.
// Clients come from several loopback addresses, as the server admits a
// limited number of connections from one address.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "db/members.hpp"
#include "db/open.hpp"
#include "poker/fair.hpp"
#include "poker/tourney/rules.hpp"
#include "proto/encoding.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/writer.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace qev;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 100;
constexpr int kReaders = 100;
constexpr int kPerAddress = 25;          // below the server's per-address limit
constexpr double kRoundsPerSecond = 19;  // each player, under the 20 a second its requests refill
constexpr auto kPlayFor = 20s;
constexpr auto kChatEvery = 750ms;  // under the 1.5 messages a second a member may send
// 11 tournaments of 180 bots and one of 20, two to a table: 1,000 tables.
constexpr int kFullTourneys = 11;
constexpr int kBotsPerFull = 180;
constexpr int kBotsInLast = 20;

std::string b64(std::size_t n) { return encoding::base64url_encode(std::vector<std::uint8_t>(n, 5)); }

template <class T>
T run(test::Runtime& rt, asio::awaitable<T> step) {
  auto wrapped = [](asio::awaitable<T> s) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(s); };
  return *rt.run(wrapped(std::move(step)), 120s);
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double at(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

class Community {
 public:
  Community() {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0", "--name", "Bench"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    if (!server_->wait_for_output(test::kBannerEnd)) throw std::runtime_error(server_->err());
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};
    db_ = std::make_unique<db::Db>(std::move(*db::open(dir_ / "qev-data" / "qev.db")));
    server_->keep_reading();
  }
  ~Community() {
    for (auto& e : endpoints_) e.close(0, "bench over");
    server_->signal(SIGTERM);
    server_->wait(60s);
  }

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

  // A stored member, logged in with the newest casino level; none when the
  // login failed.
  std::unique_ptr<test::QevClient> logged_in(records::MemberRole role = records::MemberRole::member) {
    crypto::Block32 seed{};
    const auto id = next_++;
    std::memcpy(seed.data(), &id, sizeof id);
    auto c = std::make_unique<test::QevClient>(seed);
    if (!db::upsert_member(*db_, c->id(), "m", role, false, 0)) return nullptr;
    const int n = static_cast<int>(id) / kPerAddress;
    if (!run(rt, c->greet(endpoint(n), address_))) return nullptr;
    const auto ready = run(rt, c->login({.name = "m", .caps = {"groups", "move", "casino_0_13_11"}}));
    if (!ready || ready->type != "ready") return nullptr;
    return c;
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

std::string poker(std::string_view msg) { return R"({"op":"poker","msg":)" + std::string(msg) + "}"; }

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
  return poker(std::move(w).take());
}

// One player: opens the casino, then plays dice rounds paced to its limit
// until `stop`, each answer's delay in `latencies` (ms).
asio::awaitable<void> play(test::QevClient& c, std::atomic<bool>& stop, std::vector<double>& latencies,
                           std::uint64_t first_id) {
  auto executor = co_await asio::this_coro::executor;
  std::uint64_t id = first_id;
  // The request outlives the ask, which only views it.
  const std::string open = poker(R"({"op":"casino","req":{"do":"open"}})");
  auto opening = c.ask(id++, open);
  auto opened = co_await std::move(opening);
  if (!opened) co_return;
  std::string commit = test::text_at(opened->body, {"ev", "msg", "res", "view", "commit"}).value_or("");
  const auto started = Clock::now();
  std::uint64_t rounds = 0;
  while (!stop.load()) {
    const std::string seed = encoding::hex_lower(poker::fair::test_seed(id));
    const std::string req = poker(R"({"op":"casino","req":{"do":"play","commit":")" + commit + R"(","seed":")" +
                                  seed + R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}}})");
    const auto t0 = Clock::now();
    auto asking = c.ask(id++, req);
    auto reply = co_await std::move(asking);
    if (!reply) co_return;
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    auto next = test::text_at(reply->body, {"ev", "msg", "res", "round", "next_commit"});
    if (!next) {
      std::fprintf(stderr, "round refused: %.300s\n", reply->body.c_str());
      co_return;  // the bench's own fault
    }
    commit = std::move(*next);
    ++rounds;
    const auto due = started + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(rounds) / kRoundsPerSecond));
    if (due > Clock::now()) {
      asio::steady_timer pause(executor, due);
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
}

struct Chat {
  test::QevClient* owner;
  std::uint64_t channel;
  std::vector<std::unique_ptr<test::QevClient>>* readers;
  std::uint64_t id = 1'000'000;

  // One message to every reader: the delay until each has it.
  std::optional<std::vector<double>> deliver(test::Runtime& rt) {
    const std::string send = R"({"op":"send_message","channel_id":)" + std::to_string(channel) +
                             R"(,"content":"","nonce":"n","sealed":{"key":{"owner":")" + owner->id() +
                             R"(","id":")" + b64(12) + R"("},"nonce":")" + b64(12) + R"(","ct":")" + b64(64) +
                             R"(","sig":")" + b64(64) + R"("}})";
    std::vector<std::future<Clock::time_point>> arrivals;
    for (auto& r : *readers) {
      arrivals.push_back(asio::co_spawn(
          rt.context(),
          [](test::QevClient& c) -> asio::awaitable<Clock::time_point> {
            auto reading = c.next_of("message_created");
            co_await std::move(reading);
            co_return Clock::now();
          }(*r),
          asio::use_future));
    }
    const auto sent_at = Clock::now();
    if (!run(rt, owner->send(id++, send))) return std::nullopt;
    std::vector<double> delays;
    for (auto& a : arrivals) {
      if (a.wait_for(30s) != std::future_status::ready) return std::nullopt;
      delays.push_back(std::chrono::duration<double, std::milli>(a.get() - sent_at).count());
    }
    return delays;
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

void BM_CasinoBesideChat(benchmark::State& state) {
  for (auto _ : state) {
    Community community;
    auto owner = community.logged_in(records::MemberRole::owner);
    if (!owner) return state.SkipWithError("owner login failed");
    std::vector<std::unique_ptr<test::QevClient>> readers, players;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(community.logged_in());
      if (!readers.back()) return state.SkipWithError("reader login failed");
    }
    if (!run(community.rt, owner->send(1, R"({"op":"create_channel","name":"all","kind":"text"})"))) {
      return state.SkipWithError("no channel");
    }
    const auto upserted = run(community.rt, owner->next_of("channel_upserted"));
    const auto channel = upserted ? test::number_at(upserted->body, {"ev", "channel", "id"}) : std::nullopt;
    if (!channel) return state.SkipWithError("no channel id");
    Chat chat{owner.get(), *channel, &readers};
    // What came while the others logged in is read first, untimed.
    if (!chat.deliver(community.rt)) return state.SkipWithError("send failed");

    // The idle casino.
    auto idle = chat.for_(community.rt, 15s);
    if (!idle) return state.SkipWithError("send failed");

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
      if (!tid) return state.SkipWithError(("tournament not made: " + (made ? made->body : "")).c_str());
      (void)run(community.rt, owner->ask(id++, poker(R"({"op":"tourney_unwatch","id":)" + std::to_string(*tid) + "}")));
    }
    // The players come in now: a member who reads nothing for long is left
    // behind by the server's flow control.
    for (int i = 0; i < kPlayers; ++i) {
      players.push_back(community.logged_in());
      if (!players.back()) return state.SkipWithError("player login failed");
    }
    std::this_thread::sleep_for(6s);
    const auto listed = run(community.rt, owner->ask(id++, poker(R"({"op":"tourneys"})")));
    if (!listed || count_of(listed->body, R"("phase":"running")") != tourneys) {
      return state.SkipWithError("the bots' tournaments are not all running");
    }

    // The readers were told of every player's arrival; what they have not
    // read yet is read first, untimed.
    if (!chat.deliver(community.rt)) return state.SkipWithError("send failed");

    // The tables alone, the players not yet playing.
    auto tables = chat.for_(community.rt, 15s);
    if (!tables) return state.SkipWithError("send failed");

    // The busy casino: every player plays while the chat goes on.
    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> latencies(kPlayers);
    std::vector<std::future<void>> playing;
    const auto play_start = Clock::now();
    for (int i = 0; i < kPlayers; ++i) {
      playing.push_back(asio::co_spawn(community.rt.context(), play(*players[static_cast<std::size_t>(i)], stop,
                                                                    latencies[static_cast<std::size_t>(i)], 100),
                                       asio::use_future));
    }
    auto busy = chat.for_(community.rt, std::chrono::duration_cast<std::chrono::seconds>(kPlayFor));
    stop = true;
    for (auto& p : playing) p.wait();
    const double played_s = std::chrono::duration<double>(Clock::now() - play_start).count();
    if (!busy) return state.SkipWithError("send failed");

    std::vector<double> rounds;
    for (auto& l : latencies) rounds.insert(rounds.end(), l.begin(), l.end());
    const double rounds_per_s = static_cast<double>(rounds.size()) / played_s;
    const double idle_p99 = at(*idle, 0.99), tables_p99 = at(*tables, 0.99), busy_p99 = at(*busy, 0.99);
    state.counters["rounds_per_s"] = rounds_per_s;
    state.counters["round_p99_ms"] = at(rounds, 0.99);
    state.counters["chat_idle_p99_ms"] = idle_p99;
    state.counters["chat_tables_p99_ms"] = tables_p99;
    state.counters["chat_busy_p99_ms"] = busy_p99;
    state.counters["chat_ratio"] = busy_p99 / idle_p99;
    std::printf("rounds/s %.0f (p50 %.2f ms, p99 %.2f ms); chat to %d: idle p99 %.2f ms, with the bots' tables "
                "p99 %.2f ms (%.2fx), with the tables and the rounds p99 %.2f ms, ratio %.2f (goal at most 1.2)\n",
                rounds_per_s, at(rounds, 0.5), at(rounds, 0.99), kReaders, idle_p99, tables_p99,
                tables_p99 / idle_p99, busy_p99, busy_p99 / idle_p99);
  }
}
BENCHMARK(BM_CasinoBesideChat)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
