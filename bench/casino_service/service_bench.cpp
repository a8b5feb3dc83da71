// Single-player casino rounds through the casino's entry, each one whole
// transaction with its record saved (the stake, the take, the pools, the
// payout, the member's progress, the statistics, the Bonfire), beside the
// anchor: a bare SQLite update of the same record text in its own
// transaction on a file set up alike. x_anchor is the anchor's time over
// ours (the goal: 0.7 or more on the executor, 0.5 through the service).
//
// A round stores two pages, not one: its player's record, and the Friday
// pool that the round's house take grows, which is stored with the round so
// that a crash cannot lose the pool's share (only the books are written
// behind). So each benchmark also runs a second anchor beside the first:
// the bare update of the record and of the pool in one transaction, the
// least that SQLite must do to store a round ("x_two_pages": its time over
// ours).
//
// The anchors' texts change at every update, as a round's record does:
// SQLite leaves a page alone when a row is rewritten with the very bytes it
// holds, and such an update would store nothing.
//
// Two forms: the round as the executor runs it (the entry called in place),
// and the whole trip through the service's strand from another thread's
// coroutine, as a member's request takes it; "trip_ns" is that trip with an
// operation that does nothing, in the same run: two threads woken in turn.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "../anchor.hpp"
#include "../casino_fakes.hpp"
#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/ledger/sessions.hpp"
#include "casino/recovery.hpp"
#include "casino/sender.hpp"
#include "casino/service.hpp"
#include "casino/staff.hpp"
#include "db/open.hpp"
#include "db/poker.hpp"
#include "poker/casino/round.hpp"
#include "poker/fair.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/progress/levels.hpp"
#include "proto/json/writer.hpp"
#include "proto/requests/poker/to_server.hpp"

namespace {

using namespace qev;

const bool kHeapKept = [] {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  return true;
}();

const std::string kMember = std::string(42, 'm') + "1";

using bench::FixedClock;
using bench::NoSender;
using bench::Seeds;

// A dice round with the commitment the member was shown.
struct Player {
  explicit Player(casino::Casino& c) : c_(c) {}
  requests::ToServer next() {
    const casino::ledger::CasinoSession& s = casino::ledger::casino_session(c_.state.casino_sessions, kMember,
                                                                            c_.env.random);
    requests::casino_req::Play play{poker::casino::commit(s.seed), poker::fair::test_seed(++n_),
                                    requests::Bet(requests::bet::Dice{100, 5'000, true})};
    return requests::ToServer(requests::to_server::Casino{requests::CasinoReq(std::move(play))});
  }
  casino::Casino& c_;
  std::uint64_t n_ = 0;
};

class Bench {
 public:
  Bench() {
    char name[] = "/tmp/qev-casino-bench-XXXXXX";
    dir_ = mkdtemp(name);
    db_.emplace(std::move(*db::open(dir_ / "ours.db")));
    db_->set_record_upgrade(&poker::progress::migrate_curve);
    { auto anchor = db::open(dir_ / "bare.db"); }
    sqlite3_open_v2((dir_ / "bare.db").c_str(), &bare_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(bare_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;",
                 nullptr, nullptr, nullptr);
    stored::Record r = db::fresh_poker_record();
    r.chips = 1'000'000'000'000;
    (void)db::save_poker_record(*db_, kMember, r, 0);
  }
  ~Bench() {
    sqlite3_finalize(begin_);
    sqlite3_finalize(update_);
    sqlite3_finalize(commit_);
    sqlite3_finalize(pool_);
    sqlite3_close(bare_);
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  db::Db& db() { return *db_; }

  // The record text a round saves, stored bare in its own transaction.
  void prepare_anchor() {
    auto r = db::poker_record(*db_, kMember);
    texts_[0] = json::to_json(r->record);
    ++r->record.chips;  // the same length but for a carry now and then
    texts_[1] = json::to_json(r->record);
    const std::string& text_ = texts_[0];
    sqlite3_exec(bare_, ("INSERT INTO poker_records VALUES ('" + kMember + "', '" + text_ + "', 0)").c_str(),
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(bare_, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &begin_, nullptr);
    sqlite3_prepare_v3(bare_, "UPDATE poker_records SET record = ?1, held = ?2 WHERE uid = ?3", -1,
                       SQLITE_PREPARE_PERSISTENT, &update_, nullptr);
    sqlite3_prepare_v3(bare_, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit_, nullptr);
    sqlite3_exec(bare_, "INSERT INTO meta VALUES ('poker_friday_pool', '0')", nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(bare_, "UPDATE meta SET value = ?1 WHERE key = 'poker_friday_pool'", -1,
                       SQLITE_PREPARE_PERSISTENT, &pool_, nullptr);
  }
  int anchor() { return update(false); }
  // The record and the Friday pool, as a round stores them.
  int two_pages() { return update(true); }

 private:
  int update(bool pool) {
    sqlite3_step(begin_);
    sqlite3_reset(begin_);
    const std::string& text = texts_[flip_ ^= 1];
    sqlite3_bind_text(update_, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update_, 2, 0);
    sqlite3_bind_text(update_, 3, kMember.data(), static_cast<int>(kMember.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(update_);
    sqlite3_reset(update_);
    if (pool) {
      sqlite3_bind_int64(pool_, 1, static_cast<sqlite3_int64>(++pool_chips_));
      sqlite3_step(pool_);
      sqlite3_reset(pool_);
    }
    sqlite3_step(commit_);
    sqlite3_reset(commit_);
    return rc;
  }

  std::filesystem::path dir_;
  std::optional<db::Db> db_;
  sqlite3* bare_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* pool_ = nullptr;
  std::uint64_t pool_chips_ = 0;
  std::string texts_[2];
  unsigned flip_ = 0;
};

bool played(const casino::Reply& r) { return std::holds_alternative<poker::PokerMsg>(r); }

using Clock = std::chrono::steady_clock;
constexpr int kBlock = bench::kVersusBlock;

// The time of kBlock calls of `f`.
template <class F>
Clock::duration timed(F f) {
  const auto t0 = Clock::now();
  for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(f());
  return Clock::now() - t0;
}

// Our rounds' time and the two anchors', their blocks alternating.
struct Times {
  Clock::duration ours{}, anchor{}, two_pages{};
  void report(benchmark::State& state) const {
    const double calls = static_cast<double>(state.iterations()) * kBlock;
    bench::report_versus(state, ours, anchor, calls);
    const double two_pages_ns = std::chrono::duration<double, std::nano>(two_pages).count() / calls;
    state.counters["two_pages_ns"] = two_pages_ns;
    state.counters["x_two_pages"] = two_pages_ns / state.counters["ours_ns"];
    state.counters["rounds_per_s"] = 1e9 / state.counters["ours_ns"];
  }
};

void BM_RoundOnTheExecutor(benchmark::State& state) {
  Bench bench;
  FixedClock clock{qev::Instant{}};
  Seeds random;
  NoSender sender;
  casino::Staff staff(false);
  casino::Casino c(casino::Env{bench.db(), clock, random, sender, staff});
  casino::recover(c);
  Player player(c);
  const casino::Asker who{kMember, false, 15, 0};
  // A few rounds first, so the anchor stores a record as big as ours do.
  for (int i = 0; i < 50; ++i) (void)casino::handle(c, who, player.next());
  bench.prepare_anchor();
  std::uint64_t rounds = 0;
  const auto round = [&] {
    const casino::Reply r = casino::handle(c, who, player.next());
    if (!played(r)) state.SkipWithError("a round was refused");
    // The tick stores the books written behind every 200 ms; once every
    // 500 rounds is more often than that at these rates.
    if (++rounds % 500 == 0) (void)c.state.meta.flush(bench.db());
    return r.index();
  };
  Times t;
  for (auto _ : state) {
    t.ours += timed([&] { return round(); });
    t.anchor += timed([&] { return bench.anchor(); });
    t.two_pages += timed([&] { return bench.two_pages(); });
  }
  t.report(state);
}
BENCHMARK(BM_RoundOnTheExecutor);

// The operation a member's request hands the service: a round with the
// commitment the member was last shown.
struct PlayRound {
  std::uint64_t* rounds;
  casino::Reply operator()(casino::Casino& c) const {
    const auto& s = casino::ledger::casino_session(c.state.casino_sessions, kMember, c.env.random);
    requests::casino_req::Play play{poker::casino::commit(s.seed), poker::fair::test_seed(s.nonce),
                                    requests::Bet(requests::bet::Dice{100, 5'000, true})};
    const requests::ToServer req(requests::to_server::Casino{requests::CasinoReq(std::move(play))});
    casino::Reply r = casino::handle(c, casino::Asker{kMember, false, 15, 0}, req);
    if (++*rounds % 500 == 0) (void)c.state.meta.flush(c.env.db);
    return r;
  }
};

struct Recover {
  void operator()(casino::Casino& c) const { casino::recover(c); }
};

// An operation that does nothing: what the trip to the casino's executor
// and back costs alone.
struct Nothing {
  int operator()(casino::Casino&) const { return 0; }
};

// One member's requests, each awaited in turn by a coroutine on the
// connections' executor as the request loop awaits it: the trip to the
// casino's executor and back is counted, the benchmark's own wait for the
// coroutine is not (it runs 32 rounds per wait).
void BM_RoundThroughTheService(benchmark::State& state) {
  Bench bench;
  asio::thread_pool connections(1), blocking(1);
  auto service = std::make_shared<casino::Service>(
      blocking.get_executor(), casino::Parts{bench.db(), std::make_unique<FixedClock>(), std::make_unique<Seeds>(),
                                             std::make_unique<NoSender>(), std::make_shared<casino::Staff>(false)});
  std::uint64_t rounds = 0;
  // Runs `n` requests one after the other; gives the time they took. The
  // caller holds no share of the service: its frame may end on the
  // connections' thread after the wait, and were it the last owner it would
  // end the service's strand there, after the blocking pool that the
  // strand's service belongs to.
  const auto requests = [&](auto op, int n) {
    return asio::co_spawn(
               connections,
               [service = service.get(), op, n]() -> asio::awaitable<Clock::duration> {
                 const auto t0 = Clock::now();
                 for (int i = 0; i < n; ++i) {
                   auto called = service->call(op);
                   if constexpr (std::is_void_v<decltype(op(std::declval<casino::Casino&>()))>) {
                     co_await std::move(called);
                   } else {
                     auto r = co_await std::move(called);
                     benchmark::DoNotOptimize(r);
                   }
                 }
                 co_return Clock::now() - t0;
               },
               asio::use_future)
        .get();
  };
  (void)requests(Recover{}, 1);
  (void)requests(PlayRound{&rounds}, 50);
  bench.prepare_anchor();
  Times t;
  Clock::duration trips{};
  for (auto _ : state) {
    t.ours += requests(PlayRound{&rounds}, kBlock);
    t.anchor += timed([&] { return bench.anchor(); });
    t.two_pages += timed([&] { return bench.two_pages(); });
    trips += requests(Nothing{}, kBlock);
  }
  t.report(state);
  state.counters["trip_ns"] =
      std::chrono::duration<double, std::nano>(trips).count() / (static_cast<double>(state.iterations()) * kBlock);
}
BENCHMARK(BM_RoundThroughTheService);

}  // namespace
