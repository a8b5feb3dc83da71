#include "db/db.hpp"

#include <sqlite3.h>

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/mutex.hpp"
#include "base/write_alarm.hpp"
#include "platform/thread_name.hpp"
#include "db/open.hpp"

namespace qev::db {

namespace detail {

// Statements stay prepared for the life of the connection, the least
// recently used going first once the cache is full. The server runs about a
// hundred distinct statements, its hot paths a few dozen of them.
inline constexpr std::size_t kCacheCapacity = 64;

// The cache's hash of a statement's text: its length and three of its
// words (start, middle, end). A full hash of the text cost as much as a
// short query's own reads; texts alike in all of these are told apart by
// the comparison that follows any hash.
struct SqlHash {
  static std::uint64_t word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  std::size_t operator()(std::string_view sql) const noexcept {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = sql.size() * kMul;
    const auto mix = [&h](std::uint64_t w) { h = (std::rotl(h, 29) ^ w) * kMul; };
    if (sql.size() >= 8) {
      mix(word(sql.data()));
      mix(word(sql.data() + sql.size() / 2 - 4));
      mix(word(sql.data() + sql.size() - 8));
    } else {
      for (char c : sql) mix(static_cast<unsigned char>(c));
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

struct CacheEntry {
  std::string sql;
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

// Folds the log into the file on a connection of its own, on its own
// thread, whenever a commit of the Db's asks (Db::fold_log_apart). The
// mutex of its flags is never held across a fold, so asking costs a
// commit no more than a lock and a wake-up, once per fold.
class Checkpointer {
 public:
  // Null when SQLite could not open the file again (the error is `failed`).
  static std::unique_ptr<Checkpointer> start(const std::string& path, Error& failed);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Held by each fold, and by a fold of the Db's own connection
  // (checkpoint()) for its whole run: SQLite lets one fold run at a time
  // and turns the other away at once, busy, without waiting.
  std::mutex& folding() { return folding_; }
  // The log's length in pages: as the last commit left it, or 0 once
  // checkpoint() has emptied it since. While it is kLogPagesMost or more,
  // no fold apart starts: the commits fold (on_commit). Every commit writes
  // it anew, so the folds apart are off no longer than until a commit
  // finds the log shorter.
  void log_is(int pages) {
    const int before = log_pages_.exchange(pages, std::memory_order_relaxed);
    // The log started over (or was emptied): what the last fold saw
    // belongs to the old one.
    if (pages < before || pages == 0) {
      next_fold_at_.store(0, std::memory_order_relaxed);
      logs_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // A commit left the log `pages` long: whether it is to ask for a fold
  // (REQUIRES: log_is(pages) was told, pages < kLogPagesMost). From kCheckpointPages on; but once a
  // fold apart has run on this log, not before the log has grown kFoldStep
  // pages past what that fold saw. Commits that come faster than a fold
  // ends would otherwise have one fold follow the other with no gap, each
  // syncing the log and the file twice for the few pages a few commits
  // wrote meanwhile; and so would a fold that folded all of the log where
  // the log cannot start over yet (a reader is still on it). A fold held
  // back by a reader is tried again anyway (kCheckpointRetry).
  bool fold_due(int pages) const {
    return pages >= kCheckpointPages && pages >= next_fold_at_.load(std::memory_order_relaxed);
  }
  int log_pages() const { return log_pages_.load(std::memory_order_relaxed); }
  // Set by Conn::fold_later; read by the commits, under the Db's lock.
  bool fold_later = false;

  void ask() {
    if (asked_.exchange(true, std::memory_order_relaxed)) return;
    {
      std::lock_guard lock(mutex_);
      wake_ = true;
    }
    wake_cv_.notify_one();
  }

 private:
  explicit Checkpointer(sqlite3* handle) : handle_(handle) {}
  void run();
  // One PASSIVE fold: false when it was held back (by a reader of an older
  // snapshot, or another fold under way) and should be tried again.
  bool fold();

  sqlite3* const handle_;
  std::atomic<bool> asked_{false};  // a fold is asked for and has not started
  std::atomic<int> log_pages_{0};
  // The log's length from which a commit asks for the next fold; 0 on a
  // new log (fold_due).
  std::atomic<int> next_fold_at_{0};
  // Counts the logs begun (log_is), so that a fold that ran across the
  // start of a new one sets nothing for it.
  std::atomic<std::uint64_t> logs_{0};
  std::mutex mutex_;
  std::condition_variable wake_cv_;
  bool wake_ = false;  // guarded by mutex_
  bool end_ = false;   // guarded by mutex_
  bool failing_ = false;  // the last fold failed (warned once, until one works)
  std::mutex folding_;
  std::thread thread_;
};

std::unique_ptr<Checkpointer> Checkpointer::start(const std::string& path, Error& failed) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(file_uri(path).c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_extended_result_codes(handle, 1);
  // A fold syncs the log before it writes the file and the file after,
  // as the Db's own connection would.
  if (rc == SQLITE_OK) rc = sqlite3_exec(handle, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    failed = sqlite_error(handle, rc);
    sqlite3_close_v2(handle);
    return nullptr;
  }
  auto checkpointer = std::unique_ptr<Checkpointer>(new Checkpointer(handle));
  checkpointer->thread_ = std::thread([c = checkpointer.get()] {
    // Its own name, not its starter's (an I/O thread's, in the server):
    // what its folds cost is the database's, never the network's.
    platform::name_this_thread("qev-fold");
    c->run();
  });
  return checkpointer;
}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    end_ = true;
  }
  wake_cv_.notify_one();
  thread_.join();
  sqlite3_close_v2(handle_);
}

void Checkpointer::run() {
  std::unique_lock lock(mutex_);
  bool again = false;
  for (;;) {
    const auto woken = [this] { return wake_ || end_; };
    if (again) wake_cv_.wait_for(lock, kCheckpointRetry, woken);
    else wake_cv_.wait(lock, woken);
    if (end_) return;
    wake_ = false;
    lock.unlock();
    asked_.store(false, std::memory_order_relaxed);
    again = !fold();
    lock.lock();
  }
}

bool Checkpointer::fold() {
  int log = 0, folded = 0;
  int rc;
  const std::uint64_t on_log = logs_.load(std::memory_order_relaxed);
  {
    std::lock_guard lock(folding_);
    if (log_pages_.load(std::memory_order_relaxed) >= kLogPagesMost) return true;
    rc = sqlite3_wal_checkpoint_v2(handle_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &folded);
  }
  if (rc == SQLITE_BUSY) return false;
  if (rc != SQLITE_OK) {
    if (!std::exchange(failing_, true)) {
      log::warn("qev_server::db", "couldn't fold the database log into the file: " + sqlite_error(handle_, rc).chain());
    }
    return true;  // the next commit asks again
  }
  failing_ = false;
  if (logs_.load(std::memory_order_relaxed) == on_log) next_fold_at_.store(log + kFoldStep, std::memory_order_relaxed);
  return folded >= log;
}

// Called by SQLite after each commit on the Db's connection, under the Db's
// lock: asks for a fold once the log is long, and folds it here once it is
// too long. Never while a fold apart is under way: this commit would wait
// for all of it under the Db's lock (a long one, on a busy machine, that
// the log's growth started), and the next commit that finds none does it.
// Nor, short of the cap, in a commit that may fold later (Conn::fold_later):
// whoever waits for that commit would wait for the fold too.
int on_commit(void* arg, sqlite3* handle, const char* name, int pages) {
  auto* checkpointer = static_cast<Checkpointer*>(arg);
  // From kLogPagesMost on, no fold apart starts until a commit finds the
  // log shorter: asked by every commit, they would otherwise follow each
  // other with no gap, and the log would never start over.
  checkpointer->log_is(pages);
  if (pages >= kLogPagesMost && checkpointer->fold_later && pages < kLogPagesCap) return SQLITE_OK;
  if (pages >= kLogPagesMost) {
    std::unique_lock lock(checkpointer->folding(), std::try_to_lock);
    if (!lock) return SQLITE_OK;
    // As SQLite's own fold at commit: a failure is the next commit's to meet.
    (void)sqlite3_wal_checkpoint_v2(handle, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (checkpointer->fold_due(pages)) {
    checkpointer->ask();
  }
  return SQLITE_OK;
}

struct Core {
  sqlite3* handle = nullptr;
  std::string path;
  RecordUpgrade record_upgrade = nullptr;
  // Taken by Db::lock() and given back by ~Conn: the Conn is the proof
  // that it is held, as clang cannot follow a lock from one to the other.
  Mutex mutex{LockRank::database};
  std::atomic<std::thread::id> owner{};  // the thread holding `mutex`, if any
  // The holder of the Conn made by lock_yielding, while it lives; only the
  // owner reads or writes them.
  Db::Yield yield = nullptr;
  void* holder = nullptr;
  std::list<CacheEntry> lru;            // most recently used first
  std::unordered_map<std::string_view, std::list<CacheEntry>::iterator, SqlHash> index;  // keys view lru's texts

  std::unique_ptr<Checkpointer> checkpointer;  // set by Db::fold_log_apart

  ~Core() {
    // Its fold ends first: the close below folds what is left, as the
    // last connection to the file.
    checkpointer.reset();
    for (CacheEntry& e : lru) sqlite3_finalize(e.stmt);
    sqlite3_close_v2(handle);
  }

  void evict_one() {
    for (auto it = lru.end(); it != lru.begin();) {
      --it;
      if (it->in_use) continue;
      index.erase(it->sql);
      sqlite3_finalize(it->stmt);
      lru.erase(it);
      return;
    }
  }
};

}  // namespace detail

namespace {

// The disk's part in a failure, when it has one: SQLite's own code for a
// full disk or a read-only file, else the system's error beneath an I/O
// failure.
std::optional<std::string> storage_cause(sqlite3* handle, int rc) {
  const int primary = rc & 0xff;
  if (primary == SQLITE_FULL) return "disk full";
  if (primary != SQLITE_IOERR && primary != SQLITE_READONLY) return std::nullopt;
  // errno, or GetLastError() on Windows: the system's own code either way.
  const int system = handle != nullptr ? sqlite3_system_errno(handle) : 0;
  if (auto cause = write_alarm::storage_cause(std::error_code(system, std::system_category()))) return cause;
  return primary == SQLITE_READONLY ? "read-only database" : "I/O error";
}

}  // namespace

Error sqlite_error(sqlite3* handle, int rc) {
  if (auto cause = storage_cause(handle, rc)) {
    const char* file = handle != nullptr ? sqlite3_db_filename(handle, "main") : nullptr;
    write_alarm::report(write_alarm::Store::database, *cause, file != nullptr && *file != '\0' ? file : "the database");
  }
  const int primary = rc & 0xff;
  const Code code = (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? Code::busy : Code::internal;
  // The handle's message describes its last failed call; without one (or
  // when the handle has moved on) the code's own text says enough.
  const char* message = handle != nullptr && sqlite3_extended_errcode(handle) == rc
                            ? sqlite3_errmsg(handle)
                            : sqlite3_errstr(rc);
  return Error(code, message);
}

// ---- Db

Db::Db(Db&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    delete core_;
    core_ = std::exchange(other.core_, nullptr);
  }
  return *this;
}

Db::~Db() { delete core_; }

Db Db::adopt(sqlite3* handle, std::string path) {
  auto* core = new detail::Core();
  core->handle = handle;
  core->path = std::move(path);
  return Db(core);
}

const std::string& Db::path() const { return core_->path; }
void Db::set_record_upgrade(RecordUpgrade upgrade) { core_->record_upgrade = upgrade; }
RecordUpgrade Db::record_upgrade() const { return core_->record_upgrade; }

Conn Db::lock() {
  acquire();
  return Conn(*core_);
}

void Db::acquire() QEV_NO_THREAD_SAFETY_ANALYSIS {
  const auto me = std::this_thread::get_id();
  if (core_->owner.load(std::memory_order_relaxed) == me && core_->yield != nullptr) {
    // The holder's ~Conn clears the hook; one that keeps its Conn keeps it.
    core_->yield(core_->holder);
  }
  if (core_->owner.load(std::memory_order_relaxed) == me) {
    throw std::logic_error("the database lock is already held by this thread");
  }
  core_->mutex.lock();
  core_->owner.store(me, std::memory_order_relaxed);
}

Conn Db::lock_yielding(Yield yield, void* holder) {
  acquire();
  core_->yield = yield;
  core_->holder = holder;
  return Conn(*core_);
}

Status Db::fold_log_apart() {
  auto conn = lock();
  if (core_->checkpointer) return {};
  Error failed("");
  auto checkpointer = detail::Checkpointer::start(core_->path, failed);
  if (!checkpointer) return fail(std::move(failed).context("opening the database again for its checkpoints"));
  // Replaces SQLite's own fold at commit, which is a commit hook too.
  sqlite3_wal_hook(core_->handle, &detail::on_commit, checkpointer.get());
  core_->checkpointer = std::move(checkpointer);
  return {};
}

void Db::fold_if_long() {
  detail::Checkpointer* checkpointer = core_->checkpointer.get();
  if (checkpointer == nullptr || checkpointer->log_pages() < kLogPagesMost) return;
  auto conn = lock();
  std::unique_lock folding(checkpointer->folding(), std::try_to_lock);
  if (!folding) return;
  // As a commit's fold: a failure is the next commit's to meet.
  (void)sqlite3_wal_checkpoint_v2(core_->handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// ---- Conn

Conn::Conn(detail::Core& core) : core_(core) {}

Conn::~Conn() QEV_NO_THREAD_SAFETY_ANALYSIS {
  if (core_.checkpointer) core_.checkpointer->fold_later = false;
  core_.yield = nullptr;
  core_.holder = nullptr;
  core_.owner.store(std::thread::id(), std::memory_order_relaxed);
  core_.mutex.unlock();
}

Result<Stmt> Conn::prepare(std::string_view sql) {
  // A connection locked before a later lock (the hub state's) and used
  // under it is a database call under that lock all the same.
  core_.mutex.check_use();
  if (auto found = core_.index.find(sql); found != core_.index.end()) {
    auto it = found->second;
    if (!it->in_use) {
      core_.lru.splice(core_.lru.begin(), core_.lru, it);
      it->in_use = true;
      return Stmt(core_, it->stmt, &*it);
    }
    // The same text is already stepping (a query that nests itself): this
    // use gets a statement of its own.
    sqlite3_stmt* own = nullptr;
    const int rc = sqlite3_prepare_v2(core_.handle, sql.data(), static_cast<int>(sql.size()), &own, nullptr);
    if (rc != SQLITE_OK) return fail(sqlite_error(core_.handle, rc));
    return Stmt(core_, own, nullptr);
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(core_.handle, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(core_.handle, rc));
  if (stmt == nullptr) return fail(Error("no statement in the SQL text"));
  if (core_.lru.size() >= detail::kCacheCapacity) core_.evict_one();
  core_.lru.push_front(detail::CacheEntry{std::string(sql), stmt, true});
  auto it = core_.lru.begin();
  core_.index.emplace(it->sql, it);
  return Stmt(core_, stmt, &*it);
}

Status Conn::exec(std::string_view sql) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  return stmt->run();
}

Status Conn::exec_batch(const char* sql) {
  core_.mutex.check_use();
  const int rc = sqlite3_exec(core_.handle, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite_error(core_.handle, rc));
  return {};
}

std::int64_t Conn::last_insert_rowid() const { return sqlite3_last_insert_rowid(core_.handle); }
std::int64_t Conn::changes() const { return sqlite3_changes64(core_.handle); }
bool Conn::in_transaction() const { return sqlite3_get_autocommit(core_.handle) == 0; }
void Conn::fold_later(bool later) {
  if (core_.checkpointer) core_.checkpointer->fold_later = later;
}
sqlite3* Conn::raw() const {
  core_.mutex.check_use();
  return core_.handle;
}
RecordUpgrade Conn::record_upgrade() const { return core_.record_upgrade; }

// ---- Stmt

Stmt::Stmt(detail::Core& core, sqlite3_stmt* stmt, detail::CacheEntry* entry)
    : core_(&core), stmt_(stmt), entry_(entry), columns_(sqlite3_column_count(stmt)) {}

Stmt::Stmt(Stmt&& other) noexcept
    : core_(other.core_),
      stmt_(other.stmt_),
      entry_(other.entry_),
      columns_(other.columns_),
      bind_rc_(other.bind_rc_) {
  other.stmt_ = nullptr;
}

Stmt::~Stmt() {
  if (stmt_ == nullptr) return;
  if (entry_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  // Every use binds all of its parameters anew, so the old values need no
  // clearing.
  sqlite3_reset(stmt_);
  entry_->in_use = false;
}

void Stmt::bind_one(int index, std::int64_t v) {
  const int rc = sqlite3_bind_int64(stmt_, index, v);
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
}

void Stmt::bind_one(int index, double v) {
  const int rc = sqlite3_bind_double(stmt_, index, v);
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
}

void Stmt::bind_one(int index, std::string_view v) {
  // An empty view may have no data at all, which SQLite would take for NULL.
  const char* data = v.data() != nullptr ? v.data() : "";
  const int rc = sqlite3_bind_text64(stmt_, index, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
}

void Stmt::bind_one(int index, std::nullopt_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_rc_ == 0) bind_rc_ = rc;
}

Result<bool> Stmt::step() {
  // A statement prepared before a later lock (the hub state's) and stepped
  // under it is a database call under that lock all the same.
  core_->mutex.check_use();
  return step_unchecked();
}

Result<bool> Stmt::step_unchecked() {
  if (bind_rc_ != 0) return fail(Error(sqlite3_errstr(bind_rc_)).context("binding a parameter"));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_error(core_->handle, rc));
}

Status Stmt::run() {
  core_->mutex.check_use();
  for (;;) {
    auto stepped = step_unchecked();
    if (!stepped) return fail(std::move(stepped).error());
    if (!*stepped) return {};
  }
}

// ---- Row

namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

}  // namespace

Row::Row(sqlite3_stmt* stmt) : Row(stmt, sqlite3_column_count(stmt)) {}

// The column's value object gives its type and its value from one look at
// the column, where the column functions would look twice. SQLite calls it
// unprotected because no SQLite mutex guards it: the connection has no such
// mutex anyway (it is opened NOMUTEX), and the Conn's lock serialises every
// use of it, the value's included.
sqlite3_value* Row::take(int column, int type, bool null_ok, int& found) {
  found = SQLITE_NULL;
  if (failed_) return nullptr;
  if (column < 0 || column >= columns_) [[unlikely]] {
    found = kOutOfRange;
  } else {
    sqlite3_value* v = sqlite3_column_value(stmt_, column);
    found = sqlite3_value_type(v);
    if (found == type || (null_ok && found == SQLITE_NULL)) [[likely]] return v;
    if (type == SQLITE_FLOAT && found == SQLITE_INTEGER) return v;
  }
  failed_ = true;
  bad_column_ = column;
  wanted_ = type;
  found_ = found;
  found = SQLITE_NULL;
  return nullptr;
}

Error Row::error() const {
  if (found_ == kOutOfRange) return Error(fmt::format("column {}: out of range", bad_column_));
  return Error(fmt::format("column {}: expected {}, found {}", bad_column_, type_name(wanted_), type_name(found_)));
}

namespace {

std::string value_text(sqlite3_value* v) {
  // The text first, then its length, as SQLite asks.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return std::string(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

}  // namespace

std::int64_t Row::int64(int column) {
  int found;
  sqlite3_value* v = take(column, SQLITE_INTEGER, false, found);
  return v != nullptr ? sqlite3_value_int64(v) : 0;
}

std::optional<std::int64_t> Row::opt_int64(int column) {
  int found;
  sqlite3_value* v = take(column, SQLITE_INTEGER, true, found);
  if (found != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_value_int64(v);
}

std::string Row::text(int column) {
  int found;
  sqlite3_value* v = take(column, SQLITE_TEXT, false, found);
  return v != nullptr ? value_text(v) : std::string();
}

std::optional<std::string> Row::opt_text(int column) {
  int found;
  sqlite3_value* v = take(column, SQLITE_TEXT, true, found);
  if (found != SQLITE_TEXT) return std::nullopt;
  return value_text(v);
}

double Row::real(int column) {
  int found;
  sqlite3_value* v = take(column, SQLITE_FLOAT, false, found);
  return v != nullptr ? sqlite3_value_double(v) : 0.0;
}

// ---- Transaction

Result<Transaction> Transaction::begin(Conn& conn) {
  // A transaction open before this BEGIN is the caller's: the BEGIN fails
  // ("cannot start a transaction within a transaction") and leaves it be.
  const bool callers = conn.in_transaction();
  if (auto s = conn.exec("BEGIN IMMEDIATE"); !s) {
    // SQLite leaves autocommit before BEGIN ends, so an error met after
    // that (an interrupt) leaves the transaction open. Nothing holds it
    // then: the next transaction's rollback would take every write made on
    // the connection meanwhile with it.
    if (!callers && conn.in_transaction()) (void)conn.exec("ROLLBACK");
    return fail(std::move(s).error());
  }
  return Transaction(&conn);
}

Result<std::optional<Transaction>> Transaction::begin_if(Conn& conn, bool needed) {
  if (!needed) return std::optional<Transaction>();
  auto tx = begin(conn);
  if (!tx) return fail(std::move(tx).error());
  return std::optional<Transaction>(std::move(*tx));
}

Transaction::Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }

Transaction::~Transaction() {
  if (conn_ != nullptr && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

Status Transaction::commit() {
  Conn* conn = conn_;
  conn_ = nullptr;
  if (auto s = conn->exec("COMMIT"); !s) {
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
    return s;
  }
  return {};
}

// ---- checkpoint

void checkpoint(Conn& conn) {
  std::unique_lock<std::mutex> apart;
  if (conn.core_.checkpointer) apart = std::unique_lock(conn.core_.checkpointer->folding());
  auto stmt = conn.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  Result<bool> row = stmt ? stmt->step() : Result<bool>(fail(std::move(stmt).error()));
  if (row && *row) {
    // Its first column is 0 when the log was folded whole and emptied.
    if (conn.core_.checkpointer && stmt->row().int64(0) == 0) conn.core_.checkpointer->log_is(0);
    return;
  }
  const std::string why = row ? std::string("no row") : row.error().chain();
  log::warn("qev_server::db", "couldn't flush the database log after a delete: " + why);
}

}  // namespace qev::db
