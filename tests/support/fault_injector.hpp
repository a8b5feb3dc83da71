// FaultInjector makes SQLite itself fail statements of one database
// connection at chosen or random points, so that tests see the code above
// the database meet real failures mid-statement and mid-transaction: the
// database tests and the casino's fault sweeps share it.
#pragma once

#include <cstdint>
#include <random>

struct sqlite3;

namespace qev::db {
class Db;
}

namespace qev::testing {

// Makes statements of one database connection fail with SQLITE_INTERRUPT:
// the k-th check SQLite makes after arming (fail_at), or each check with a
// chance (fail_randomly). A rollback is never failed: its failure would be
// another story than the one under test. Neither is a commit once it has
// committed: SQLite checks in once more as the statement ends, and a
// failure there would report an error for data already stored, which no
// real failure of a commit does.
class FaultInjector {
 public:
  explicit FaultInjector(db::Db& db);
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  void fail_at(std::uint64_t k);
  void fail_randomly(double chance, std::uint32_t seed);
  void off();
  // Checks since arming, and whether a failure was injected.
  std::uint64_t checks() const { return checks_; }
  bool fired() const { return fired_; }

  // SQLite's callbacks.
  int on_progress();
  void on_statement(const char* sql);

 private:
  enum class Mode { off, at, random };
  db::Db& db_;
  sqlite3* raw_;
  Mode mode_ = Mode::off;
  std::uint64_t target_ = 0;
  std::uint64_t checks_ = 0;
  bool fired_ = false;
  bool in_rollback_ = false;
  bool in_commit_ = false;
  double chance_ = 0;
  std::mt19937_64 rng_;
};

// The bound of a loop that runs an operation once with a failure at each
// point where SQLite checks in (fail_at(1), fail_at(2), ...) until a run
// meets none: whether it goes on to point `k`. Not once a run has failed the
// test, which then ends with that run's messages alone; nor, with a failure
// that says so, past more points than any operation here has.
bool another_point(std::uint64_t k);

}  // namespace qev::testing
