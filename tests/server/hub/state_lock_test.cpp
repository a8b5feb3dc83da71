#include "server/hub/state_lock.hpp"

#include <sqlite3.h>

#include <cstdint>

#include "db/members.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;

namespace bypass {

// Ways a database call can reach past clang's analysis while the hub state
// is held. Each is plain C++ that compiles in the server; the lock order of
// a checked build stops each one when it runs, as it takes the database
// lock or uses a connection locked earlier (a prepare, a step, a run, a
// batch, the raw handle taken). What it does not see: a raw handle kept
// from before the state lock, and a database call on another thread that
// this one waits for.

std::uint32_t count_rows(db::Db& db) { return db::count_members(db); }

void phase_two_given_db(HubState&, db::Db& db) QEV_REQUIRES(hub_state_held) { (void)count_rows(db); }

void lambda(Hub& hub) {
  const auto read = [&hub] { return db::user(hub.db, "ann"); };
  StateLock state(hub.state);
  (void)read();
}

void db_taken_before(Hub& hub) {
  db::Db& db = hub.db;
  StateLock state(hub.state);
  (void)db::user(db, "ann");
}

void helper_one_call_away(Hub& hub) {
  db::Db& db = hub.db;
  StateLock state(hub.state);
  (void)count_rows(db);
}

void refresh_under_state(Hub& hub) {
  StateLock state(hub.state);
  hub.members.refresh();
}

void connection_taken_before(Hub& hub) {
  auto conn = hub.db.lock();
  StateLock state(hub.state);
  (void)conn.exec("SELECT 1");
}

void statement_stepped_under_state(Hub& hub) {
  auto conn = hub.db.lock();
  auto stmt = conn.prepare("SELECT 1");
  StateLock state(hub.state);
  (void)stmt->step();
}

void statement_run_under_state(Hub& hub) {
  auto conn = hub.db.lock();
  auto stmt = conn.prepare("SELECT 1");
  StateLock state(hub.state);
  (void)stmt->run();
}

void raw_handle_under_state(Hub& hub) {
  auto conn = hub.db.lock();
  StateLock state(hub.state);
  (void)sqlite3_exec(conn.raw(), "SELECT 1", nullptr, nullptr, nullptr);
}

void plain_lock_through_alias(Hub& hub) {
  auto& cell = hub.state;
  auto locked = cell.lock();
  (void)db::user(hub.db, "ann");
}

void annotated_given_db(Hub& hub) {
  db::Db& db = hub.db;
  StateLock state(hub.state);
  phase_two_given_db(*state, db);
}

}  // namespace bypass

class StateLockTest : public HubTest {
 protected:
  void SetUp() override { add_member("ann"); }
};

// Death tests fork and run the statement in the child as it stands (the
// default style): re-executing the program, as the thread-safe style does,
// fails under qemu-user without binfmt_misc.
using StateLockDeathTest = StateLockTest;

constexpr const char* kUnderState = "taking the database lock while holding the hub state lock";

constexpr const char* kUsedUnderState = "using the database lock while holding the hub state lock";

TEST_F(StateLockDeathTest, TakingTheDatabaseLockOrUsingItsConnectionUnderTheStateLockAborts) {
  if (!kLockOrderChecked) GTEST_SKIP() << "this build does not check the lock order";
  const struct {
    const char* name;
    void (*run)(Hub&);
    const char* message;
  } cases[] = {
      {"a lambda", bypass::lambda, kUnderState},
      {"a db::Db& taken before the lock", bypass::db_taken_before, kUnderState},
      {"an unannotated helper one call away", bypass::helper_one_call_away, kUnderState},
      {"the member directory's refresh", bypass::refresh_under_state,
       "taking the member directory refresh lock while holding the hub state lock"},
      {"a connection taken before the lock", bypass::connection_taken_before, kUsedUnderState},
      {"a statement prepared before the lock and stepped", bypass::statement_stepped_under_state, kUsedUnderState},
      {"a statement prepared before the lock and run", bypass::statement_run_under_state, kUsedUnderState},
      {"the raw handle of a connection taken before the lock", bypass::raw_handle_under_state, kUsedUnderState},
      {"a plain lock through an alias", bypass::plain_lock_through_alias, kUnderState},
      {"a lock-annotated function given a Db&", bypass::annotated_given_db, kUnderState},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.run(hub()), c.message);
  }
}

TEST_F(StateLockTest, TheTwoPhasesPass) {
  // Read first, then the state for memory work only.
  const auto row = db::user(hub().db, "ann");
  ASSERT_TRUE(row);
  {
    StateLock state(hub().state);
    EXPECT_TRUE(state->sessions.empty());
  }
  // A connection held across the state lock, as a transaction may be while
  // it sends, is in order as long as no statement runs under that lock.
  auto conn = hub().db.lock();
  { StateLock state(hub().state); }
  EXPECT_TRUE(conn.exec("SELECT 1"));
}

}  // namespace
}  // namespace qev::hub
