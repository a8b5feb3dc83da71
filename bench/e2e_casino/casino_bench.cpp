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
//   the p99 of the players' rounds beside each load shows what the casino
//   was left; each slice's own p99 follows, so that a figure one disturbed
//   slice set shows as such;
// - the rounds' capacity: the rate of rounds offered by up to 500 players
//   raised step by step (before the tables start) until a round's p99
//   passes a tenth of a second; the rate that last held, and what was
//   answered at each step, beside the anchor's at the same steps: a bare
//   QUIC server (bench/quic_anchor.hpp) on the server's processors
//   answering requests of a round's size with answers of a round's size,
//   each after a bare SQLite update of the player's record.
// Clients come from several loopback addresses, as the server admits a
// limited number of connections from one address; the chat's members and
// the players on threads, processors and addresses apart, so that the
// players' traffic at the clients never delays a reader's clock.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "../quic_anchor.hpp"
#include "../realistic_record.hpp"
#include "../relay_anchor.hpp"
#include "../server_binary.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "poker/fair.hpp"
#include "poker/tourney/rules.hpp"
#include "proto/encoding.hpp"
#include "proto/json/codecs.hpp"
#include "proto/framing.hpp"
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

constexpr int kPlayers = 100;  // who play beside the chat
constexpr int kReaders = 100;
constexpr int kServerCpus = 2;
constexpr int kChatCpus = 2;  // the chat's members' processors
constexpr int kPerAddress = 25;          // below the server's per-address limit
constexpr double kRoundsPerSecond = 19;  // each player, under the 20 a second its requests refill
// A p99 over messages that each reach every reader is set by the slowest
// few messages: enough of them (some 640 of each kind) that the figure
// rests on six or so, not on the second-slowest of some 200. What still
// moves between runs is the machine over minutes, which every slice of a
// kind shares.
constexpr auto kSlice = 8s;              // a chat slice
constexpr int kPairs = 6;                // slices with the rounds and without, each
// Members taking turns to send, so that a slice holds enough messages for
// its p99: one slow message is a reader's hundredth of them, not a whole
// slice's worth.
constexpr int kSenders = 10;
constexpr auto kChatEvery = 75ms;  // each sender every 750 ms, under the 1.5 a second a member may send
// The offered rates (rounds a second), each for kStep, until a round's p99
// passes kRoundLimitMs: an answer within a tenth of a second still feels
// immediate to a player. kMaxPlayers at their request limit offer the most.
constexpr int kMaxPlayers = 500;
constexpr double kOffered[] = {500, 1000, 1900, 3000, 4000, 5000, 6500, 8000, 9500};
constexpr auto kStep = 4s;
constexpr double kRoundLimitMs = 100;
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

// The server's processors, the first two this process may use when it
// starts; the chat's members' (the next two) and the players' (the
// others): apart, so that the players' traffic at the clients never takes
// a processor a reader's clock waits for.
struct Cpus {
  std::vector<int> server, chat, players, all;
};
const Cpus& cpus() {
  static const Cpus split = [] {
    const std::vector<int> all = bench::allowed_cpus();
    const auto cut = [&](std::size_t from, std::size_t n) {
      from = std::min(from, all.size());
      const std::size_t to = std::min(from + n, all.size());
      return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
    };
    Cpus c{cut(0, kServerCpus), cut(kServerCpus, kChatCpus), cut(kServerCpus + kChatCpus, all.size()), all};
    if (c.chat.empty()) c.chat = all;
    if (c.players.empty()) c.players = c.chat;
    return c;
  }();
  return split;
}

// What else the machine runs while chat is timed: nothing, a busy loop on
// each of the server's processors (the server's own share of a busy
// machine, the clients left alone), or one on every processor (a busy
// machine, the clients starved as well).
enum class Beside { nothing, server_hogs, hogs };
constexpr Beside kBesides[] = {Beside::nothing, Beside::server_hogs, Beside::hogs};
constexpr std::size_t kBesideCount = std::size(kBesides);

// The busy loops: a thread on each processor, each spinning while the mode
// wants its processor busy and asleep otherwise. Threads of this process,
// as the server's are of the same session: the scheduler weighs each
// against each server thread, as it would other programs' threads.
class Hogs {
 public:
  Hogs() {
    for (int cpu : cpus().all) {
      const bool server = std::find(cpus().server.begin(), cpus().server.end(), cpu) != cpus().server.end();
      threads_.emplace_back([this, cpu, server] { spin(cpu, server); });
    }
  }
  ~Hogs() {
    mode_ = kEnd;
    mode_.notify_all();
    for (auto& t : threads_) t.join();
  }
  Hogs(const Hogs&) = delete;
  Hogs& operator=(const Hogs&) = delete;

  void set(Beside beside) {
    mode_ = static_cast<int>(beside);
    mode_.notify_all();
  }

 private:
  static constexpr int kEnd = -1;

  void spin(int cpu, bool server) {
    bench::run_on({cpu});
    const auto busy = [server](int mode) {
      return mode == static_cast<int>(Beside::hogs) || (server && mode == static_cast<int>(Beside::server_hogs));
    };
    std::uint64_t x = 1;
    for (int mode = mode_.load(); mode != kEnd; mode = mode_.load()) {
      if (!busy(mode)) {
        mode_.wait(mode);
        continue;
      }
      // Work the compiler cannot drop, a few microseconds between looks.
      for (int i = 0; i < 4096; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
      sink_.store(x, std::memory_order_relaxed);
    }
  }

  std::atomic<int> mode_{static_cast<int>(Beside::nothing)};
  std::atomic<std::uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

// The server on its processors, this process on the others.
class Community {
  // Each side's client threads start on that side's processors.
  struct Pin {
    explicit Pin(const std::vector<int>& on) { bench::run_on(on); }
  };

 public:
  Community() {
    auto started = bench::start_server(dir_.path(), cpus().server);
    server_ = std::move(started.process);
    address_ = started.address;
    db_ = std::make_unique<db::Db>(std::move(*db::open(dir_ / "qev-data" / "qev.db")));
  }
  ~Community() {
    for (auto& side : endpoints_)
      for (auto& e : side) e.close(0, "bench over");
    server_->signal(SIGTERM);
    server_->wait(60s);
  }

  // The chat's members and the players are clients apart, each on threads
  // and loopback addresses of their own: what the players' rounds cost the
  // clients (their packets, their answers) never delays a reader's clock.
  enum class Side { chat, players };

  test::Runtime& runtime(Side side) { return side == Side::chat ? rt : players_rt; }

  quic::Endpoint& endpoint(Side side, int n) {
    auto& endpoints = endpoints_[static_cast<int>(side)];
    while (static_cast<int>(endpoints.size()) <= n) {
      const std::string address = "127.0." + std::to_string(static_cast<int>(side)) + "." +
                                  std::to_string(endpoints.size() + 2);
      auto bound = udp::bind_endpoint({asio::ip::make_address(address), 0}, {}, std::nullopt,
                                      runtime(side).context());
      if (!bound) throw std::runtime_error(bound.error().chain());
      endpoints.push_back(bound->endpoint);
    }
    return endpoints[static_cast<std::size_t>(n)];
  }

  // A stored member, logged in with the newest casino level; none when the
  // login failed.
  std::unique_ptr<test::QevClient> logged_in(Side side, records::MemberRole role = records::MemberRole::member) {
    crypto::Block32 seed{};
    const auto id = next_++;
    std::memcpy(seed.data(), &id, sizeof id);
    auto c = std::make_unique<test::QevClient>(seed);
    if (!db::upsert_member(*db_, c->id(), "m", role, false, 0)) return nullptr;
    const int n = next_on_[static_cast<int>(side)]++ / kPerAddress;
    auto& on = runtime(side);
    if (!run(on, c->greet(endpoint(side, n), address_))) return nullptr;
    const auto ready = run(on, c->login({.name = "m", .caps = {"groups", "move", "casino_0_13_11"}}));
    if (!ready || ready->type != "ready") return nullptr;
    return c;
  }

  Pin pin_chat_{cpus().chat};
  test::Runtime rt{2};  // the chat's members
  Pin pin_players_{cpus().players};
  test::Runtime players_rt{4};  // the players, as many threads as the anchor's clients

 private:
  test::TempDir dir_{"qev-bench"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  std::unique_ptr<db::Db> db_;
  std::vector<quic::Endpoint> endpoints_[2];  // of each side
  std::uint64_t next_ = 1;
  int next_on_[2] = {0, 0};  // members logged in on each side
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

// The anchor's work for a round: a bare SQLite update of a player's record
// (a regular's record as stored text, which changes at every update as a
// round's does) in its own transaction, on a database set up as ours, one
// row per player. Used from the anchor's one thread.
class BareRecords {
 public:
  explicit BareRecords(int players) {
    { auto ours = db::open(dir_ / "bare.db"); }
    if (sqlite3_open_v2((dir_ / "bare.db").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error("no bare database");
    }
    sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;", nullptr,
                 nullptr, nullptr);
    stored::Record r = bench::realistic_record();
    texts_[0] = json::to_json(r);
    ++r.chips;  // the same length but for a carry now and then
    texts_[1] = json::to_json(r);
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < players; ++i) {
      uids_.push_back(std::string(42, 'm') + std::to_string(i));
      sqlite3_exec(db_, ("INSERT INTO poker_records VALUES ('" + uids_.back() + "', '" + texts_[0] + "', 0)").c_str(),
                   nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(db_, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &begin_, nullptr);
    sqlite3_prepare_v3(db_, "UPDATE poker_records SET record = ?1, held = ?2 WHERE uid = ?3", -1,
                       SQLITE_PREPARE_PERSISTENT, &update_, nullptr);
    sqlite3_prepare_v3(db_, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit_, nullptr);
  }
  ~BareRecords() {
    sqlite3_finalize(begin_);
    sqlite3_finalize(update_);
    sqlite3_finalize(commit_);
    sqlite3_close(db_);
  }
  BareRecords(const BareRecords&) = delete;
  BareRecords& operator=(const BareRecords&) = delete;

  void update(int player) {
    const std::string& uid = uids_[static_cast<std::size_t>(player) % uids_.size()];
    const std::string& text = texts_[flip_ ^= 1];
    sqlite3_step(begin_);
    sqlite3_reset(begin_);
    sqlite3_bind_text(update_, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update_, 2, 0);
    sqlite3_bind_text(update_, 3, uid.data(), static_cast<int>(uid.size()), SQLITE_STATIC);
    sqlite3_step(update_);
    sqlite3_reset(update_);
    sqlite3_step(commit_);
    sqlite3_reset(commit_);
  }

 private:
  test::TempDir dir_{"qev-bench-bare"};
  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  std::vector<std::string> uids_;
  std::string texts_[2];
  unsigned flip_ = 0;
};

// How fast the players play: the first `active` of them, each at `rate`
// rounds a second (the others only keep reading, with a ping now and then,
// so that nothing piles up for them).
struct Pace {
  std::atomic<int> active{0};
  std::atomic<double> rate{kRoundsPerSecond};
  std::atomic<bool> stop{false};
  std::atomic<int> keep{1 << 30};  // players from this one on leave
};

// The delays of answered rounds (ms), as many players add them.
class Rounds {
 public:
  void add(double ms, std::size_t request_bytes, std::size_t answer_bytes) {
    std::lock_guard lock(mutex_);
    ms_.push_back(ms);
    request_bytes_ = std::max(request_bytes_, request_bytes);
    answer_bytes_ = std::max(answer_bytes_, answer_bytes);
  }
  // The largest round request and answer so far, as whole frames.
  std::pair<std::size_t, std::size_t> frame_sizes() {
    std::lock_guard lock(mutex_);
    return {request_bytes_, answer_bytes_};
  }
  // The delays since the last take.
  std::vector<double> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(ms_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<double> ms_;
  std::size_t request_bytes_ = 0, answer_bytes_ = 0;
};

// One player, number `n`: opens the casino, then plays dice rounds paced to
// the rate while among the active players, until `stop`.
asio::awaitable<void> play(test::QevClient& c, int n, Pace& pace, Rounds& rounds, std::uint64_t first_id) {
  auto executor = co_await asio::this_coro::executor;
  std::uint64_t id = first_id;
  // The request outlives the ask, which only views it.
  const std::string open = poker(R"({"op":"casino","req":{"do":"open"}})");
  auto opening = c.ask(id++, open);
  auto opened = co_await std::move(opening);
  if (!opened) co_return;
  std::string commit = test::text_at(opened->body, {"ev", "msg", "res", "view", "commit"}).value_or("");
  auto due = Clock::now();
  auto pinged = Clock::now();
  while (!pace.stop.load() && n < pace.keep.load()) {
    const auto now = Clock::now();
    if (n >= pace.active.load()) {
      if (now - pinged > 2s) {
        const std::string ping = R"({"op":"ping","t":1})";
        auto pinging = c.ask(id++, ping);
        if (!co_await std::move(pinging)) co_return;
        pinged = now;
      }
      asio::steady_timer pause(executor, 20ms);
      co_await pause.async_wait(asio::use_awaitable);
      due = Clock::now();
      continue;
    }
    const std::string seed = encoding::hex_lower(poker::fair::test_seed(id));
    const std::string req = poker(R"({"op":"casino","req":{"do":"play","commit":")" + commit + R"(","seed":")" +
                                  seed + R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}}})");
    auto asking = c.ask(id++, req);
    auto reply = co_await std::move(asking);
    if (!reply) co_return;
    rounds.add(std::chrono::duration<double, std::milli>(Clock::now() - now).count(),
               test::QevClient::frame(id - 1, req).size(), framing::kHeaderLen + reply->body.size());
    auto next = test::text_at(reply->body, {"ev", "msg", "res", "round", "next_commit"});
    if (!next) {
      std::fprintf(stderr, "round refused: %.300s\n", reply->body.c_str());
      co_return;  // the bench's own fault
    }
    commit = std::move(*next);
    // Paced from when the round was due, not from its answer: a late answer
    // is caught up on, so the rate offered is the rate asked for until the
    // answers come later than the pace (the server no longer keeps up).
    due = std::max(due + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(1.0 / pace.rate.load())),
                   Clock::now() - 1s);
    pinged = Clock::now();
    if (due > Clock::now()) {
      asio::steady_timer pause(executor, due);
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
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
    const std::string send = R"({"op":"send_message","channel_id":)" + std::to_string(channel) +
                             R"(,"content":"","nonce":"n","sealed":{"key":{"owner":")" + sender.id() +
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
    if (!run(rt, sender.send(id++, send))) return std::nullopt;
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

// Chat slices of kSlice, for each of kBesides `pairs` times a slice without
// the rounds and one with them (the order of the two turning each time, and
// of the kBesides each pair): the delays of each kind, and those of the
// rounds answered in the slices with them (what the casino gets beside
// each load).
struct Slices {
  std::vector<double> without[kBesideCount], with[kBesideCount], rounds[kBesideCount];
  // Each slice's own p99, in the order taken: a pooled p99 rests on the
  // slowest few messages, which one disturbed slice can hold all of.
  std::vector<double> without_p99[kBesideCount], with_p99[kBesideCount];
};
std::optional<Slices> alternate(Chat& chat, test::Runtime& rt, Pace& pace, Rounds& played, Hogs& hogs, int players,
                                int pairs) {
  Slices out;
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
        auto d = chat.for_(rt, kSlice);
        if (!d) return hogs.set(Beside::nothing), std::nullopt;
        auto& into = rounds ? out.with[b] : out.without[b];
        into.insert(into.end(), d->begin(), d->end());
        (rounds ? out.with_p99[b] : out.without_p99[b]).push_back(at(*d, 0.99));
        if (rounds) {
          const auto r = played.take();
          out.rounds[b].insert(out.rounds[b].end(), r.begin(), r.end());
        }
      }
    }
  }
  hogs.set(Beside::nothing);
  pace.active = 0;
  return out;
}

// One step of the offered rate: `rate` rounds a second over as many
// players as it takes at kRoundsPerSecond each. The rounds answered per
// second and their p99.
struct Step {
  double offered = 0, answered = 0, p99_ms = 0;
};
Step offer(Pace& pace, Rounds& rounds, double rate) {
  const int players = std::min(kMaxPlayers, static_cast<int>(std::ceil(rate / kRoundsPerSecond)));
  pace.rate = rate / players;
  pace.active = players;
  std::this_thread::sleep_for(1s);  // the players at their pace
  (void)rounds.take();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(kStep);
  auto got = rounds.take();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  pace.active = 0;
  std::this_thread::sleep_for(500ms);  // the last rounds answered
  (void)rounds.take();
  return {rate, static_cast<double>(got.size()) / s, at(got, 0.99)};
}

void BM_CasinoBesideChat(benchmark::State& state) {
  for (auto _ : state) {
    Community community;
    auto owner = community.logged_in(Community::Side::chat, records::MemberRole::owner);
    if (!owner) return state.SkipWithError("owner login failed");
    std::vector<std::unique_ptr<test::QevClient>> readers, players;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(community.logged_in(Community::Side::chat));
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
      senders.push_back(community.logged_in(Community::Side::chat, records::MemberRole::admin));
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
    auto alone = alternate(chat, community.rt, pace, rounds, hogs, kPlayers, kPairs);
    if (!alone) return stop_players(), state.SkipWithError("send failed");

    // The rounds' capacity: the offered rate raised step by step until the
    // p99 of a round's answer passes kRoundLimitMs, each step beside the
    // anchor's at the same rate (the order turning each time): the bare
    // QUIC server on the server's processors answering requests and
    // answers of the rounds' sizes, each with a bare update of a player's
    // record.
    if (!add_players(kMaxPlayers)) return stop_players(), state.SkipWithError("player login failed");
    const auto [request_bytes, answer_bytes] = rounds.frame_sizes();
    std::vector<Step> steps, anchor_steps;
    {
      BareRecords records(kMaxPlayers);
      bench::BareQuicServer anchor(kMaxPlayers, request_bytes, answer_bytes,
                                   [&records](int player) { records.update(player); }, cpus().server, 4);
      const auto anchor_step = [&](double rate) {
        const auto s = anchor.offer(rate, kRoundsPerSecond, std::chrono::duration_cast<std::chrono::milliseconds>(kStep));
        anchor_steps.push_back({s.offered, s.answered, s.p99_ms});
      };
      // The anchor's connections and database warmed as the server's were
      // by the rounds so far: a first step not counted.
      (void)anchor.offer(kOffered[0], kRoundsPerSecond, std::chrono::duration_cast<std::chrono::milliseconds>(kStep));
      bool ours_held = true, anchor_held = true;
      for (double rate : kOffered) {
        const bool ours_first = steps.size() % 2 == 0;
        if (!ours_first) anchor_step(rate);
        steps.push_back(offer(pace, rounds, rate));
        if (ours_first) anchor_step(rate);
        std::fprintf(stderr, "offered %.0f rounds/s: answered %.0f/s, p99 %.2f ms; anchor %.0f/s, p99 %.2f ms\n",
                     rate, steps.back().answered, steps.back().p99_ms, anchor_steps.back().answered,
                     anchor_steps.back().p99_ms);
        ours_held = ours_held && steps.back().p99_ms <= kRoundLimitMs;
        anchor_held = anchor_held && anchor_steps.back().p99_ms <= kRoundLimitMs;
        if (!ours_held && !anchor_held) break;
      }
    }
    // The last step within the limit before the first beyond it.
    const auto held_of = [](const std::vector<Step>& all) -> const Step* {
      const Step* held = nullptr;
      for (const Step& s : all) {
        if (s.p99_ms > kRoundLimitMs) break;
        held = &s;
      }
      return held;
    };
    const Step* held = held_of(steps);
    const Step* anchor_held = held_of(anchor_steps);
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
      (void)run(community.rt, owner->ask(id++, poker(R"({"op":"tourney_unwatch","id":)" + std::to_string(*tid) + "}")));
    }
    std::this_thread::sleep_for(6s);
    const auto listed = run(community.rt, owner->ask(id++, poker(R"({"op":"tourneys"})")));
    if (!listed || count_of(listed->body, R"("phase":"running")") != tourneys) {
      stop_players();
      return state.SkipWithError("the bots' tournaments are not all running");
    }
    // What the readers have not read yet is read first, untimed.
    if (!chat.deliver(community.rt)) return stop_players(), state.SkipWithError("send failed");

    // The tables ticking: chat with and without the rounds, alternating.
    auto ticking = alternate(chat, community.rt, pace, rounds, hogs, kPlayers, kPairs);
    stop_players();
    if (!ticking) return state.SkipWithError("send failed");

    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const auto answered = [](const Step* s) { return s ? s->answered : 0; };
    state.counters["rounds_per_s"] = answered(held);
    state.counters["round_p99_ms"] = held ? held->p99_ms : 0;
    state.counters["anchor_rounds_per_s"] = answered(anchor_held);
    state.counters["anchor_round_p99_ms"] = anchor_held ? anchor_held->p99_ms : 0;
    state.counters["rounds_x_anchor"] = ratio(answered(held), answered(anchor_held));
    std::printf("rounds offered, answered/s and p99, ours | the anchor's (%zu-byte requests, %zu-byte answers):\n",
                request_bytes, answer_bytes);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::printf("  %5.0f/s: %5.0f/s %7.2f ms | %5.0f/s %7.2f ms\n", steps[i].offered, steps[i].answered,
                  steps[i].p99_ms, anchor_steps[i].answered, anchor_steps[i].p99_ms);
    }
    const auto held_text = [&](const Step* s, const std::vector<Step>& all) {
      if (!s) return std::string("none");
      const bool most = s == &all.back() && std::end(kOffered)[-1] == s->offered;
      return std::to_string(static_cast<int>(s->answered)) + "/s" + (most ? " (the most offered: not its limit)" : "");
    };
    std::printf("rounds within a p99 of %.0f ms: ours %s, the anchor %s, ratio %.2f\n", kRoundLimitMs,
                held_text(held, steps).c_str(), held_text(anchor_held, anchor_steps).c_str(),
                ratio(answered(held), answered(anchor_held)));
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
      const double round_alone = at(alone->rounds[k], 0.99), round_busy = at(ticking->rounds[k], 0.99);
      state.counters["round_alone_p99_ms" + suffix] = round_alone;
      state.counters["round_busy_p99_ms" + suffix] = round_busy;
      std::printf("  beside %s: idle casino %.2f ms, with %d players' rounds %.2f ms (%.2fx); bots' tables %.2f ms, "
                  "with the rounds too %.2f ms (%.2fx); full load over idle %.2fx; a round's p99 %.2f ms, %.2f ms "
                  "with the tables\n",
                  kName[k], idle, kPlayers, rounds_only, ratio(rounds_only, idle), tables, busy,
                  ratio(busy, tables), ratio(busy, idle), round_alone, round_busy);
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
