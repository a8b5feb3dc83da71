/*
 * Gives the casino tests two ways to look at one database file: through the Db the casino itself
 * uses, and through a second SQLite connection that sees only committed data. Records and raw SQL
 * are written straight to the database, so the casino's cached records are dropped first, and each
 * test ends by comparing the cache with what is stored. A commit hook on the shared connection
 * turns a chosen number of COMMITs into rollbacks.
 */
#include <sqlite3.h>

#include "db/open.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "platform/files.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino::testing {

namespace {

// Aborts when the file does not open: the CasinoTest constructor needs a Db to initialise its
// member, and ADD_FAILURE alone would let it carry on without one.
db::Db open_or_die(const std::filesystem::path& path) {
  auto db = db::open(path);
  if (!db) {
    ADD_FAILURE() << "opening " << path << ": " << db.error();
    std::abort();
  }
  return std::move(*db);
}

}  // namespace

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

// ---- Committed

Committed::Committed(const std::filesystem::path& file) {
  if (sqlite3_open_v2(platform::utf8_text(file).c_str(), &handle_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "opening " << file << " again: " << sqlite3_errmsg(handle_);
  }
  // A read may meet the log being started over for a moment.
  sqlite3_busy_timeout(handle_, 2'000);
}

Committed::~Committed() { sqlite3_close(handle_); }

// Runs a one-parameter query and gives the first column of its first row. No row and a NULL value
// both give nullopt without failing the test; an SQLite error gives nullopt and fails it.
std::optional<std::string> Committed::text(const char* sql, const std::string& key) {
  sqlite3_stmt* stmt = nullptr;
  std::optional<std::string> out;
  if (sqlite3_prepare_v2(handle_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle_);
    return out;
  }
  sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle_);
  }
  sqlite3_finalize(stmt);
  return out;
}

std::int64_t Committed::chips(const std::string& uid) {
  // A record without chips extracts as NULL, so it reads as -1 just as a missing row does.
  const auto chips = text("SELECT json_extract(record, '$.chips') FROM poker_records WHERE uid = ?1", uid);
  return chips ? std::stoll(*chips) : -1;
}

std::optional<std::string> Committed::meta(const std::string& key) {
  return text("SELECT value FROM meta WHERE key = ?1", key);
}

bool Committed::writable() {
  // With no wait, a lock held elsewhere makes BEGIN IMMEDIATE fail at once instead of after two
  // seconds; ROLLBACK then frees the lock this probe took.
  sqlite3_busy_timeout(handle_, 0);
  const bool begun = sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (begun) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(handle_, 2'000);
  return begun;
}

// ---- FailingCommits

FailingCommits::FailingCommits(db::Db& db) : db_(db) {
  auto conn = db_.lock();
  sqlite3_commit_hook(conn.raw(), &FailingCommits::on_commit, this);
}

FailingCommits::~FailingCommits() {
  auto conn = db_.lock();
  // The hook holds this object's address, so it must go before the object does.
  sqlite3_commit_hook(conn.raw(), nullptr, nullptr);
}

int FailingCommits::on_commit(void* self) {
  auto* commits = static_cast<FailingCommits*>(self);
  int left = commits->left_.load();
  // A failed exchange reloads left, so each armed failure is spent once. After fail_next(2), left_
  // goes 2, 1, 0: two COMMITs roll back, and the third finds 0 and goes through.
  while (left > 0 && !commits->left_.compare_exchange_weak(left, left - 1)) {
  }
  if (left <= 0) return 0;
  ++commits->failed_;
  return 1;  // the COMMIT becomes a rollback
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
  // A record cached before this write would differ from the database and fail the check in
  // TearDown.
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
