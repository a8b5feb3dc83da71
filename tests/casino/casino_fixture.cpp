#include <sqlite3.h>

#include "db/open.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino::testing {

namespace {

db::Db open_or_die(const std::filesystem::path& path) {
  auto db = db::open(path);
  if (!db) {
    ADD_FAILURE() << "opening " << path << ": " << db.error();
    std::abort();
  }
  return std::move(*db);
}

int progress(void* injector) { return static_cast<FaultInjector*>(injector)->on_progress(); }

int trace(unsigned, void* injector, void*, void* sql) {
  static_cast<FaultInjector*>(injector)->on_statement(static_cast<const char*>(sql));
  return 0;
}

}  // namespace

// ---- FaultInjector

bool another_point(std::uint64_t k) {
  constexpr std::uint64_t kMostPoints = 2'000;
  if (::testing::Test::HasFailure()) return false;
  if (k <= kMostPoints) return true;
  ADD_FAILURE() << "a failure injected at each of " << kMostPoints
                << " points, and the operation still met one: a run that meets none never came";
  return false;
}

FaultInjector::FaultInjector(db::Db& db) : db_(db) {
  auto conn = db_.lock();
  raw_ = conn.raw();
  sqlite3_progress_handler(conn.raw(), 1, &progress, this);
  sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_STMT, &trace, this);
}

FaultInjector::~FaultInjector() {
  auto conn = db_.lock();
  sqlite3_progress_handler(conn.raw(), 0, nullptr, nullptr);
  sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
}

void FaultInjector::fail_at(std::uint64_t k) {
  mode_ = Mode::at;
  target_ = k;
  checks_ = 0;
  fired_ = false;
}

void FaultInjector::fail_randomly(double chance, std::uint32_t seed) {
  mode_ = Mode::random;
  chance_ = chance;
  rng_.seed(seed);
  checks_ = 0;
  fired_ = false;
}

void FaultInjector::off() { mode_ = Mode::off; }

void FaultInjector::on_statement(const char* sql) {
  in_rollback_ = std::string_view(sql).starts_with("ROLLBACK");
  in_commit_ = std::string_view(sql).starts_with("COMMIT");
}

int FaultInjector::on_progress() {
  if (mode_ == Mode::off || in_rollback_) return 0;
  if (in_commit_ && sqlite3_get_autocommit(raw_) != 0) return 0;
  ++checks_;
  bool fail = false;
  if (mode_ == Mode::at) fail = checks_ == target_;
  else fail = std::uniform_real_distribution<double>(0, 1)(rng_) < chance_;
  if (fail) fired_ = true;
  return fail ? 1 : 0;
}

// ---- RecordingSender

void RecordingSender::to_member(std::string_view uid, const poker::PokerMsg& msg) {
  sent.push_back({std::string(uid), 0, msg});
}
void RecordingSender::to_member_from(std::string_view uid, std::uint8_t least, const poker::PokerMsg& msg) {
  sent.push_back({std::string(uid), least, msg});
}
void RecordingSender::broadcast_from(std::uint8_t least, const poker::PokerMsg& msg) {
  sent.push_back({{}, least, msg});
}

// ---- CasinoTest

CasinoTest::CasinoTest() : db(open_or_die(dir / "qev.db")) {}
CasinoTest::~CasinoTest() = default;

std::int64_t CasinoTest::chips_of(const std::string& uid) {
  auto r = db::poker_record(db, uid);
  return r ? static_cast<std::int64_t>(r->record.chips) : -1;
}

std::int64_t CasinoTest::held_of(const std::string& uid) {
  auto r = db::poker_record(db, uid);
  return r ? static_cast<std::int64_t>(r->held) : -1;
}

void CasinoTest::TearDown() { expect_cached_as_stored(casino, db); }

void CasinoTest::give(const std::string& uid, std::uint64_t chips, std::uint64_t held) {
  stored::Record r = db::fresh_poker_record();
  r.chips = chips;
  store(uid, r, held);
}

void CasinoTest::store(const std::string& uid, const stored::Record& r, std::uint64_t held) {
  casino.state.records.clear();
  ASSERT_TRUE(db::save_poker_record(db, uid, r, held).ok());
}

void CasinoTest::expect_cached_as_stored(const Casino& c, db::Db& db) {
  for (const auto& [uid, cached] : c.state.records.all()) {
    auto stored = db::poker_record(db, uid);
    ASSERT_TRUE(stored.ok()) << uid << ": " << stored.error();
    EXPECT_EQ(json::to_json(cached.record), json::to_json(stored->record)) << uid;
    EXPECT_EQ(cached.held, stored->held) << uid;
  }
}

std::optional<std::string> CasinoTest::meta(const std::string& key) {
  EXPECT_TRUE(casino.state.meta.flush(db).ok());
  return db::meta_get(db, key);
}

void CasinoTest::set_meta(const std::string& key, const std::string& value) {
  ASSERT_TRUE(db::meta_set(db, key, value).ok());
}

void CasinoTest::sql(const std::string& text) {
  casino.state.records.clear();
  auto conn = db.lock();
  auto s = conn.exec_batch(text.c_str());
  ASSERT_TRUE(s.ok()) << text << ": " << s.error();
}

}  // namespace qev::casino::testing
