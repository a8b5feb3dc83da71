#include "db/db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "fixture.hpp"
#include "platform/files.hpp"
#include "support/fault_injector.hpp"

namespace qev::db {
namespace {

using testing::DbTest;

class CoreTest : public DbTest {
 protected:
  void SetUp() override {
    sql("CREATE TABLE t (v);"
        "INSERT INTO t VALUES (7), ('seven'), (NULL), (1.5), (x'00');");
  }
  // Reads row `n` (0-based) of t through `read`.
  template <class F>
  void with_row(int n, F&& read) {
    auto conn = db.lock();
    auto stmt = conn.prepare("SELECT v, v FROM t ORDER BY rowid LIMIT 1 OFFSET ?1");
    ASSERT_TRUE(stmt.ok());
    stmt->bind(n);
    ASSERT_TRUE(*stmt->step());
    Row row = stmt->row();
    read(row);
  }
};

TEST_F(CoreTest, ReadsTakeOnlyTheirOwnStoredType) {
  struct Case {
    int row;
    const char* read;
    bool ok;
  } cases[] = {
      {0, "int", true},   {0, "text", false},  {0, "opt_int", true}, {0, "real", true},
      {1, "int", false},  {1, "text", true},   {1, "opt_text", true}, {1, "opt_int", false},
      {2, "int", false},  {2, "text", false},  {2, "opt_int", true}, {2, "opt_text", true},
      {3, "int", false},  {3, "real", true},   {4, "text", false},  {4, "int", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + " " + c.read);
    with_row(c.row, [&](Row& r) {
      const std::string read = c.read;
      if (read == "int") (void)r.int64(0);
      if (read == "text") (void)r.text(0);
      if (read == "opt_int") (void)r.opt_int64(0);
      if (read == "opt_text") (void)r.opt_text(0);
      if (read == "real") (void)r.real(0);
      EXPECT_EQ(r.ok(), c.ok);
    });
  }
}

TEST_F(CoreTest, TheFirstFailedReadIsKept) {
  with_row(1, [](Row& r) {
    EXPECT_EQ(r.int64(0), 0);
    EXPECT_EQ(r.text(1), "");  // a read after a failure gives nothing
    (void)r.int64(5);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "column 0: expected integer, found text");
  });
  with_row(0, [](Row& r) {
    EXPECT_EQ(r.int64(0), 7);
    EXPECT_FALSE(r.opt_int64(1) == std::nullopt);
    (void)r.text(2);
    EXPECT_EQ(r.error().message(), "column 2: out of range");
  });
}

TEST_F(CoreTest, TakingTheLockTwiceOnOneThreadIsRefusedNotAWaitForever) {
  auto conn = db.lock();
  EXPECT_THROW((void)db.lock(), std::logic_error);
}

TEST_F(CoreTest, ATransactionRollsBackUnlessCommitted) {
  {
    auto conn = db.lock();
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(conn.exec("DELETE FROM t").ok());
    EXPECT_TRUE(conn.in_transaction());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM t"), 5);
  {
    auto conn = db.lock();
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(conn.exec("DELETE FROM t").ok());
    ASSERT_TRUE(tx->commit().ok());
    EXPECT_FALSE(conn.in_transaction());
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM t"), 0);
}

// A BEGIN that fails after SQLite has already left autocommit (an interrupt
// at some of its checks does that) is rolled back where it failed: the next
// transaction would otherwise find one open, and whoever rolled that back
// would take every write made on the connection meanwhile with it.
TEST_F(CoreTest, ABeginThatFailsLeavesNoTransactionOpen) {
  qev::testing::FaultInjector faults(db);
  int failed = 0;
  for (std::uint64_t k = 1; qev::testing::another_point(k); ++k) {
    SCOPED_TRACE(k);
    auto conn = db.lock();
    faults.fail_at(k);
    auto tx = Transaction::begin(conn);
    faults.off();
    if (!faults.fired()) {
      ASSERT_TRUE(tx.ok()) << tx.error();
      break;
    }
    ++failed;
    ASSERT_FALSE(tx.ok());
    EXPECT_EQ(tx.error().message(), "interrupted") << "the error is the BEGIN's own";
    ASSERT_FALSE(conn.in_transaction()) << "the failed BEGIN left a transaction open";
    // A write made now stands whatever the next transaction does.
    ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (8)").ok());
    auto next = Transaction::begin(conn);
    ASSERT_TRUE(next.ok()) << next.error();
  }
  EXPECT_GT(failed, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM t WHERE v = 8"), failed);
}

// A BEGIN nested in an open transaction fails, and the caller's
// transaction stays as it was: its writes before and after commit together.
TEST_F(CoreTest, ANestedBeginThatFailsLeavesTheCallersTransactionOpen) {
  {
    auto conn = db.lock();
    auto outer = Transaction::begin(conn);
    ASSERT_TRUE(outer.ok());
    ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (8)").ok());
    auto inner = Transaction::begin(conn);
    ASSERT_FALSE(inner.ok());
    EXPECT_EQ(inner.error().message(), "cannot start a transaction within a transaction");
    ASSERT_TRUE(conn.in_transaction()) << "the nested BEGIN ended the caller's transaction";
    ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (9)").ok());
    auto committed = outer->commit();
    ASSERT_TRUE(committed.ok()) << committed.error();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM t WHERE v IN (8, 9)"), 2);
}

TEST_F(CoreTest, TheCacheKeepsWorkingPastItsSizeAndForTheSameTextTwiceAtOnce) {
  auto conn = db.lock();
  for (int i = 0; i < 200; ++i) {
    // Distinct texts, so the cache must let older ones go.
    auto v = conn.prepare("SELECT " + std::to_string(i));
    ASSERT_TRUE(v.ok());
    ASSERT_TRUE(*v->step());
    EXPECT_EQ(v->row().int64(0), i);
  }
  // The same text stepping twice at once gets two statements.
  auto outer = conn.prepare("SELECT v FROM t ORDER BY rowid");
  ASSERT_TRUE(*outer->step());
  auto inner = conn.prepare("SELECT v FROM t ORDER BY rowid");
  ASSERT_TRUE(*inner->step());
  ASSERT_TRUE(*inner->step());
  EXPECT_EQ(outer->row().int64(0), 7);
  EXPECT_EQ(inner->row().text(0), "seven");
}

TEST_F(CoreTest, TextsThatDifferOnlyWhereTheCacheDoesNotHashAreToldApart) {
  // The cache hashes a text's length and its first, middle and last eight
  // bytes: these two agree on all of them.
  const std::string a = "SELECT '" + std::string(30, 'a') + "'";
  std::string b = a;
  b[10] = 'b';
  const std::string* texts[] = {&a, &b};
  auto conn = db.lock();
  for (int round = 0; round < 2; ++round) {
    for (const std::string* sql : texts) {
      auto v = conn.prepare(*sql);
      ASSERT_TRUE(v.ok());
      ASSERT_TRUE(*v->step());
      EXPECT_EQ(v->row().text(0), sql->substr(8, 30));
    }
  }
}

TEST_F(CoreTest, ALockedDatabaseIsBusyAndAFailedStatementKeepsSQLitesText) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(platform::utf8_text(dir.path() / "qev.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    auto conn = db.lock();
    sqlite3_busy_timeout(conn.raw(), 0);  // no 5-second wait in a test
    auto s = conn.exec("DELETE FROM t");
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().is(Code::busy));
    EXPECT_EQ(s.error().message(), "database is locked");

    auto bad = conn.prepare("SELECT nope FROM t");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().is(Code::internal));
    EXPECT_EQ(bad.error().message(), "no such column: nope");
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

// The fold's own connection seen from below: a VFS over the default one,
// which FoldApartTest makes the default only while fold_log_apart() opens
// that connection, so nothing else runs on it. It counts the pages the fold
// writes into the database file, and the folds begun (each takes the log's
// checkpoint lock, its second shared-memory lock, whether or not it finds
// anything to fold), and, while its gate is closed, holds each
// of the fold's syncs at the gate (a fold syncs the log before it writes
// the file, holding the fold lock throughout). A held sync goes on by
// itself after kHeldAtMost, so a fault fails a test instead of hanging it.
namespace fold_vfs {

constexpr auto kHeldAtMost = std::chrono::seconds(20);

struct File {
  sqlite3_file base;
  sqlite3_file* below;  // the default VFS's file, placed right after this one
  bool main_db;
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;  // guarded by mutex
  int held = 0;         // syncs waiting at the gate; guarded by mutex
  std::atomic<std::int64_t> pages{0};
  std::atomic<std::int64_t> folds{0};
};

State& state() {
  static State s;
  return s;
}

sqlite3_vfs* g_below = nullptr;

sqlite3_file* below(sqlite3_file* f) { return reinterpret_cast<File*>(f)->below; }

int xclose(sqlite3_file* f) { return below(f)->pMethods->xClose(below(f)); }
int xread(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return below(f)->pMethods->xRead(below(f), p, n, at); }
int xwrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  if (reinterpret_cast<File*>(f)->main_db) state().pages.fetch_add(1);
  return below(f)->pMethods->xWrite(below(f), p, n, at);
}
int xtruncate(sqlite3_file* f, sqlite3_int64 size) { return below(f)->pMethods->xTruncate(below(f), size); }
int xsync(sqlite3_file* f, int flags) {
  State& s = state();
  {
    std::unique_lock lock(s.mutex);
    if (s.closed) {
      ++s.held;
      s.changed.notify_all();
      s.changed.wait_for(lock, kHeldAtMost, [&s] { return !s.closed; });
      --s.held;
    }
  }
  return below(f)->pMethods->xSync(below(f), flags);
}
int xsize(sqlite3_file* f, sqlite3_int64* size) { return below(f)->pMethods->xFileSize(below(f), size); }
int xlock(sqlite3_file* f, int level) { return below(f)->pMethods->xLock(below(f), level); }
int xunlock(sqlite3_file* f, int level) { return below(f)->pMethods->xUnlock(below(f), level); }
int xreserved(sqlite3_file* f, int* out) { return below(f)->pMethods->xCheckReservedLock(below(f), out); }
int xcontrol(sqlite3_file* f, int op, void* arg) { return below(f)->pMethods->xFileControl(below(f), op, arg); }
int xsector(sqlite3_file* f) { return below(f)->pMethods->xSectorSize(below(f)); }
int xdevice(sqlite3_file* f) { return below(f)->pMethods->xDeviceCharacteristics(below(f)); }
int xshm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return below(f)->pMethods->xShmMap(below(f), region, size, extend, out);
}
int xshm_lock(sqlite3_file* f, int offset, int n, int flags) {
  constexpr int kCheckpointLock = 1;  // the WAL's own numbering of its locks
  if (offset == kCheckpointLock && (flags & SQLITE_SHM_LOCK) && (flags & SQLITE_SHM_EXCLUSIVE)) state().folds.fetch_add(1);
  return below(f)->pMethods->xShmLock(below(f), offset, n, flags);
}
void xshm_barrier(sqlite3_file* f) { below(f)->pMethods->xShmBarrier(below(f)); }
int xshm_unmap(sqlite3_file* f, int remove) { return below(f)->pMethods->xShmUnmap(below(f), remove); }
int xfetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return below(f)->pMethods->xFetch(below(f), at, n, out);
}
int xunfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return below(f)->pMethods->xUnfetch(below(f), at, p); }

const sqlite3_io_methods kMethods = {
    3,        xclose,    xread,   xwrite,   xtruncate, xsync,        xsize,      xlock,  xunlock, xreserved,
    xcontrol, xsector,   xdevice, xshm_map, xshm_lock, xshm_barrier, xshm_unmap, xfetch, xunfetch,
};

int xopen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
  auto* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;
  file->below = reinterpret_cast<sqlite3_file*>(file + 1);
  file->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  const int rc = g_below->xOpen(g_below, name, file->below, flags, out);
  if (rc == SQLITE_OK) file->base.pMethods = &kMethods;
  return rc;
}

// The VFS, made over the default one on first use.
sqlite3_vfs* vfs() {
  static sqlite3_vfs made = [] {
    g_below = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v = *g_below;
    v.pNext = nullptr;
    v.zName = "qev-fold-test";
    v.szOsFile = static_cast<int>(sizeof(File)) + g_below->szOsFile;
    v.xOpen = xopen;
    return v;
  }();
  return &made;
}

// Pages the fold has written into the database file so far.
std::int64_t pages_written() { return state().pages.load(); }

// Folds begun so far.
std::int64_t folds_begun() { return state().folds.load(); }

void close_gate() {
  std::lock_guard lock(state().mutex);
  state().closed = true;
}

void open_gate() {
  {
    std::lock_guard lock(state().mutex);
    state().closed = false;
  }
  state().changed.notify_all();
}

// Whether a sync of the fold's is waiting at the gate within kHeldAtMost.
bool a_sync_is_held() {
  State& s = state();
  std::unique_lock lock(s.mutex);
  return s.changed.wait_for(lock, kHeldAtMost, [&s] { return s.held > 0; });
}

}  // namespace fold_vfs

// The log folded apart from the Db's connection. A reader of an older
// snapshot holds every fold back while the commits pass the threshold;
// once it goes, the fold is done again with nobody committing and the
// Db's lock held throughout, which a fold done by the commits themselves
// (SQLite's own) never does.
class FoldApartTest : public DbTest {
 protected:
  void SetUp() override {
    sqlite3_vfs* plain = sqlite3_vfs_find(nullptr);
    ASSERT_EQ(sqlite3_vfs_register(fold_vfs::vfs(), 1), SQLITE_OK);
    const auto started = db.fold_log_apart();
    ASSERT_EQ(sqlite3_vfs_register(plain, 1), SQLITE_OK);
    ASSERT_TRUE(started.ok()) << started.error();
    sql("CREATE TABLE blobs (b BLOB)");
  }
  void TearDown() override { fold_vfs::open_gate(); }

  std::filesystem::path file() const { return dir.path() / "qev.db"; }
  std::filesystem::path wal() const { return dir.path() / "qev.db-wal"; }
  std::uintmax_t size_of(const std::filesystem::path& p) const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
  }
  // Commits of 64 KiB each until the log holds more than a fold's worth.
  static constexpr int kCommits = 80;
  static constexpr std::uintmax_t kBytes = kCommits * 65'536;
  void write_past_the_threshold() {
    static_assert(kBytes / 4096 > kCheckpointPages);
    for (int i = 0; i < kCommits; ++i) sql("INSERT INTO blobs VALUES (zeroblob(65536))");
  }
  // Whether the file reaches `bytes` within a few seconds.
  bool file_reaches(std::uintmax_t bytes) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (size_of(file()) < bytes) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Whether the fold apart writes `pages` pages more than `from` into the
  // file within a few seconds. The caller holds the Db's lock, so that no
  // commit folds meanwhile.
  static bool folded_apart(std::int64_t from, std::int64_t pages) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fold_vfs::pages_written() < from + pages) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Commits a log of more than a fold's worth and less than its bound,
  // then holds the Db's lock and expects a fold apart to fold all of it.
  void expect_a_long_log_folded_apart() {
    constexpr int kMore = 70;  // 64 KiB each: 16 pages and a little more
    static_assert(kMore * 16 > kCheckpointPages && kMore * 18 < kLogPagesMost);
    const std::int64_t from = fold_vfs::pages_written();
    for (int i = 0; i < kMore; ++i) sql("INSERT INTO blobs VALUES (zeroblob(65536))");
    auto held = db.lock();
    EXPECT_TRUE(folded_apart(from, kMore * 16)) << "the fold apart folded " << fold_vfs::pages_written() - from
                                                << " pages of " << kMore << " commits of 16 pages and more";
  }
  // A delete whose commit leaves the log past its bound, while a fold apart
  // may be under way (with `hold`, it is: asked for by a log short of the
  // bound, it is held at its first sync until the delete has committed),
  // then its own fold, then a long log.
  void a_deletes_fold_then_a_long_log(bool hold) {
    if (hold) fold_vfs::close_gate();
    const auto rows = [this](int n) {
      for (int i = 0; i < n; ++i) sql("INSERT INTO blobs VALUES (zeroblob(65536))");
    };
    rows(70);  // 16 pages and a little more each: a fold is asked for
    if (hold) {
      ASSERT_TRUE(fold_vfs::a_sync_is_held()) << "no fold apart started";
    }
    rows(58);
    sql("DELETE FROM blobs");
    ASSERT_GE(size_of(wal()), std::uintmax_t{kLogPagesMost} * 4096);
    fold_vfs::open_gate();
    {
      auto conn = db.lock();
      checkpoint(conn);
    }
    ASSERT_EQ(size_of(wal()), 0u);
    expect_a_long_log_folded_apart();
  }
};

TEST_F(FoldApartTest, AFoldHeldBackIsDoneOnceTheReaderGoesWithoutTheDbsLock) {
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(platform::utf8_text(file()).c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM blobs;", nullptr, nullptr, nullptr), SQLITE_OK);
  write_past_the_threshold();
  EXPECT_LT(size_of(file()), kBytes);  // nothing past the reader's snapshot was folded
  ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(reader);
  {
    auto held = db.lock();
    EXPECT_TRUE(file_reaches(kBytes));
  }
  EXPECT_EQ(count("SELECT count(*) FROM blobs"), kCommits);
}

// Commits back to back seldom leave the log still between a fold apart
// and the next commit, and only then does a commit write the log from its
// start again: past its bound the commits fold it, and the log starts
// over. How far it passes the bound is what the commits write during one
// fold apart (timing: three times the bound under the whole suite's load);
// with no fold at commit it holds all they wrote. The same few rows are
// written over, so the file stays small.
TEST_F(FoldApartTest, CommitsBackToBackKeepTheLogWithinItsBound) {
  const auto wal = dir.path() / "qev.db-wal";
  constexpr int kMany = 24 * kLogPagesMost / 16;  // 64 KiB: 16 pages and a few
  std::uintmax_t most = 0;
  for (int i = 0; i < kMany; ++i) {
    sql("INSERT OR REPLACE INTO blobs (rowid, b) VALUES (" + std::to_string(1 + i % 4) + ", zeroblob(65536))");
    most = std::max(most, size_of(wal));
  }
  EXPECT_LT(most, static_cast<std::uintmax_t>(kMany) * 65'536 / 2);
}

// A commit that finds the log past its bound while a fold apart is under
// way leaves the fold to a later commit; here a delete's own fold empties
// the log first. The folds apart go on from there: the next long log is
// folded apart, not left to grow until a commit folds it under the Db's
// lock. Once as the timing falls, once with the fold apart held at its
// sync until the delete has committed.
TEST_F(FoldApartTest, AfterADeletesFoldTheFoldsApartGoOn) { a_deletes_fold_then_a_long_log(false); }

TEST_F(FoldApartTest, AfterADeletesFoldTheFoldsApartGoOnWhenTheDeleteMetAFoldUnderWay) {
  a_deletes_fold_then_a_long_log(true);
}

// Commits back to back, the log between its threshold and its bound, a
// reader holding every fold back: each fold apart leaves part of the log
// behind, and the next waits until the log has grown kFoldStep pages past
// what it saw (or until its retry's time), rather than begin after every
// commit, each syncing the log and the file for a commit's pages.
TEST_F(FoldApartTest, FoldsApartWaitForTheLogToGrowAStepBetweenThem) {
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(platform::utf8_text(file()).c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM blobs;", nullptr, nullptr, nullptr), SQLITE_OK);
  // The log cannot start over while the reader holds the first of it: its
  // length is the file's.
  const auto log_pages = [this] { return static_cast<int>(size_of(wal()) / (4096 + 24)); };
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t from = fold_vfs::folds_begun();
  int commits_past = 0;
  while (log_pages() < kLogPagesMost - kFoldStep / 2) {
    sql("INSERT INTO blobs VALUES (zeroblob(1000))");
    if (log_pages() >= kCheckpointPages) ++commits_past;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  const std::int64_t folds = fold_vfs::folds_begun() - from;
  ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(reader);
  const auto retries = static_cast<std::int64_t>(took / kCheckpointRetry);
  EXPECT_LE(folds, (kLogPagesMost - kCheckpointPages) / kFoldStep + 1 + retries + 1)
      << commits_past << " commits past the threshold in " << std::chrono::duration<double>(took).count() << " s";
}

// One commit that alone takes the log past its bound, with no fold apart
// under way, folds it itself; the next long log is folded apart again.
TEST_F(FoldApartTest, AfterACommitHadToFoldTheFoldsApartGoOn) {
  constexpr int kRows = 130;  // 64 KiB each: past the bound in one commit
  static_assert(kRows * 16 > kLogPagesMost);
  const std::int64_t from = fold_vfs::pages_written();
  sql("INSERT INTO blobs SELECT zeroblob(65536) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < " + std::to_string(kRows) + ") SELECT i FROM n)");
  EXPECT_GE(size_of(file()), std::uintmax_t{kRows} * 65'536) << "the commit did not fold";
  EXPECT_EQ(fold_vfs::pages_written(), from) << "a fold apart ran";
  expect_a_long_log_folded_apart();
}

// A commit that may fold later (the casino's, while someone waits for it)
// leaves a log past its bound as it is, short of the cap, and fold_if_long
// folds it once nobody waits; past the cap the commit folds it all the
// same, so the log stays bounded.
TEST_F(FoldApartTest, ACommitThatMayFoldLaterLeavesTheFoldToLaterUpToTheCap) {
  struct Case {
    const char* name;
    int rows;  // 64 KiB each: 16 pages and a little more
    bool folded_at_commit;
  };
  static_assert(130 * 16 > kLogPagesMost && 130 * 18 < kLogPagesCap && 260 * 16 > kLogPagesCap);
  const Case cases[] = {{"past the bound", 130, false}, {"past the cap", 260, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uintmax_t before = size_of(file());
    const std::uintmax_t bytes = std::uintmax_t{static_cast<unsigned>(c.rows)} * 65'536;
    {
      auto conn = db.lock();
      conn.fold_later(true);
      ASSERT_TRUE(conn.exec_batch(("INSERT INTO blobs SELECT zeroblob(65536) FROM (WITH RECURSIVE n(i) AS (SELECT 1 "
                                   "UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                   std::to_string(c.rows) + ") SELECT i FROM n)")
                                      .c_str()));
    }
    EXPECT_EQ(size_of(file()) >= before + bytes, c.folded_at_commit);
    db.fold_if_long();
    EXPECT_GE(size_of(file()), before + bytes) << "fold_if_long left it";
  }
}

TEST_F(FoldApartTest, TheDeletesOwnFoldAndTheCloseStillEmptyTheLog) {
  write_past_the_threshold();
  sql("DELETE FROM blobs");
  {
    auto conn = db.lock();
    checkpoint(conn);
  }
  EXPECT_EQ(size_of(dir.path() / "qev.db-wal"), 0u);
  sql("INSERT INTO blobs VALUES (zeroblob(65536))");
  EXPECT_GT(size_of(dir.path() / "qev.db-wal"), 0u);
  db = testing::open_or_die(dir.path() / "other.db");  // the first one closes
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "qev.db-wal"));
}

TEST_F(CoreTest, BindsEveryKindOfValue) {
  auto conn = db.lock();
  auto stmt = conn.prepare("SELECT typeof(?1), typeof(?2), typeof(?3), typeof(?4), ?5, ?6, typeof(?7)");
  const std::optional<int> none;
  stmt->bind(std::int64_t{1}, std::string("x"), none, 0.5, true, std::uint64_t{1} << 63, std::string_view());
  ASSERT_TRUE(*stmt->step());
  Row r = stmt->row();
  EXPECT_EQ(r.text(0), "integer");
  EXPECT_EQ(r.text(1), "text");
  EXPECT_EQ(r.text(2), "null");
  EXPECT_EQ(r.text(3), "real");
  EXPECT_EQ(r.int64(4), 1);
  EXPECT_EQ(r.bits(5), std::uint64_t{1} << 63);  // a mask by its bit pattern
  EXPECT_EQ(r.text(6), "text");                   // an empty view is empty text, never NULL
}

}  // namespace
}  // namespace qev::db
