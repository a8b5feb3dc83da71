/*
 * Hooks two SQLite callbacks on one connection: the trace callback notes whether a rollback or
 * commit is starting, and the progress callback uses that to decide whether this check may fail. A
 * nonzero return from the latter interrupts the running statement. Both hooks hold a pointer to
 * the injector, so the destructor removes them.
 */
#include "support/fault_injector.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

#include "db/db.hpp"

namespace qev::testing {

namespace {

int progress(void* injector) { return static_cast<FaultInjector*>(injector)->on_progress(); }

int trace(unsigned, void* injector, void*, void* sql) {
  static_cast<FaultInjector*>(injector)->on_statement(static_cast<const char*>(sql));
  return 0;
}

}  // namespace

bool another_point(std::uint64_t k) {
  constexpr std::uint64_t kMostPoints = 2'000;
  if (::testing::Test::HasFailure()) return false;
  // Point 2,000 is still tried; 2,001 ends the loop with a test failure.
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
  // Autocommit is off inside a transaction and on again once the commit has ended it, which tells
  // the late check from earlier ones.
  if (in_commit_ && sqlite3_get_autocommit(raw_) != 0) return 0;
  ++checks_;
  bool fail = false;
  // Equality fails one check only: with target 3, checks 1 and 2 pass, the third fails and the
  // fourth passes.
  if (mode_ == Mode::at) fail = checks_ == target_;
  else fail = std::uniform_real_distribution<double>(0, 1)(rng_) < chance_;
  if (fail) fired_ = true;
  return fail ? 1 : 0;
}

}  // namespace qev::testing
