// The database's hot paths beside the same statements on a bare sqlite3
// handle (the anchor): storing a message, reading a page of history, and
// looking a member up. Each benchmark runs both in turn, iteration by
// iteration on two files set up alike (same schema, journal, pragmas), and
// reports the time of each and `ratio`: the anchor's time over ours, so 1.0
// means no cost over the bare handle and 0.9 means 10% slower.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/channels.hpp"
#include "db/codes.hpp"
#include "db/files.hpp"
#include "db/members.hpp"
#include "db/messages.hpp"
#include "db/open.hpp"
#include "proto/records/community.hpp"
#include "proto/stored/sealed.hpp"

namespace {

using namespace qev;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNow = 1'700'000'000'000;

// glibc hands the top of its heap back to the system once enough of it is
// free; a page read whose allocations end just past that line then pays a
// brk pair on every call, whichever side it runs on, which would measure the
// heap's layout rather than the code. Keep the heap for the whole run.
const bool kHeapKept = [] {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  return true;
}();

std::string member_id(int i) {
  std::string id = std::to_string(i);
  return std::string(43 - id.size(), 'm') + id;
}

// A temporary folder with two database files: ours, opened through
// db::open, and the anchor's, made by db::open too (so the schema is the
// same) and then opened bare with the same pragmas.
class Pair {
 public:
  Pair() {
    char name[] = "/tmp/qev-db-bench-XXXXXX";
    dir_ = mkdtemp(name);
    db_.emplace(std::move(*db::open(dir_ / "ours.db")));
    { auto anchor = db::open(dir_ / "bare.db"); }
    sqlite3_open_v2((dir_ / "bare.db").c_str(), &bare_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(bare_, 5000);
    sqlite3_exec(bare_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON;",
                 nullptr, nullptr, nullptr);
  }
  ~Pair() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(bare_);
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  db::Db& db() { return *db_; }
  sqlite3* bare() { return bare_; }

  // The anchor's statements, prepared once like a careful bare user would.
  sqlite3_stmt* stmt(const char* sql) {
    auto& s = statements_[sql];
    if (s == nullptr) sqlite3_prepare_v3(bare_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return s;
  }
  // Runs setup SQL on both files, then folds their logs into them as the
  // server's checkpoints do.
  void both(const std::string& sql) {
    const std::string text = sql + "; PRAGMA wal_checkpoint(TRUNCATE);";
    {
      auto conn = db_->lock();
      (void)conn.exec_batch(text.c_str());
    }
    sqlite3_exec(bare_, text.c_str(), nullptr, nullptr, nullptr);
  }

 private:
  std::filesystem::path dir_;
  std::optional<db::Db> db_;
  sqlite3* bare_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// Times `ours` and `anchor` for each iteration, taking turns at going
// first so that neither gains from the other's warm caches, and reports both.
template <class Ours, class Anchor>
void compare(benchmark::State& state, Ours&& ours, Anchor&& anchor) {
  Clock::duration ours_time{}, anchor_time{};
  bool ours_first = true;
  const auto timed = [](auto& f, Clock::duration& total) {
    const auto t0 = Clock::now();
    f();
    total += Clock::now() - t0;
  };
  for (auto _ : state) {
    if (ours_first) {
      timed(ours, ours_time);
      timed(anchor, anchor_time);
    } else {
      timed(anchor, anchor_time);
      timed(ours, ours_time);
    }
    ours_first = !ours_first;
  }
  const double n = static_cast<double>(state.iterations());
  const auto ns = [&](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count() / n; };
  state.counters["ours_ns"] = ns(ours_time);
  state.counters["bare_ns"] = ns(anchor_time);
  state.counters["ratio"] = ns(anchor_time) / ns(ours_time);
}

std::string text(sqlite3_stmt* s, int i) {
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                     static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

void BM_InsertMessage(benchmark::State& state) {
  Pair pair;
  const std::string author = member_id(1);
  const std::string content(120, 'x');
  compare(
      state,
      [&] {
        auto m = db::insert_message(pair.db(), {1, author, content, {}, {}, {}}, kNow);
        benchmark::DoNotOptimize(m);
      },
      [&] {
        sqlite3_stmt* s = pair.stmt(
            "INSERT INTO messages(channel_id, author, content, created_at, reply_to, sealed) VALUES (?1, ?2, ?3, ?4, "
            "?5, ?6)");
        sqlite3_bind_int64(s, 1, 1);
        sqlite3_bind_text(s, 2, author.data(), static_cast<int>(author.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, content.data(), static_cast<int>(content.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 4, kNow);
        sqlite3_bind_null(s, 5);
        sqlite3_bind_null(s, 6);
        sqlite3_step(s);
        sqlite3_reset(s);
        records::MessageInfo m{sqlite3_last_insert_rowid(pair.bare()), 1, author, content, kNow};
        benchmark::DoNotOptimize(m);
      });
}
BENCHMARK(BM_InsertMessage);

// The anchor's page: the same three statements, read into the same records.
records::MessageInfo bare_message(sqlite3_stmt* s) {
  records::MessageInfo m;
  m.id = sqlite3_column_int64(s, 0);
  m.channel_id = sqlite3_column_int64(s, 1);
  m.author = text(s, 2);
  m.content = text(s, 3);
  m.created_at = sqlite3_column_int64(s, 4);
  if (sqlite3_column_type(s, 5) != SQLITE_NULL) m.edited_at = sqlite3_column_int64(s, 5);
  if (sqlite3_column_type(s, 6) != SQLITE_NULL) m.reply_to = sqlite3_column_int64(s, 6);
  if (sqlite3_column_type(s, 7) != SQLITE_NULL) {  // a sealed body: never in this bench
    if (auto seal = stored::read_sealed(text(s, 7))) m.sealed = std::move(*seal);
  }
  return m;
}

void bare_page(Pair& pair, std::int64_t before, int n) {
  sqlite3_stmt* s = pair.stmt(
      "SELECT id, channel_id, author, content, created_at, edited_at, reply_to, sealed FROM messages\n"
      "       WHERE channel_id = ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3");
  sqlite3_bind_int64(s, 1, 1);
  sqlite3_bind_int64(s, 2, before);
  sqlite3_bind_int64(s, 3, n + 1);
  std::vector<records::MessageInfo> page;
  page.reserve(static_cast<std::size_t>(n));
  while (sqlite3_step(s) == SQLITE_ROW) {
    if (static_cast<int>(page.size()) < n) page.push_back(bare_message(s));
  }
  sqlite3_reset(s);
  std::reverse(page.begin(), page.end());
  std::string ids = "[";
  for (const auto& m : page) {
    if (ids.size() > 1) ids.push_back(',');
    ids += std::to_string(m.id);
  }
  ids.push_back(']');
  std::map<std::int64_t, std::vector<records::Reaction>> reactions;
  sqlite3_stmt* r = pair.stmt(
      "SELECT message_id, emoji, user_id FROM reactions WHERE message_id IN (SELECT value FROM json_each(?1)) "
      "ORDER BY created_at, rowid");
  sqlite3_bind_text(r, 1, ids.data(), static_cast<int>(ids.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(r) == SQLITE_ROW) {
    auto& list = reactions[sqlite3_column_int64(r, 0)];
    std::string emoji = text(r, 1);
    auto it = std::find_if(list.begin(), list.end(), [&](const records::Reaction& x) { return x.emoji == emoji; });
    if (it == list.end()) list.push_back({std::move(emoji), {text(r, 2)}});
    else it->users.push_back(text(r, 2));
  }
  sqlite3_reset(r);
  std::map<std::int64_t, std::vector<records::FileMeta>> files;
  sqlite3_stmt* f = pair.stmt(
      "SELECT message_id, id, name, mime, size, width, height FROM files WHERE message_id IN "
      "(SELECT value FROM json_each(?1)) ORDER BY created_at, rowid");
  sqlite3_bind_text(f, 1, ids.data(), static_cast<int>(ids.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(f) == SQLITE_ROW) {
    files[sqlite3_column_int64(f, 0)].push_back(
        {text(f, 1), text(f, 2), text(f, 3), static_cast<std::uint64_t>(sqlite3_column_int64(f, 4)),
         static_cast<std::uint32_t>(sqlite3_column_int64(f, 5)), static_cast<std::uint32_t>(sqlite3_column_int64(f, 6))});
  }
  sqlite3_reset(f);
  for (auto& m : page) {
    if (auto it = reactions.find(m.id); it != reactions.end()) m.reactions = std::move(it->second);
    if (auto it = files.find(m.id); it != files.end()) m.attachments = std::move(it->second);
  }
  benchmark::DoNotOptimize(page);
}

void BM_PageOfHistory(benchmark::State& state) {
  Pair pair;
  constexpr int kMessages = 10'000;
  // A channel of 10,000 messages, every tenth with a reaction and every
  // twentieth with a file, in both files alike.
  pair.both(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO messages(channel_id, author, content, created_at) "
      "SELECT 1, 'member' || (i % 50), printf('message number %d with some words in it', i), i FROM n;"
      "INSERT INTO reactions SELECT id, '👍', author, created_at FROM messages WHERE id % 10 = 0;"
      "INSERT INTO files(id, owner, kind, name, mime, size, message_id, created_at) "
      "SELECT 'file' || id, author, 0, 'a.png', 'image/png', 1000, id, created_at FROM messages WHERE id % 20 = 0;");
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> before(n + 1, kMessages);
  std::int64_t at = 0;
  compare(
      state,
      [&] {
        at = before(rng);
        auto page = db::messages_before(pair.db(), 1, at, static_cast<std::uint32_t>(n));
        benchmark::DoNotOptimize(page);
      },
      [&] { bare_page(pair, at, n); });
}
BENCHMARK(BM_PageOfHistory)->Arg(50)->Arg(100);

void BM_MemberLookup(benchmark::State& state) {
  Pair pair;
  pair.both(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
      "INSERT INTO users(id, name, role, joined_at) SELECT substr('" +
      std::string(43, 'm') + "', 1, 43 - length(i)) || i, 'Member ' || i, i % 3, i FROM n;");
  std::vector<std::string> ids;
  for (int i = 1; i <= 1000; ++i) ids.push_back(member_id(i));
  std::size_t next = 0;
  const std::string* id = &ids[0];
  compare(
      state,
      [&] {
        id = &ids[(next++ * 7919) % ids.size()];
        auto u = db::user(pair.db(), *id);
        benchmark::DoNotOptimize(u);
      },
      [&] {
        sqlite3_stmt* s = pair.stmt("SELECT name, role, banned, joined_at, avatar, bot FROM users WHERE id = ?1");
        sqlite3_bind_text(s, 1, id->data(), static_cast<int>(id->size()), SQLITE_TRANSIENT);
        db::UserRow u;
        if (sqlite3_step(s) == SQLITE_ROW) {
          u.name = text(s, 0);
          u.role = db::role_from_code(sqlite3_column_int64(s, 1));
          u.banned = sqlite3_column_int64(s, 2) != 0;
          u.joined_at = sqlite3_column_int64(s, 3);
          if (sqlite3_column_type(s, 4) != SQLITE_NULL) u.avatar = text(s, 4);
          u.bot = sqlite3_column_int64(s, 5) != 0;
        }
        sqlite3_reset(s);
        benchmark::DoNotOptimize(u);
      });
}
BENCHMARK(BM_MemberLookup);

}  // namespace
