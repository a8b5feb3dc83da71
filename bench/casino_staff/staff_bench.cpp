// The casino's slow requests, each reading every stored player record: the
// control room's overview and search, the chips and the rating
// leaderboards, over a community of 5,000 players with records. They run on
// the casino's own executor, so what they hold up is the casino's other
// requests for their length, never chat, voice or logins (which run on the
// QUIC I/O threads). Beside each, the anchor: a bare SQLite read of every
// record's text on the same file, the floor any such request stands on.
// x_anchor is the anchor's time over ours; ours_ns is how long one request
// holds the casino's executor.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "../anchor.hpp"
#include "../casino_fakes.hpp"
#include "../short_run.hpp"
#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "db/poker.hpp"
#include "poker/fair.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/os_random.hpp"
#include "poker/progress/levels.hpp"
#include "proto/requests/poker/cms.hpp"
#include "proto/requests/poker/to_server.hpp"

namespace {

using namespace qev;

const int kPlayers = bench::shortened(5'000, 50);  // fifty in a short run (short_run.hpp)
const std::string kOwner = std::string(42, 'o') + "1";

using bench::FixedClock;
using bench::NoSender;
using bench::Seeds;

// A community of players with records, the casino of its home server, and
// a bare connection to the same file.
class Community {
 public:
  Community() {
    char name[] = "/tmp/qev-staff-bench-XXXXXX";
    dir_ = mkdtemp(name);
    db_.emplace(std::move(*db::open(dir_ / "qev.db")));
    db_->set_record_upgrade(&poker::progress::migrate_curve);
    (void)db::upsert_member(*db_, kOwner, "Owner", records::MemberRole::owner, false, 1);
    (void)db_->lock().exec("BEGIN");
    for (int i = 0; i < kPlayers; ++i) {
      const std::string uid = std::to_string(1'000'000 + i) + std::string(36, 'p');
      (void)db::upsert_member(*db_, uid, "Player " + std::to_string(i), records::MemberRole::member, false, 1);
      stored::Record r = db::fresh_poker_record();
      r.chips = 1'000 + i;
      r.xp = static_cast<std::uint64_t>(i) * 40;
      r.rating.hands = i % 7;
      r.casino["slots"] = {10, 1'000, 900, 50, 300};
      r.casino["dice"] = {5, 500, 520, 100, 200};
      (void)db::save_poker_record(*db_, uid, r, i % 3);
    }
    (void)db_->lock().exec("COMMIT");
    sqlite3_open_v2((dir_ / "qev.db").c_str(), &bare_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_prepare_v3(bare_, "SELECT uid, record, held FROM poker_records", -1, SQLITE_PREPARE_PERSISTENT, &all_,
                       nullptr);
    casino_.emplace(casino::Env{*db_, clock_, random_, sender_, staff_});
  }
  ~Community() {
    sqlite3_finalize(all_);
    sqlite3_close(bare_);
    casino_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::size_t ask(const requests::ToServer& req) {
    const casino::Reply r = casino::handle(*casino_, casino::Asker{kOwner, true, 15, 0, true}, req);
    return std::holds_alternative<poker::PokerMsg>(r) ? 1 : 0;
  }

  // Every record's text read, as any request over all records must.
  std::size_t anchor() {
    std::size_t bytes = 0;
    while (sqlite3_step(all_) == SQLITE_ROW) bytes += static_cast<std::size_t>(sqlite3_column_bytes(all_, 1));
    sqlite3_reset(all_);
    return bytes;
  }

 private:
  std::filesystem::path dir_;
  std::optional<db::Db> db_;
  FixedClock clock_{qev::Instant{}};
  Seeds random_;
  NoSender sender_;
  casino::Staff staff_{true};
  std::optional<casino::Casino> casino_;
  sqlite3* bare_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
};

void versus_reading(benchmark::State& state, const requests::ToServer& req) {
  static Community community;
  if (community.ask(req) != 1) {
    state.SkipWithError("the request was refused");
    return;
  }
  bench::versus_anchor(state, [&] { return community.ask(req); }, [&] { return community.anchor(); });
  state.counters["ms_held"] = state.counters["ours_ns"] / 1e6;
}

void BM_ControlRoomOverview(benchmark::State& state) {
  versus_reading(state, requests::ToServer(requests::to_server::Cms{requests::CmsReq(requests::cms_req::Overview{})}));
}
void BM_ControlRoomSearch(benchmark::State& state) {
  versus_reading(state, requests::ToServer(requests::to_server::Cms{requests::CmsReq(requests::cms_req::Players{"9"})}));
}
void BM_ChipsLeaderboard(benchmark::State& state) {
  versus_reading(state, requests::ToServer(requests::to_server::Leaderboard{}));
}
void BM_RatingLeaderboard(benchmark::State& state) {
  versus_reading(state, requests::ToServer(requests::to_server::Ratings{}));
}
BENCHMARK(BM_ControlRoomOverview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlRoomSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChipsLeaderboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatingLeaderboard)->Unit(benchmark::kMillisecond);

}  // namespace
