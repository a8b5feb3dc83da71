#include "base/mutex.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qev {
namespace {

// Checked whatever the build: the test holds for release builds too.
using CheckedMutex = BasicMutex<true>;
using CheckedLock = BasicMutexLock<CheckedMutex>;

void take_in_turn(CheckedMutex& first, CheckedMutex& second) {
  CheckedLock a(first);
  CheckedLock b(second);
}

// Death tests fork and run the statement in the child as it stands (the
// default style): re-executing the program, as the thread-safe style does,
// fails under qemu-user without binfmt_misc.
class LockOrder : public ::testing::Test {
 public:  // named through member pointers in the tables
  CheckedMutex state{LockRank::hub_state};
  CheckedMutex snapshot{LockRank::member_snapshot};
  CheckedMutex outbox{LockRank::outbox};
  CheckedMutex database{LockRank::database};
  CheckedMutex other_outbox{LockRank::outbox};
};

TEST_F(LockOrder, LocksTakenDownTheListPassWhateverOrderTheyAreGivenBackIn) {
  {
    CheckedLock a(database);
    CheckedLock b(state);
    CheckedLock c(snapshot);
    CheckedLock d(outbox);
  }
  {
    // Given back first in, first out: the record forgets the right one, or
    // the database lock would still be on it below.
    CheckedLock a(database);
    CheckedLock b(outbox);
    a.unlock();
    b.unlock();
    a.lock();
    b.lock();
  }
  // The record is the thread's own: another thread starts with none.
  CheckedLock held(state);
  std::thread([&] { CheckedLock a(database); }).join();
}

TEST_F(LockOrder, ALockIsUsedInOrderUntilALaterOneIsTakenAfterIt) {
  CheckedLock db(database);
  database.check_use();
  {
    CheckedLock s(state);
    EXPECT_DEATH(database.check_use(), "using the database lock while holding the hub state lock");
  }
  database.check_use();  // the later lock is given back
}

TEST_F(LockOrder, ALockTakenOutOfOrderAbortsNamingBothLocks) {
  struct Case {
    const char* name;
    CheckedMutex LockOrder::*held;
    CheckedMutex LockOrder::*taken;
    const char* message;
  } cases[] = {
      {"the hub state, then the database", &LockOrder::state, &LockOrder::database,
       "taking the database lock while holding the hub state lock"},
      {"an outbox, then the snapshot", &LockOrder::outbox, &LockOrder::snapshot,
       "taking the member directory snapshot lock while holding the outbox lock"},
      // Two locks of one rank have no order between them.
      {"two outboxes", &LockOrder::outbox, &LockOrder::other_outbox,
       "taking the outbox lock while holding the outbox lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(take_in_turn(this->*c.held, this->*c.taken), c.message);
  }
}

}  // namespace
}  // namespace qev
