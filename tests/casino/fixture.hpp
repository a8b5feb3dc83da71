// The casino tests' fixture: a real database file in a fresh folder, clocks
// set by hand, a scripted random source, a sender that records what it
// sends, the staff of a server that is not the home server, and the Casino
// over them. FaultInjector (tests/support/fault_injector.hpp) makes SQLite
// itself fail statements at chosen or random points, so that tests see the
// casino meet real database failures mid-transaction.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "casino/casino.hpp"
#include "casino/clock.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "db/db.hpp"
#include "poker/msg/poker_msg.hpp"
#include "proto/stored/record.hpp"
#include "support/fault_injector.hpp"
#include "support/manual_clock.hpp"
#include "support/scripted_random.hpp"
#include "support/temp_dir.hpp"

struct sqlite3;

namespace qev::casino::testing {

// Any fixed wall-clock time.
inline constexpr std::uint64_t kNow = 1'700'000'000'000;
inline constexpr std::uint64_t kHourMs = 3'600'000;
inline constexpr std::uint64_t kDayMs = 86'400'000;

// Member ids: 43 characters like real ones, in a known byte order.
inline const std::string kAnn = "A" + std::string(42, 'a');
inline const std::string kBob = "B" + std::string(42, 'b');
inline const std::string kCat = "C" + std::string(42, 'c');
inline const std::string kDan = "D" + std::string(42, 'd');

using qev::testing::ManualClock;

using qev::testing::another_point;
using qev::testing::FaultInjector;

// Records what the casino sends.
class RecordingSender final : public Sender {
 public:
  struct Sent {
    std::string uid;        // empty for a broadcast
    std::uint8_t least = 0; // the least client level; 0 for every level
    poker::PokerMsg msg;
  };
  void to_member(std::string_view uid, const poker::PokerMsg& msg) override;
  void to_member_from(std::string_view uid, std::uint8_t least, const poker::PokerMsg& msg) override;
  void broadcast_from(std::uint8_t least, const poker::PokerMsg& msg) override;
  // The messages of variant T sent to `uid` (empty: broadcasts), in order.
  template <class T>
  std::vector<T> of(const std::string& uid = {}) const {
    std::vector<T> out;
    for (const Sent& s : sent) {
      if (s.uid != uid) continue;
      if (const T* m = get_if<T>(&s.msg)) out.push_back(*m);
    }
    return out;
  }
  std::vector<Sent> sent;
};

// The database as another connection sees it: only what was committed.
class Committed {
 public:
  explicit Committed(const std::filesystem::path& file);
  ~Committed();
  Committed(const Committed&) = delete;
  Committed& operator=(const Committed&) = delete;

  // The player's stored chips; -1 when there is no record.
  std::int64_t chips(const std::string& uid);
  std::optional<std::string> meta(const std::string& key);
  // Whether a write transaction may begin at once: nobody holds one.
  bool writable();

 private:
  std::optional<std::string> text(const char* sql, const std::string& key);
  sqlite3* handle_ = nullptr;
};

// Makes the next COMMITs of the database's shared connection fail, as a
// full disk would: SQLite's commit hook turns each into a rollback. Only a
// transaction that wrote reaches the hook, so the reads between leave it
// armed; it fails whichever COMMIT comes next, whether an operation stores
// its transaction at once or leaves it to its group's COMMIT. Arm it on the
// thread that commits, or before that thread runs.
class FailingCommits {
 public:
  explicit FailingCommits(db::Db& db);
  ~FailingCommits();
  FailingCommits(const FailingCommits&) = delete;
  FailingCommits& operator=(const FailingCommits&) = delete;

  // The next `n` COMMITs fail.
  void fail_next(int n = 1) { left_ = n; }
  // The COMMITs failed so far.
  int failed() const { return failed_; }

 private:
  static int on_commit(void* self);
  db::Db& db_;
  std::atomic<int> left_{0};
  std::atomic<int> failed_{0};
};

class CasinoTest : public ::testing::Test {
 protected:
  CasinoTest();
  ~CasinoTest() override;
  // Every test ends with the casino's records as the database has them.
  void TearDown() override;

  // The player's stored chips and held chips; -1 when the record does not read.
  std::int64_t chips_of(const std::string& uid);
  std::int64_t held_of(const std::string& uid);
  // Stores a record with `chips` (and held) for the player.
  void give(const std::string& uid, std::uint64_t chips, std::uint64_t held = 0);
  // Stores the player's record as given. Like give() and sql(), a write from
  // outside the casino, which makes the casino read its records anew, as a
  // restart would: in the server nothing but the casino writes them.
  void store(const std::string& uid, const stored::Record& r, std::uint64_t held = 0);
  // Fails the test unless every record the casino keeps in memory is the
  // record and held chips the database holds for that player.
  static void expect_cached_as_stored(const Casino& c, db::Db& db);
  // The stored value, once the casino's books written behind are stored.
  std::optional<std::string> meta(const std::string& key);
  void set_meta(const std::string& key, const std::string& value);
  // Runs raw SQL; the test fails when it does.
  void sql(const std::string& text);

  // The casino's two clocks now. Every Env here leaves its epoch at zero,
  // where the service clock starts, so they read the same for each casino.
  std::uint64_t service_ms() const { return casino.service_ms(); }
  std::uint64_t wall_ms() const { return casino.wall_ms(); }

  test::TempDir dir{"qev-casino-test"};
  db::Db db;  // opened in the constructor
  ManualClock clock{Instant{}, static_cast<std::int64_t>(kNow)};
  qev::testing::ScriptedRandom random;
  RecordingSender sender;
  Staff staff{false};
  Casino casino{Env{db, clock, random, sender, staff}};
};

}  // namespace qev::casino::testing
