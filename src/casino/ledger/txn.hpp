// Txn: one transaction of the casino's books. Everything one casino
// operation reads and writes in the database (players' records and the
// casino's `meta` values) goes through one Txn, inside one SQLite write
// transaction, and lands whole or not at all: a chip never leaves one place
// without arriving in another.
//
// Grouped. On the casino's service the operations share a write
// transaction (group.hpp), and a Txn is a savepoint inside it: its writes
// are stored by the group's COMMIT, together with those of the operations
// before and after it. commit() stores it now: it ends the group, this Txn
// with it, and returns only once the COMMIT has run, so the caller may act
// on the outcome. commit_in_group() lands it in the group and returns at
// once; the group's COMMIT stores it later, and should that fail, the Txn
// is taken back then (its undo steps, the caches, its after steps dropped)
// and its operation answered as failed. So commit_in_group() is for an
// operation that does nothing after it but answer: every change of memory
// it makes is an undo step or a keep(), every message an after step.
// Outside a group (no service: tests, start-up) both are the one
// transaction's COMMIT.
//
// Records. record(uid) reads a player's record once per transaction and
// hands out the copy the transaction keeps; the caller changes it in place
// and says so with changed(uid), and changes it no more once the
// transaction has ended. The commit saves every changed record with held =
// the player's chips in play at that moment (the HeldOf given at
// construction), so that a stored held is never a stale one. With the
// casino's RecordCache the copy comes from the cache when it has one, and
// the cache follows what the transaction stores (record_cache.hpp): a
// transaction that lands in a group gives the cache its records at once,
// for the group's later transactions, and the group takes them back should
// it not commit. The copies stay the transaction's until it is destroyed,
// for reads after the commit.
//
// Meta values. meta(key) reads a value once and then sees the transaction's
// own writes; set_meta(key, text) is written at commit, the last value of a
// key only. With the casino's MetaCache, values it knows are not read again,
// and the books it writes behind (meta_cache.hpp) go to it at commit instead
// of to the database; set_meta_now stores even those with the transaction.
// As with the records, a group that does not commit puts the cache's values
// back as they were.
//
// Failures. The first failed statement poisons the transaction: later reads
// give nothing, nothing more is written and the commit rolls back (its own
// savepoint only, in a group) and returns that failure. A caller may
// therefore treat a value it could not read as missing, as the casino's
// rules do for unreadable values, without ever storing that default over
// the real value. A record that cannot be read is an error of record()
// (never a fresh record in its place) and does not poison the rest.
//
// Memory. The casino's in-memory state changes beside the database: undo(f)
// registers a step that puts memory back should the transaction not be
// stored (steps run newest first, also when the Txn is dropped uncommitted,
// and across the whole group when the group's COMMIT fails); before_commit(f)
// a step that runs inside the transaction once the operation is done, for
// what must be built from the final records (the profile a player is sent);
// after(f) a step that runs once the transaction has been stored and the
// database lock is free (sends: a member is told only of what was stored,
// and nothing else waits on the connection while the hub fans a message
// out).
//
// Thread safety: a Txn belongs to the one casino operation that made it,
// and holds the database lock from construction to commit or destruction
// (in a group, the group holds it longer): nothing in its scope may call an
// operation that takes that lock itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "casino/ledger/record_cache.hpp"
#include "proto/stored/record.hpp"

namespace qev::db {
class Db;
class Conn;
class Transaction;
}  // namespace qev::db

namespace qev::casino::ledger {

class Group;
class MetaCache;

// The chips a player has on tables right now.
using HeldOf = std::function<std::uint64_t(std::string_view uid)>;

class Txn {
 public:
  // Takes the database lock (waiting for it) and begins the transaction,
  // or joins `group` when it is open to operations; a failure to begin
  // poisons it. `held_of`, the caches and the group must outlive the Txn.
  Txn(db::Db& db, const HeldOf& held_of, MetaCache* cache = nullptr, RecordCache* records = nullptr,
      Group* group = nullptr);
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  // Rolls back and runs the undo steps unless committed.
  ~Txn();

  // ---- Records

  // The player's record as this transaction has it: read on first use (the
  // fresh record for a player without one), then the same object. Errors
  // (code internal): the read failed, or the stored text does not read.
  [[nodiscard]] Result<stored::Record*> record(std::string_view uid);
  // The held chips stored with the player's record when it was read.
  // REQUIRES: record(uid) succeeded.
  std::uint64_t stored_held(std::string_view uid) const;
  // Marks the record to be saved at commit. REQUIRES: record(uid) succeeded.
  void changed(std::string_view uid);

  // ---- Meta values

  // The value of `key` as this transaction sees it; none when missing or
  // when the read failed (which poisons the transaction).
  std::optional<std::string> meta(std::string_view key);
  void set_meta(std::string_view key, std::string text);
  void set_meta_now(std::string_view key, std::string text);

  // ---- Memory

  void undo(std::function<void()> step);
  // Puts `field` back to its present value should the transaction not
  // commit. REQUIRES: `field` outlives the Txn.
  template <class T>
  void keep(T& field) {
    undo([&field, old = field]() mutable { field = std::move(old); });
  }
  void before_commit(std::function<void()> step);
  void after(std::function<void()> step);

  // ---- The transaction

  // The connection, for reads of the community's tables inside the
  // transaction. REQUIRES: not committed.
  db::Conn& conn();
  bool ok() const { return !failure_.has_value(); }
  // Poisons the transaction with `error` (kept only when it is the first).
  void poison(Error error);

  // Runs the before-commit steps, saves the changed records and meta
  // values, commits (the group too, in one) and releases the lock, then
  // runs the after steps. Errors: the first failure; then nothing was
  // stored, the undo steps have run and the after steps are dropped.
  [[nodiscard]] Status commit();
  // As commit(), but in a group it lands in the group and returns: the
  // after steps wait for the group's COMMIT, and should that fail, the
  // undo steps run then (above). As commit() in an operation that is not
  // grouped (Group::operation_begins). Errors: a failure before it landed,
  // as commit()'s.
  [[nodiscard]] Status commit_in_group();

 private:
  struct Written {
    std::string text;
    bool now = false;  // stored with the transaction even if written behind
  };

  // The before-commit steps, the writes, then `end` (the COMMIT, or the
  // savepoint's release); the first failure poisons and rolls back, and is
  // the error.
  Status write_then(const std::function<Status()>& end);
  // commit() alone, with no group.
  Status commit_alone();
  // The commits in a group: lands, then commits the group when `now`.
  Status commit_grouped(bool now);
  void roll_back();
  // Brings the cache up to date with the changed records: as saved after
  // a commit, forgotten otherwise.
  void give_back(bool committed);
  // Gives the caches what landed, and adds to `undo` (when given) the
  // steps that take it back should the group not commit.
  void give_to_caches(std::vector<std::function<void()>>* undo);
  // Whether `key` goes to the MetaCache to be written behind.
  bool behind(const std::string& key, const Written& w) const;

  const HeldOf& held_of_;
  MetaCache* cache_;
  RecordCache* record_cache_;
  Group* group_ = nullptr;  // set once a savepoint of the group is this Txn's
  std::unique_ptr<db::Conn> own_conn_;  // alone: the lock this Txn holds
  db::Conn* conn_ = nullptr;            // its own or the group's
  std::unique_ptr<db::Transaction> tx_;
  std::optional<Error> failure_;
  bool done_ = false;
  HeldRecords records_;
  std::map<std::string, std::optional<std::string>, std::less<>> read_;
  std::map<std::string, Written, std::less<>> written_;
  std::vector<std::function<void()>> undo_;
  std::vector<std::function<void()>> before_;
  std::vector<std::function<void()>> after_;
};

}  // namespace qev::casino::ledger
