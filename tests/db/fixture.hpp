// The database tests' fixture: a real SQLite file in a fresh temporary
// folder, opened through db::open, with raw SQL at hand to set up rows the
// queries would never write and to inject failures (a trigger that raises,
// a table renamed away).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "db/open.hpp"
#include "support/temp_dir.hpp"

namespace qev::db::testing {

// Any fixed time: queries take `now` as a parameter.
inline constexpr std::int64_t kNow = 1'700'000'000'000;
inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

// Member ids: 43 characters like real ones, in a known byte order.
inline const std::string kAnn = "A" + std::string(42, 'a');
inline const std::string kBob = "B" + std::string(42, 'b');
inline const std::string kCat = "C" + std::string(42, 'c');
inline const std::string kDan = "D" + std::string(42, 'd');
inline const std::string kEve = "E" + std::string(42, 'e');

class TempDir : public test::TempDir {
 public:
  TempDir() : test::TempDir("qev-db-test") {}
};

// Opens the database or ends the test program: every test needs one.
inline Db open_or_die(const std::filesystem::path& path) {
  auto db = open(path);
  if (!db) {
    ADD_FAILURE() << "opening " << path << ": " << db.error();
    std::abort();
  }
  return std::move(*db);
}

// Runs SQL text (several statements) on a held connection.
inline void run_sql(Db& db, const std::string& text) {
  auto conn = db.lock();
  auto s = conn.exec_batch(text.c_str());
  ASSERT_TRUE(s.ok()) << text << ": " << s.error();
}

// The first column of the first row as an integer; -1 when there is none.
inline std::int64_t int_of(Db& db, const std::string& text) {
  auto conn = db.lock();
  auto stmt = conn.prepare(text);
  EXPECT_TRUE(stmt.ok()) << text;
  if (!stmt.ok()) return -1;
  auto row = stmt->step();
  if (!row.ok() || !*row) return -1;
  Row r = stmt->row();
  return r.int64(0);
}

// A trigger named `name` that makes `event` ("INSERT ON invites", "DELETE
// ON messages" ...) fail with the message "boom".
inline void fail_on(Db& db, std::string_view name, std::string_view event) {
  run_sql(db, "CREATE TRIGGER " + std::string(name) + " BEFORE " + std::string(event) +
                  " BEGIN SELECT RAISE(ABORT, 'boom'); END");
}

class DbTest : public ::testing::Test {
 protected:
  TempDir dir;
  Db db = open_or_die(dir.path() / "qev.db");

  void sql(const std::string& text) { run_sql(db, text); }
  std::int64_t count(const std::string& text) { return int_of(db, text); }
};

}  // namespace qev::db::testing
