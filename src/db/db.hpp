// Db: the community's one SQLite connection behind its lock, and the thin
// layer over the SQLite C API that every query runs on: cached statements
// with numbered parameters, strictly typed row reads and a transaction guard.
//
// Locking. Every query of this folder takes one of two handles:
//   - `Db&`: an operation. It takes the lock itself (Db::lock), holds it for
//     its whole run and releases it when it returns, also on failure.
//   - `Conn&`: a helper on a connection its caller has locked. Only
//     Db::lock() hands out a Conn, so a helper can never be called without
//     the lock held, and it never takes the lock again.
// An operation builds on helpers, never on other operations, so no query can
// wait on a lock its own thread holds. Taking the lock twice on one thread
// is a programming error that Db::lock() reports at once (std::logic_error)
// rather than waiting forever.
//
// Statements come from a per-connection cache keyed by their SQL text. The
// SQL of every query is constant text; values from outside only ever reach
// SQLite as bound parameters.
//
// Thread safety: a Db may be used from any thread; its lock serialises the
// connection. A Conn, and every Stmt and Row taken from it, belong to the
// thread that locked and must not outlive the Conn.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace qev::stored {
struct Record;
}

namespace qev::db {

namespace detail {
struct Core;
struct CacheEntry;
}  // namespace detail

class Conn;

// Brings a poker record read from the database up to date (poker.hpp).
using RecordUpgrade = void (*)(stored::Record& record);

// How long the log may grow before a fold is asked for, in pages (SQLite's
// own threshold), and how soon a fold that was held back is tried again.
inline constexpr int kCheckpointPages = 1000;
inline constexpr std::chrono::milliseconds kCheckpointRetry{100};
// The longest the log grows while folds run apart: past it the commit
// folds as SQLite's own would. Only a fold that leaves nothing behind
// lets the next commit write the log from its start again, and commits
// that come faster than a fold ends never leave one that; folded apart
// meanwhile, what is left for the commit is small.
inline constexpr int kLogPagesMost = 2 * kCheckpointPages;
// Once a fold apart has run on the log, how much longer the log grows
// before the next fold apart is asked for: a few folds between the
// threshold and the bound, each of many commits' pages, rather than one
// after each commit.
inline constexpr int kFoldStep = kCheckpointPages / 4;
// The longest the log grows while commits that may fold later
// (Conn::fold_later) leave it past kLogPagesMost.
inline constexpr int kLogPagesCap = 2 * kLogPagesMost;

// The handle of one open database file. Made by db::open (open.hpp).
class Db {
 public:
  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Waits until the connection is free and holds it while the Conn lives.
  // Throws std::logic_error when the calling thread already holds it,
  // unless it holds it through lock_yielding and the holder lets it go.
  [[nodiscard]] Conn lock();

  // What a holder of the lock across several uses does when its own thread
  // asks for the lock: ends its Conn, or keeps it (lock() then throws).
  using Yield = void (*)(void* holder);
  // As lock(), for a holder that keeps the lock across several uses on the
  // calling thread (the casino's group of operations,
  // casino/ledger/group.hpp): while the Conn lives, a lock() on this thread
  // first calls `yield(holder)`, and waits for the lock as usual once the
  // holder has let it go. Another thread's lock() waits, as for any Conn.
  [[nodiscard]] Conn lock_yielding(Yield yield, void* holder);

  // From now on the log is folded back into the file (a checkpoint) on a
  // connection and thread of the Db's own, not by whichever commit finds
  // it long: that commit would do it under this Db's lock, and everyone
  // else waiting for the lock would wait for the fold's writes and syncs
  // too. A commit that leaves the log at kCheckpointPages or more asks for
  // a fold, unless a fold apart has run on this log and the log has not
  // grown kFoldStep pages since; a fold a reader held back is
  // tried again every kCheckpointRetry until it is whole. The fold takes the file's own
  // checkpoint lock only, never this Db's. A log that still reaches
  // kLogPagesMost is folded by the first commit that finds no fold apart
  // under way (and may not fold later: Conn::fold_later), and no fold apart
  // starts while the last commit left the log that long (a fold that emptied it since, checkpoint(), ends that too).
  // Ended, with its connection,
  // before the Db closes (whose close folds what is left). Errors: SQLite's
  // when its connection could not be opened; the commits then fold as
  // before.
  [[nodiscard]] Status fold_log_apart();

  // Folds the log now, taking the lock, when the last commit left it past
  // kLogPagesMost and no fold apart is under way: where a commit that may
  // fold later (Conn::fold_later) left it, once nobody waits. Otherwise,
  // and without folds apart, does nothing.
  void fold_if_long();

  // The path the database was opened from, as text.
  const std::string& path() const;

  // The upgrade applied to every poker record read (none: records are
  // given as stored). Set once, before the Db is shared.
  void set_record_upgrade(RecordUpgrade upgrade);
  RecordUpgrade record_upgrade() const;

  // Takes over an open SQLite handle (closed with the Db). The open path's
  // last step; db::open is how everything else gets a Db.
  static Db adopt(sqlite3* handle, std::string path);

 private:
  explicit Db(detail::Core* core) : core_(core) {}
  // Takes the lock for a Conn (lock()).
  void acquire();
  // Owned. A plain pointer rather than std::unique_ptr keeps <memory> out of
  // every query header.
  detail::Core* core_;
};

// The error of a failed SQLite call on `handle`, with its message: Code::busy
// for a database that stayed locked past the busy timeout (SQLITE_BUSY,
// SQLITE_LOCKED), Code::internal for everything else. A failure that is the
// disk's (full, read-only, an I/O error) also goes to the write alarm
// (base/write_alarm.hpp), which warns the operator.
Error sqlite_error(sqlite3* handle, int rc);

// One row of a stepped statement. Each read checks the stored type of its
// column: an integer read takes only INTEGER, a text read only TEXT, an
// optional read NULL as none as well. The first read that meets another type
// (or a column past the end) marks the row failed; later reads then give
// empty values, and ok() / error() tell the caller to skip or refuse it.
//
// The check costs no more than the read itself: one look at the column
// gives both its type and its value, and the error text is only put
// together when a caller asks for it.
class Row {
 public:
  Row(sqlite3_stmt* stmt, int columns) : stmt_(stmt), columns_(columns) {}
  explicit Row(sqlite3_stmt* stmt);

  std::int64_t int64(int column);
  std::optional<std::int64_t> opt_int64(int column);
  // The value as the 64-bit integer it was bound from (masks, sizes).
  std::uint64_t bits(int column) { return static_cast<std::uint64_t>(int64(column)); }
  bool flag(int column) { return int64(column) != 0; }  // not 0: true
  std::string text(int column);
  std::optional<std::string> opt_text(int column);
  // REAL, or INTEGER widened.
  double real(int column);

  bool ok() const { return !failed_; }
  // The first failed read, as "column N: ...". REQUIRES: !ok().
  Error error() const;

 private:
  static constexpr int kOutOfRange = -1;  // found_: the column does not exist

  // The column's value when its stored type is `type` (NULL too with
  // `null_ok`, INTEGER too for a REAL read), else null, and the row is
  // marked failed. Its type is in `found`.
  sqlite3_value* take(int column, int type, bool null_ok, int& found);

  sqlite3_stmt* stmt_;
  int columns_;
  // The first failed read: its column, the type it asked for and the type
  // it met.
  bool failed_ = false;
  int bad_column_ = 0;
  int wanted_ = 0;
  int found_ = 0;
};

// A statement taken from the cache, its parameters bound in order (?1, ?2
// ...). Giving it back (its destructor) resets it, so a read never keeps
// the database's read snapshot open.
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  // Binds ?1, ?2, ... to `values` in order: integers as 64-bit integers (an
  // unsigned 64-bit value by its bit pattern), bool as 0 or 1, floating
  // values as REAL, texts as TEXT (copied), an empty optional or
  // std::nullopt as NULL. A failed bind is reported by the next step().
  template <class... V>
  Stmt& bind(const V&... values) {
    int index = 0;
    (bind_one(++index, values), ...);
    (void)index;
    return *this;
  }

  // Steps once: true when a row is ready (read it with row()), false when
  // the statement has run to its end. Each step checks the lock order as
  // Conn::prepare does, so a statement prepared before a later lock and
  // stepped under it aborts in a checked build (base/mutex.hpp).
  [[nodiscard]] Result<bool> step();
  // Steps to the end, ignoring rows: for statements that write. Checks the
  // lock order once, as step() does.
  [[nodiscard]] Status run();
  Row row() const { return Row(stmt_, columns_); }

 private:
  friend class Conn;
  Stmt(detail::Core& core, sqlite3_stmt* stmt, detail::CacheEntry* entry);
  Result<bool> step_unchecked();

  void bind_one(int index, std::int64_t v);
  void bind_one(int index, double v);
  void bind_one(int index, std::string_view v);
  void bind_one(int index, std::nullopt_t);
  void bind_one(int index, bool v) { bind_one(index, std::int64_t{v ? 1 : 0}); }
  void bind_one(int index, const std::string& v) { bind_one(index, std::string_view(v)); }
  void bind_one(int index, const char* v) { bind_one(index, std::string_view(v)); }
  template <class I>
    requires std::integral<I> && (!std::same_as<I, bool>) && (!std::same_as<I, std::int64_t>)
  void bind_one(int index, I v) {
    bind_one(index, static_cast<std::int64_t>(v));
  }
  void bind_one(int index, float v) { bind_one(index, static_cast<double>(v)); }
  template <class T>
  void bind_one(int index, const std::optional<T>& v) {
    if (v) bind_one(index, *v);
    else bind_one(index, std::nullopt);
  }

  detail::Core* core_;  // the connection, its lock and its handle
  sqlite3_stmt* stmt_;
  detail::CacheEntry* entry_;  // null: prepared for this use only, finalised after it
  int columns_;                // the statement's result columns
  int bind_rc_ = 0;            // the first failed bind, reported by step()
};

// The connection while its lock is held. Made only by Db::lock().
class Conn {
 public:
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  // The statement of `sql` from the cache, prepared on first use.
  // REQUIRES: `sql` is one statement of constant text.
  [[nodiscard]] Result<Stmt> prepare(std::string_view sql);
  // Runs a cached statement without parameters to its end.
  [[nodiscard]] Status exec(std::string_view sql);
  // Runs several statements of constant text, uncached (the schema).
  [[nodiscard]] Status exec_batch(const char* sql);

  // The row id of the last successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Whether a transaction is open (the connection is not in autocommit).
  bool in_transaction() const;
  // While the Conn lives, or until called again: whether a commit on it
  // that leaves the log past kLogPagesMost leaves its fold to later
  // (Db::fold_if_long, or the next commit that may fold), as long as the
  // log is shorter than kLogPagesCap. The casino commits so: whoever waits
  // for its commit would wait for the fold too. No effect without folds
  // apart (Db::fold_log_apart).
  void fold_later(bool later);

  // The SQLite handle, for what this layer does not wrap (hooks, timeouts).
  // Checks the lock order as prepare() does when it is taken; a handle kept
  // from an earlier call and used under a later lock is not checked.
  sqlite3* raw() const;
  // The Db's record upgrade (Db::record_upgrade).
  RecordUpgrade record_upgrade() const;

 private:
  friend class Db;
  friend void checkpoint(Conn& conn);
  explicit Conn(detail::Core& core);
  detail::Core& core_;
};

// A write transaction on a held connection: "BEGIN IMMEDIATE" when made,
// rolled back when dropped without commit(). IMMEDIATE takes the write lock
// at the start, where the busy timeout can wait for another process's
// writer; a transaction that began reading could not wait for it later.
// A BEGIN that fails rolls back only what it opened: one it had opened
// before failing is rolled back, a transaction of the caller's that was
// already open (a nested BEGIN) stays open as it was. It returns its own
// error.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> begin(Conn& conn);
  // A transaction only when `needed` (a write of several statements); one
  // statement alone is atomic without one.
  [[nodiscard]] static Result<std::optional<Transaction>> begin_if(Conn& conn, bool needed);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // "COMMIT". When the commit fails and the connection is still inside the
  // transaction, it is rolled back (a failing rollback is ignored) and the
  // commit's error is returned.
  [[nodiscard]] Status commit();

 private:
  explicit Transaction(Conn* conn) : conn_(conn) {}
  Conn* conn_;  // null once committed or moved from
};

// "PRAGMA wal_checkpoint(TRUNCATE)" on the caller's locked connection: folds
// the log back into the file after deletes, so deleted content leaves the
// disk. Never fails to its caller: a failure is logged as the warning
// "couldn't flush the database log after a delete: <error>". Waits for a
// fold under way apart from the connection (Db::fold_log_apart), which
// would otherwise make this one give up at once.
void checkpoint(Conn& conn);

// Reads one row of a prepared, bound statement with `read` (a callable
// taking Row& and giving Result<T>): the value, an empty optional when the
// statement yields no row, or the error of the step or of the row read.
template <class T, class Read>
Result<std::optional<T>> one_row(Stmt& stmt, Read&& read) {
  auto stepped = stmt.step();
  if (!stepped) return fail(std::move(stepped).error());
  if (!*stepped) return std::optional<T>();
  Row row = stmt.row();
  Result<T> value = read(row);
  if (!value) return fail(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

}  // namespace qev::db
