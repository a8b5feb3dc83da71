// Group: one write transaction that the operations queued on the casino's
// thread share, so that a busy casino pays one COMMIT for several of them.
// The service (service.hpp) opens it to operations; the first transaction
// (txn.hpp) of an operation that finds no group open begins one, and each
// transaction is a savepoint inside it. The service ends it (commit()) when
// no operation waits, after a number of operations, before an operation
// that is not grouped (a tick, a departure), and before the thread's pause
// whenever the pause would wait: nothing is held across a pause. A
// transaction that must be stored before its operation goes on ends it too
// (Txn::commit), and so does any other use of the database on the casino's
// thread: the group holds the database lock, and a lock() on its thread
// lets the group go first (db::Db::lock_yielding).
//
// Until the group's COMMIT, nothing of what it stored leaves the casino:
// the transactions' after steps, every message the casino sends (Casino
// queues them here) and the replies to the operations (when_landed) wait,
// in the order they were made, and run once the lock is free. Should the
// COMMIT fail, every transaction that landed in the group is taken back in
// memory: its undo steps run, newest first across the group, with those
// that put the caches back as they were before it (RecordCache forgets the
// records it saved, MetaCache gets back the values it had); its after steps
// are dropped, the messages still go (they were never conditional on a
// commit), and the operations it belonged to are told the failure.
//
// Without the service (a Casino driven directly, as tests do), no group is
// open to operations and every transaction stands alone.
//
// Thread safety: belongs to the casino's executor, like the rest of its
// state. The database lock it holds belongs to the thread that took it, so
// the executor must run its operations on one thread (the casino's): a
// group used on another thread than the one that opened it throws
// std::logic_error.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace qev::db {
class Db;
class Conn;
class Transaction;
}  // namespace qev::db

namespace qev::casino::ledger {

class Group {
 public:
  // REQUIRES: `db` outlives the group.
  explicit Group(db::Db& db);
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  // Commits what is open (end_here).
  ~Group();

  // ---- The service's side

  // From now on transactions join a group: the service runs operations.
  void open_to_operations() { taking_ = true; }
  bool taking_operations() const { return taking_; }

  // An operation begins: what it stores from here is its own. Not
  // `grouped`, each of its transactions is stored at its commit, even
  // commit_in_group (an operation that may run long: the tick).
  void operation_begins(bool grouped = true);
  bool operation_grouped() const { return operation_grouped_; }
  // Runs `step` once every transaction that the running operation has
  // landed is known to be stored (ok) or not (the error of the commit that
  // failed): at once when no group is open, else after the group's end, in
  // order with everything else that waits for it.
  void when_landed(std::function<void(const Status&)> step);
  // Runs `send` now when no group is open, else once it has ended
  // (whatever its outcome).
  void send(std::function<void()> send);

  bool open() const { return conn_ != nullptr; }
  // Whether it is open and the calling thread holds it.
  bool held_here() const { return open() && thread_ == std::this_thread::get_id(); }
  // The operations begun while the group is open.
  std::size_t operations() const { return operations_; }
  // Commits the group and releases the database lock, then runs what
  // waited for it. The COMMIT never folds the database's log short of its
  // cap (db::Conn::fold_later): the answers wait for the COMMIT. Unless
  // `waited_on` (operations wait for the casino), a log left long is
  // folded once the answers are out (db::Db::fold_if_long). Errors: the
  // COMMIT's; what the group held has been taken back (above). Nothing
  // open: ok. REQUIRES: no transaction of it is under way.
  Status commit(bool waited_on = true);
  // At the end: commits what is open when the calling thread holds it;
  // otherwise keeps the database lock for good, never committing what it
  // held, since only its own thread may give it back. Never throws.
  void end_here() noexcept;

 private:
  friend class Txn;

  // ---- A transaction's side (txn.cpp)

  // The connection for a new transaction: begins the group when none is
  // open, then a savepoint of the transaction's own. Errors: the BEGIN's
  // or the SAVEPOINT's; then no savepoint is open.
  Result<db::Conn*> join();
  // Takes the transaction's savepoint into the group: its writes land with
  // the group's COMMIT. Errors: the RELEASE's; then the savepoint stays.
  Status release();
  // Rolls the transaction's savepoint back and releases it, leaving the
  // rest of the group as it was. Where that fails, or where SQLite had
  // already rolled the whole transaction back (some failures do), the
  // group is lost: what it held is taken back with `error` (above).
  void roll_back(const Error& error);
  // A landed transaction's steps: `undo` to run should the group not
  // commit (the caches' among them, last), `after` once it has.
  void landed(std::vector<std::function<void()>> undo, std::vector<std::function<void()>> after);

  static void yield(void* group);
  // Ends the group with `outcome`: takes back what it held on a failure,
  // then runs what waited.
  void finish(const Status& outcome);
  // Throws unless the calling thread opened the open group.
  void check_thread() const;

  db::Db& db_;
  bool taking_ = false;
  std::unique_ptr<db::Conn> conn_;  // null: no group open
  std::unique_ptr<db::Transaction> tx_;
  std::thread::id thread_;  // that opened it
  bool in_savepoint_ = false;  // a transaction of the group is under way
  std::size_t operations_ = 0;
  // Undo steps of the landed transactions, oldest first.
  std::vector<std::function<void()>> undo_;
  // What waits for the group's end, in order, told its outcome.
  std::vector<std::function<void(const Status&)>> waiting_;
  // The running operation: whether it landed a transaction in the open
  // group, and the failure of an earlier group that held one of its.
  bool operation_grouped_ = true;
  bool operation_landed_ = false;
  std::optional<Error> operation_failed_;
};

}  // namespace qev::casino::ledger
