// The hub state lock as clang's thread-safety analysis sees it: one global
// capability, `hub_state_held`, that a StateLock holds for its scope and
// that every function taking the HubState requires. The hub's database is
// reached through HubDb, whose every use excludes that capability, so a
// database call made while the hub state is held, or from a function that
// works under it, is a compile error in the clang check
// (-Werror=thread-safety) instead of a stall of every fan-out and voice
// packet. The analysis sees only what goes through HubDb under a StateLock
// in the function it reads: a `db::Db&` or a connection taken before the
// lock, a lambda, a helper, the member directory's refresh all pass it.
// The lock order catches those where they run: the database lock ranks
// before the hub state lock (base/lock_order.hpp), so the test build aborts
// when a thread that holds the state takes the database lock, or uses a
// connection it locked before (a prepare, a step or run of a statement, a
// batch, taking its raw handle). It does not see a raw handle taken before
// the state lock and used under it, nor a database call on another thread
// that the holder of the state waits for.
//
// Thread safety: a StateLock belongs to the thread that took it.
#pragma once

#include <utility>

#include "base/thread_annotations.hpp"
#include "db/db.hpp"
#include "server/hub/guarded.hpp"
#include "server/hub/state.hpp"
#include "server/hub/state_held.hpp"

namespace qev::hub {

// Holds the hub state lock from construction to destruction:
//   StateLock state(hub.state);
//   phase_two(*state, values);
class QEV_SCOPED_CAPABILITY StateLock {
 public:
  // The analysis does not look into these two: the capability has no
  // runtime form, the mutex under it is taken by the Guarded handle.
  explicit StateLock(Guarded<HubState>& state) QEV_ACQUIRE(hub_state_held) QEV_NO_THREAD_SAFETY_ANALYSIS
      : locked_(state.lock()) {}
  ~StateLock() QEV_RELEASE() QEV_NO_THREAD_SAFETY_ANALYSIS {}
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  HubState* operator->() const { return locked_.operator->(); }
  HubState& operator*() const { return *locked_; }

 private:
  Guarded<HubState>::Locked locked_;
};

// The hub's database: a db::Db that converts to `db::Db&` wherever an
// operation takes one, never while the hub state is held.
class HubDb {
 public:
  explicit HubDb(db::Db&& db) : db_(std::move(db)) {}
  HubDb(const HubDb&) = delete;
  HubDb& operator=(const HubDb&) = delete;

  operator db::Db&() QEV_EXCLUDES(hub_state_held) { return db_; }
  [[nodiscard]] db::Conn lock() QEV_EXCLUDES(hub_state_held) { return db_.lock(); }
  const std::string& path() const { return db_.path(); }

 private:
  db::Db db_;
};

}  // namespace qev::hub
