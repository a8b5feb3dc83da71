// Rounds queued on the casino's service as a busy casino finds them, the
// operations sharing their commits in groups of at most `per_commit`
// (Parts::most_per_commit): 1 is a commit per round, as before groups. A
// batch of rounds of as many players, members' requests each awaited by a
// caller, is queued at once, so the casino's thread runs them back to back;
// ours_ns is its time per round, from its start on the batch to the last
// answer. The anchor does the same stores bare:
// the round's update of its player's record text, `per_commit` of them in
// one SQLite transaction on a file set up alike (x_anchor: its time over
// ours). The log is folded apart as in the server (Db::fold_log_apart), and
// the books written behind are stored every 512 rounds, as the tick does.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <array>
#include <chrono>
#include <future>
#include <thread>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../anchor.hpp"
#include "../casino_fakes.hpp"
#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/ledger/sessions.hpp"
#include "casino/recovery.hpp"
#include "casino/service.hpp"
#include "casino/staff.hpp"
#include "db/open.hpp"
#include "db/poker.hpp"
#include "poker/casino/round.hpp"
#include "poker/fair.hpp"
#include "poker/progress/levels.hpp"
#include "proto/json/writer.hpp"
#include "proto/requests/poker/to_server.hpp"

// Named, not anonymous: the service's coroutine frames hold its operations.
namespace qev::bench::groups {

using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 32;  // the most in one group below
constexpr int kBatch = 256;   // rounds queued at once

std::string member(int i) { return std::string(42, 'p') + static_cast<char>('A' + i); }

// One player's dice round with the commitment last shown, as a member's
// request hands it to the service; every 512th round also stores the books.
struct GroupRound {
  int player;
  std::uint64_t* rounds;
  void operator()(casino::Casino& c) const {
    const std::string uid = member(player);
    const auto& s = casino::ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
    requests::casino_req::Play play{poker::casino::commit(s.seed), poker::fair::test_seed(s.nonce),
                                    requests::Bet(requests::bet::Dice{100, 5'000, true})};
    const requests::ToServer req(requests::to_server::Casino{requests::CasinoReq(std::move(play))});
    const casino::Reply r = casino::handle(c, casino::Asker{uid, false, 15, 0}, req);
    benchmark::DoNotOptimize(r);
    if (++*rounds % 512 == 0) (void)c.state.meta.flush(c.env.db);
  }
};

struct RecoverAll {
  void operator()(casino::Casino& c) const { casino::recover(c); }
};

// Holds the casino's thread until released.
struct HoldAll {
  std::promise<void>* held;
  std::shared_future<void> released;
  void operator()(casino::Casino&) const {
    held->set_value();
    released.wait();
  }
};

class GroupBench {
 public:
  explicit GroupBench(std::size_t per_commit) {
    char name[] = "/tmp/qev-group-bench-XXXXXX";
    dir_ = mkdtemp(name);
    db_.emplace(std::move(*db::open(dir_ / "ours.db")));
    db_->set_record_upgrade(&poker::progress::migrate_curve);
    (void)db_->fold_log_apart();
    { auto anchor = db::open(dir_ / "bare.db"); }
    sqlite3_open_v2((dir_ / "bare.db").c_str(), &bare_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(bare_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;",
                 nullptr, nullptr, nullptr);
    for (int i = 0; i < kPlayers; ++i) {
      stored::Record r = db::fresh_poker_record();
      r.chips = 1'000'000'000'000;
      (void)db::save_poker_record(*db_, member(i), r, 0);
    }
    service_ = std::make_shared<casino::Service>(
        thread_.get_executor(),
        casino::Parts{*db_, std::make_unique<bench::FixedClock>(), std::make_unique<bench::Seeds>(),
                      std::make_unique<bench::NoSender>(), std::make_shared<casino::Staff>(false), {}, {},
                      per_commit});
    await(RecoverAll{});
    // A few rounds each first, so the anchor stores records as big as ours.
    (void)rounds(8 * kPlayers);
    prepare_anchor();
  }
  ~GroupBench() {
    service_.reset();
    thread_.join();
    sqlite3_finalize(update_);
    sqlite3_close(bare_);
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Queues `n` rounds of the players in turn, each a call awaited by a
  // caller of its own, behind an operation that holds the casino until all
  // are queued; gives the time from their release to the last answer.
  Clock::duration rounds(int n) {
    std::promise<void> release, held;
    service_->post(HoldAll{&held, release.get_future().share()});
    held.get_future().wait();
    std::vector<std::future<void>> answered;
    answered.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      answered.push_back(asio::co_spawn(
          callers_,
          [service = service_, op = GroupRound{i % kPlayers, &played_}]() -> asio::awaitable<void> {
            auto called = service->call(op);
            co_await std::move(called);
          },
          asio::use_future));
    }
    while (service_->waiting() < static_cast<std::size_t>(n)) std::this_thread::yield();
    const auto t0 = Clock::now();
    release.set_value();
    for (auto& a : answered) a.get();
    return Clock::now() - t0;
  }

  // `n` bare updates of the players' records, `per_commit` to a transaction.
  Clock::duration anchor(int n, int per_commit) {
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (i % per_commit == 0) sqlite3_exec(bare_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      const std::string& text = texts_[i % kPlayers][flip_[i % kPlayers] ^= 1];
      const std::string uid = member(i % kPlayers);
      sqlite3_bind_text(update_, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      sqlite3_bind_text(update_, 2, uid.data(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
      benchmark::DoNotOptimize(sqlite3_step(update_));
      sqlite3_reset(update_);
      if (i % per_commit == per_commit - 1 || i == n - 1) sqlite3_exec(bare_, "COMMIT", nullptr, nullptr, nullptr);
    }
    return Clock::now() - t0;
  }

 private:
  template <class Op>
  void await(Op op) {
    asio::co_spawn(
        callers_,
        [service = service_, op]() -> asio::awaitable<void> {
          auto called = service->call(op);
          (void)co_await std::move(called);
        },
        asio::use_future)
        .get();
  }

  // Each player's record text as a round saves it, two of them in turn:
  // SQLite leaves a page alone when a row is rewritten with its own bytes.
  void prepare_anchor() {
    texts_.resize(kPlayers);
    flip_.assign(kPlayers, 0);
    for (int i = 0; i < kPlayers; ++i) {
      auto r = db::poker_record(*db_, member(i));
      texts_[i][0] = json::to_json(r->record);
      ++r->record.chips;
      texts_[i][1] = json::to_json(r->record);
      sqlite3_stmt* insert = nullptr;
      sqlite3_prepare_v2(bare_, "INSERT INTO poker_records VALUES (?1, ?2, 0)", -1, &insert, nullptr);
      const std::string uid = member(i);
      sqlite3_bind_text(insert, 1, uid.data(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, texts_[i][0].data(), static_cast<int>(texts_[i][0].size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_finalize(insert);
    }
    sqlite3_prepare_v3(bare_, "UPDATE poker_records SET record = ?1, held = 0 WHERE uid = ?2", -1,
                       SQLITE_PREPARE_PERSISTENT, &update_, nullptr);
  }

  std::filesystem::path dir_;
  std::optional<db::Db> db_;
  // The casino's thread and the callers' outlive the service.
  asio::thread_pool thread_{1};
  asio::thread_pool callers_{1};
  std::shared_ptr<casino::Service> service_;
  std::uint64_t played_ = 0;  // the casino's thread's
  sqlite3* bare_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  std::vector<std::array<std::string, 2>> texts_;
  std::vector<unsigned> flip_;
};

void BM_RoundsPerCommit(benchmark::State& state) {
  const auto per_commit = static_cast<int>(state.range(0));
  GroupBench bench(static_cast<std::size_t>(per_commit));
  Clock::duration ours{}, anchor{};
  for (auto _ : state) {
    ours += bench.rounds(kBatch);
    anchor += bench.anchor(kBatch, per_commit);
  }
  bench::report_versus(state, ours, anchor, static_cast<double>(state.iterations()) * kBatch);
  state.counters["rounds_per_s"] = 1e9 / state.counters["ours_ns"];
}
BENCHMARK(BM_RoundsPerCommit)->Arg(1)->Arg(4)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace qev::bench::groups
