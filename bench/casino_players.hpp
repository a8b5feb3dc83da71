// The real qev-server on loopback with its casino's players, for the
// end-to-end benchmarks of the casino (bench/e2e_casino, bench/e2e_voice):
// the server pinned to two processors, the members whose delays are timed on
// the next two and the players on the others, each side with client threads
// and loopback addresses of its own; busy loops to time beside; players
// playing dice rounds at a pace set from outside, and the offered rate
// raised a step at a time; and the anchor's work for a round, a bare SQLite
// update of a player's record.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "pacing.hpp"
#include "realistic_record.hpp"
#include "relay_anchor.hpp"
#include "schedule.hpp"
#include "server_binary.hpp"
#include "short_run.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "poker/fair.hpp"
#include "proto/encoding.hpp"
#include "proto/framing.hpp"
#include "proto/json/codecs.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::bench::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using bench::at;
using bench::kPerAddress;
using bench::kServerCpus;
using bench::run;
using bench::Step;

inline constexpr int kMembersCpus = 2;          // the processors of the members whose delays are timed
inline constexpr double kRoundsPerSecond = 19;  // each player, under the 20 a second its requests refill
// The most players, at their request limit: 9,500 rounds a second (a
// benchmark that offers more gives offer() its own); a few in a short run
// (short_run.hpp).
inline const int kMaxPlayers = shortened(500, 11);
// An answer within a tenth of a second still feels immediate to a player.
inline constexpr double kRoundLimitMs = 100;
// The name the server gives its casino's thread (src/server/app/runtime.cpp).
inline constexpr std::string_view kCasinoThread = "qev-casino";
// The kinds of the server's threads its processor time is split by, found
// by the names it gives them (src/server/app/runtime.cpp): its I/O threads,
// its request pool and the casino's thread; every other thread (the main
// one, the blocking pool, the one that gives the casino its turns, the
// database's own) counts as "other", the last kind.
inline constexpr std::string_view kThreadKindNames[] = {"qev-io", "qev-requests", kCasinoThread};
inline constexpr const char* kThreadKindLabels[] = {"I/O", "requests", "casino", "other"};
inline constexpr std::size_t kThreadKinds = std::size(kThreadKindLabels);

// The processor time (s) so far of the threads of process `pid` of each
// kind, in the order of kThreadKindLabels (threads that ended are not
// counted).
inline std::vector<double> thread_kinds_cpu_seconds(pid_t pid) {
  std::vector<double> kinds(kThreadKinds, 0.0);
  for (pid_t tid : bench::threads_of(pid)) {
    const auto name = bench::thread_name(pid, tid);
    std::size_t k = 0;
    while (k < std::size(kThreadKindNames) && name != kThreadKindNames[k]) ++k;
    kinds[k] += bench::task_cpu_seconds(pid, tid).value_or(0);
  }
  return kinds;
}

// The server's processors, the first two this process may use when it
// starts; the members' whose delays are timed (the next two: a chat's
// readers, a call's listeners) and the players' (the others): apart, so
// that the players' traffic at the clients never takes a processor a
// member's clock waits for.
struct Cpus {
  std::vector<int> server, members, players, all;
};
inline const Cpus& cpus() {
  static const Cpus split = [] {
    const std::vector<int> all = bench::allowed_cpus();
    const auto cut = [&](std::size_t from, std::size_t n) {
      from = std::min(from, all.size());
      const std::size_t to = std::min(from + n, all.size());
      return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
    };
    Cpus c{cut(0, kServerCpus), cut(kServerCpus, kMembersCpus), cut(kServerCpus + kMembersCpus, all.size()), all};
    if (c.members.empty()) c.members = all;
    if (c.players.empty()) c.players = c.members;
    return c;
  }();
  return split;
}

// What else the machine runs while delays are timed: nothing, a busy loop on
// each of the server's processors (the server's own share of a busy
// machine, the clients left alone), or one on every processor (a busy
// machine, the clients starved as well).
enum class Beside { nothing, server_hogs, hogs };

// The busy loops: a thread on each processor, each spinning while the mode
// wants its processor busy and asleep otherwise. Threads of this process,
// as the server's are of the same session: the scheduler weighs each
// against each server thread, as it would other programs' threads. None in
// a short run (short_run.hpp), whose figures mean nothing: they would only
// slow the tests that run beside it.
class Hogs {
 public:
  Hogs() {
    if (short_run()) return;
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
    casino_thread_ = bench::named_thread(static_cast<pid_t>(server_pid()), kCasinoThread);
    if (!casino_thread_) {
      std::fprintf(stderr, "no one thread of the server is named %s: its processor time is not measured\n",
                   std::string(kCasinoThread).c_str());
    }
  }
  ~Community() {
    for (auto& side : endpoints_)
      for (auto& e : side) e.close(0, "bench over");
    bench::stop_server(*server_);
  }

  // The members whose delays are timed and the players are clients apart,
  // each on threads and loopback addresses of their own: what the players'
  // rounds cost the clients (their packets, their answers) never delays a
  // member's clock.
  enum class Side { members, players };

  test::Runtime& runtime(Side side) { return side == Side::members ? rt : players_rt; }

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

  // A stored member holding `roles`, logged in with the newest casino
  // level; none when the login failed.
  std::unique_ptr<test::QevClient> logged_in(Side side, records::MemberRole role = records::MemberRole::member,
                                             std::span<const std::int64_t> roles = {}) {
    crypto::Block32 seed{};
    const auto id = next_++;
    std::memcpy(seed.data(), &id, sizeof id);
    auto c = std::make_unique<test::QevClient>(seed);
    seeds_[c->id()] = seed;
    if (!db::upsert_member(*db_, c->id(), "m", role, false, 0)) return nullptr;
    if (!roles.empty() && !db::set_member_roles(*db_, c->id(), roles)) return nullptr;
    const int n = next_on_[static_cast<int>(side)]++ / kPerAddress;
    auto& on = runtime(side);
    if (!run(on, c->greet(endpoint(side, n), address_))) return nullptr;
    const auto ready = run(on, c->login({.name = "m", .caps = {"groups", "move", "casino_0_13_11"}}));
    if (!ready || ready->type != "ready") return nullptr;
    return c;
  }

  // The seed of the key of `c`, one of the members made here.
  const crypto::Block32& seed_of(const test::QevClient& c) const { return seeds_.at(c.id()); }

  // The next member logged in on `side` comes from a loopback address no
  // member has used yet: a group of new connections from new peers.
  void fresh_address(Side side) {
    int& next = next_on_[static_cast<int>(side)];
    next = (next + kPerAddress - 1) / kPerAddress * kPerAddress;
  }

  // The server's database (the bench's own handle on it), address and process id.
  db::Db& db() { return *db_; }
  const asio::ip::udp::endpoint& server_address() const { return address_; }
  std::int64_t server_pid() const { return server_->pid(); }

  // The processor time so far of the casino's thread, found by the name the
  // server gives it, and of the whole server, whole and by kind of thread.
  bench::Cpu cpu() const {
    const auto pid = static_cast<pid_t>(server_pid());
    return {casino_thread_ ? bench::task_cpu_seconds(pid, *casino_thread_) : std::nullopt,
            bench::process_cpu_seconds(pid), thread_kinds_cpu_seconds(pid)};
  }

  Pin pin_members_{cpus().members};
  test::Runtime rt{2};  // the members whose delays are timed
  Pin pin_players_{cpus().players};
  test::Runtime players_rt{4};  // the players, as many threads as the anchor's clients

 private:
  test::TempDir dir_{"qev-bench"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  std::unique_ptr<db::Db> db_;
  std::map<std::string, crypto::Block32> seeds_;
  std::vector<quic::Endpoint> endpoints_[2];  // of each side
  std::optional<pid_t> casino_thread_;
  std::uint64_t next_ = 1;
  int next_on_[2] = {0, 0};  // members logged in on each side
};

inline std::string poker_request(std::string_view msg) { return R"({"op":"poker","msg":)" + std::string(msg) + "}"; }

// One sealed message from `sender` (its request `id`) to `channel`: the
// delay (ms) until each of `readers` has it; none when the send failed or
// a reader waited 30 s.
inline std::optional<std::vector<double>> message_delays(test::Runtime& rt, test::QevClient& sender,
                                                         std::uint64_t channel, std::uint64_t id,
                                                         std::span<const std::unique_ptr<test::QevClient>> readers) {
  const auto b64 = [](std::size_t n) { return encoding::base64url_encode(std::vector<std::uint8_t>(n, 5)); };
  const std::string send = R"({"op":"send_message","channel_id":)" + std::to_string(channel) +
                           R"(,"content":"","nonce":"n","sealed":{"key":{"owner":")" + sender.id() +
                           R"(","id":")" + b64(12) + R"("},"nonce":")" + b64(12) + R"(","ct":")" + b64(64) +
                           R"(","sig":")" + b64(64) + R"("}})";
  std::vector<std::future<Clock::time_point>> arrivals;
  for (const auto& r : readers) {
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
  if (!run(rt, sender.send(id, send))) return std::nullopt;
  std::vector<double> delays;
  for (auto& a : arrivals) {
    if (a.wait_for(30s) != std::future_status::ready) return std::nullopt;
    delays.push_back(std::chrono::duration<double, std::milli>(a.get() - sent_at).count());
  }
  return delays;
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
  bench::Schedule schedule;        // when each active player plays
};

// The times of answered rounds, as many players add them, and the largest
// round request and answer.
class Rounds {
 public:
  void add(const bench::Timed& t, std::size_t request_bytes, std::size_t answer_bytes) {
    times_.add(t);
    std::lock_guard lock(mutex_);
    request_bytes_ = std::max(request_bytes_, request_bytes);
    answer_bytes_ = std::max(answer_bytes_, answer_bytes);
  }
  // The largest round request and answer so far, as whole frames.
  std::pair<std::size_t, std::size_t> frame_sizes() {
    std::lock_guard lock(mutex_);
    return {request_bytes_, answer_bytes_};
  }
  // The times since the last take.
  std::vector<bench::Timed> take() { return times_.take(); }

 private:
  bench::Answers times_;
  std::mutex mutex_;
  std::size_t request_bytes_ = 0, answer_bytes_ = 0;
};

// GCC 12 inlines Asio's frame allocator into the coroutine below where a
// caller spawns it, and then mistakes the matching frame delete for a
// mismatched one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// One player, number `n`: opens the casino, then plays dice rounds paced to
// the rate while among the active players, until `stop`.
inline asio::awaitable<void> play(test::QevClient& c, int n, Pace& pace, Rounds& rounds, std::uint64_t first_id) {
  auto executor = co_await asio::this_coro::executor;
  std::uint64_t id = first_id;
  // The request outlives the ask, which only views it.
  const std::string open = poker_request(R"({"op":"casino","req":{"do":"open"}})");
  auto opening = c.ask(id++, open);
  auto opened = co_await std::move(opening);
  if (!opened) co_return;
  std::string commit = test::text_at(opened->body, {"ev", "msg", "res", "view", "commit"}).value_or("");
  bench::Pacer pacer(pace.schedule, n);
  auto pinged = Clock::now();
  while (!pace.stop.load() && n < pace.keep.load()) {
    const auto now = Clock::now();
    const int active = pace.active.load();
    const auto turn = pacer.ask_at(now, active, pace.rate.load());
    if (!turn) {
      if (now - pinged > 2s) {
        const std::string ping = R"({"op":"ping","t":1})";
        auto pinging = c.ask(id++, ping);
        if (!co_await std::move(pinging)) co_return;
        pinged = now;
      }
      asio::steady_timer pause(executor, 20ms);
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    if (*turn > now) {
      asio::steady_timer pause(executor, *turn);
      co_await pause.async_wait(asio::use_awaitable);
      continue;  // the pace may have changed meanwhile
    }
    const std::string seed = encoding::hex_lower(poker::fair::test_seed(id));
    const std::string req = poker_request(R"({"op":"casino","req":{"do":"play","commit":")" + commit + R"(","seed":")" +
                                  seed + R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}}})");
    auto asking = c.ask(id++, req);
    auto reply = co_await std::move(asking);
    if (!reply) co_return;
    // Timed from when the round was due (pacing.hpp); the next one is paced
    // from that moment too, not from this answer (schedule.hpp).
    rounds.add(pacer.answered(now, Clock::now(), active, pace.rate.load()), test::QevClient::frame(id - 1, req).size(),
               framing::kHeaderLen + reply->body.size());
    auto next = test::text_at(reply->body, {"ev", "msg", "res", "round", "next_commit"});
    if (!next) {
      std::fprintf(stderr, "round refused: %.300s\n", reply->body.c_str());
      co_return;  // the bench's own fault
    }
    commit = std::move(*next);
    pinged = Clock::now();
  }
}

#pragma GCC diagnostic pop

// One step of the offered rate: `rate` rounds a second over as many
// players as it takes at kRoundsPerSecond each (of the first `most`),
// timed for `span` once they have had `settle` to reach the pace, then
// `drain` for the last answers: the rounds answered a second, their times,
// whether it held within kRoundLimitMs (pacing.hpp) and, where `cpu` reads
// the server's processor time, that per round.
inline Step offer(Pace& pace, Rounds& rounds, double rate, Clock::duration span, Clock::duration settle = 1s,
                  Clock::duration drain = 500ms, const bench::CpuReader& cpu = {}, int most = kMaxPlayers) {
  const int players = std::min(most, static_cast<int>(std::ceil(rate / kRoundsPerSecond)));
  pace.rate = rate / players;
  pace.active = players;
  std::this_thread::sleep_for(settle);  // the players at their pace
  (void)rounds.take();
  const bench::Cpu cpu0 = cpu ? cpu() : bench::Cpu{};
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  auto got = rounds.take();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const bench::Cpu cpu1 = cpu ? cpu() : bench::Cpu{};
  pace.active = 0;
  std::this_thread::sleep_for(drain);  // the last rounds answered
  (void)rounds.take();
  return bench::step_of(rate, s, std::move(got), kRoundLimitMs, cpu0, cpu1);
}

}  // namespace qev::bench::e2e
