/*
 * Brings a database up to the present tables and columns and records in `meta` which one-time jobs
 * are done. create comes first, because the ALTER TABLE steps of migrate and the marker reads need
 * its tables. migrate probes for columns and adds the missing ones, and calls
 * backfill_author_names once the column it selects on exists. backfill_author_names and
 * mark_and_scrub each write their marker after their work, so a run that failed midway is taken up
 * again by the next one. Errors go straight back to the caller, and the steps after them do not
 * run.
 */
#include "db/schema.hpp"

#include <string>
#include <vector>

#include "db/inbox.hpp"
#include "db/settings.hpp"
#include "proto/names.hpp"
#include "proto/stored/submission_files.hpp"
#include "proto/unicode.hpp"

namespace qev::db::schema {

// IF NOT EXISTS leaves a table that is already there as it is, so a column added to this text
// reaches new files only; existing files need a step in migrate. An index on a column that migrate
// adds cannot stand here either, since on a new file that column does not exist yet. The separate
// indexes on second columns, such as relations(b), are there because a primary key on (a, b, kind)
// only helps lookups that start with a.
const char* const kBatch = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS poker_records (
  uid TEXT PRIMARY KEY,
  record TEXT NOT NULL,
  held INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  role INTEGER NOT NULL DEFAULT 0,
  banned INTEGER NOT NULL DEFAULT 0,
  joined_at INTEGER NOT NULL,
  last_seen INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS channels (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind INTEGER NOT NULL,
  name TEXT NOT NULL,
  topic TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  channel_id INTEGER NOT NULL,
  author TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  edited_at INTEGER,
  reply_to INTEGER
);
CREATE INDEX IF NOT EXISTS messages_by_channel ON messages(channel_id, id);
CREATE TABLE IF NOT EXISTS reactions (
  message_id INTEGER NOT NULL,
  emoji TEXT NOT NULL,
  user_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (message_id, emoji, user_id)
);
CREATE TABLE IF NOT EXISTS invites (
  code TEXT PRIMARY KEY,
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  max_uses INTEGER,
  uses INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER,
  grants_role INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS roles (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  color INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0,
  perms INTEGER NOT NULL DEFAULT 0,
  hoist INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS member_roles (
  user_id TEXT NOT NULL,
  role_id INTEGER NOT NULL,
  PRIMARY KEY (user_id, role_id)
);
CREATE TABLE IF NOT EXISTS files (
  id TEXT PRIMARY KEY,
  owner TEXT NOT NULL,
  kind INTEGER NOT NULL,
  name TEXT NOT NULL,
  mime TEXT NOT NULL,
  size INTEGER NOT NULL,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  message_id INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS files_by_message ON files(message_id);
CREATE TABLE IF NOT EXISTS dms (
  channel_id INTEGER PRIMARY KEY,
  a TEXT NOT NULL,
  b TEXT NOT NULL,
  UNIQUE (a, b)
);
CREATE INDEX IF NOT EXISTS dms_by_b ON dms(b);
CREATE TABLE IF NOT EXISTS groups (
  channel_id INTEGER PRIMARY KEY,
  owner TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS group_members (
  channel_id INTEGER NOT NULL,
  user_id TEXT NOT NULL,
  PRIMARY KEY (channel_id, user_id)
);
CREATE INDEX IF NOT EXISTS group_members_by_user ON group_members(user_id);
CREATE TABLE IF NOT EXISTS relations (
  a TEXT NOT NULL,
  b TEXT NOT NULL,
  kind INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (a, b, kind)
);
CREATE INDEX IF NOT EXISTS relations_by_b ON relations(b);
CREATE TABLE IF NOT EXISTS emojis (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  animated INTEGER NOT NULL DEFAULT 0,
  by TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS gifs (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  by TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sounds (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  emoji TEXT NOT NULL DEFAULT '',
  volume REAL NOT NULL DEFAULT 1,
  by TEXT NOT NULL,
  length_ms INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS bug_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'new',
  status_at INTEGER NOT NULL DEFAULT 0,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  app_version TEXT NOT NULL DEFAULT '',
  os TEXT NOT NULL DEFAULT '',
  log TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS plugin_submissions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'new',
  status_at INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT '',
  version TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',
  author TEXT NOT NULL DEFAULT '',
  contact TEXT NOT NULL DEFAULT '',
  app_version TEXT NOT NULL DEFAULT '',
  file_count INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  files TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS vouches (
  by TEXT NOT NULL,
  for_uid TEXT NOT NULL,
  sig TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (by, for_uid)
);
CREATE TABLE IF NOT EXISTS author_names (
  key TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  author_id TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS message_keys (
  user_id TEXT PRIMARY KEY,
  key TEXT NOT NULL,
  sig TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS key_shares (
  channel_id INTEGER NOT NULL,
  owner TEXT NOT NULL,
  key_id TEXT NOT NULL,
  recipient TEXT NOT NULL,
  giver TEXT NOT NULL,
  nonce TEXT NOT NULL,
  ct TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (channel_id, owner, key_id, recipient, giver)
);
CREATE INDEX IF NOT EXISTS key_shares_by_recipient ON key_shares(recipient, channel_id);
CREATE TABLE IF NOT EXISTS key_wants (
  channel_id INTEGER NOT NULL,
  owner TEXT NOT NULL,
  key_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (channel_id, owner, key_id, user_id)
);
CREATE INDEX IF NOT EXISTS key_wants_by_user ON key_wants(user_id);
)sql";

Status create(Conn& conn) { return conn.exec_batch(kBatch); }

namespace {

// One migration step: when `probe` yields no row, `run` runs (one batch).
struct ColumnStep {
  const char* probe;
  // May hold several statements separated by semicolons; the column that `probe` asks for is added
  // by the first of them.
  const char* run;
};

// Steps the query once and looks no further: true for a first row, false for an empty result.
// Errors from preparing and from stepping both reach the caller, apart from "no row".
Result<bool> has_row(Conn& conn, const char* sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  return stmt->step();
}

// Takes the steps in the order given and stops at the first error. Columns added before it stay,
// and the next run skips them by their probes: with `avatar` present and `joined_with` missing,
// only the second ALTER TABLE runs.
Status run_steps(Conn& conn, std::initializer_list<ColumnStep> steps) {
  for (const ColumnStep& step : steps) {
    auto found = has_row(conn, step.probe);
    // A failed probe must not count as a missing column: SQLite refuses to add a column that
    // already exists.
    if (!found) return fail(std::move(found).error());
    if (*found) continue;
    if (auto s = conn.exec_batch(step.run); !s) return s;
  }
  return {};
}

}  // namespace

// SQLite adds a NOT NULL column only with a default that is not NULL, so each such column here
// names one, and rows from before read that default. Columns without NOT NULL, such as `avatar`,
// read as NULL in old rows.
Status migrate(Conn& conn) {
  // Each step is probed by its first column alone, so a step whose first
  // column exists is skipped as a whole.
  if (auto s = run_steps(conn, {
          {"SELECT 1 FROM pragma_table_info('users') WHERE name = 'avatar'",
           "ALTER TABLE users ADD COLUMN avatar TEXT"},
          {"SELECT 1 FROM pragma_table_info('users') WHERE name = 'joined_with'",
           "ALTER TABLE users ADD COLUMN joined_with TEXT"},
          {"SELECT 1 FROM pragma_table_info('channels') WHERE name = 'private'",
           "ALTER TABLE channels ADD COLUMN private INTEGER NOT NULL DEFAULT 0;\n"
           "      ALTER TABLE channels ADD COLUMN view_roles TEXT NOT NULL DEFAULT '';\n"
           "      ALTER TABLE channels ADD COLUMN read_only INTEGER NOT NULL DEFAULT 0;\n"
           "      ALTER TABLE channels ADD COLUMN post_roles TEXT NOT NULL DEFAULT '';"},
          {"SELECT 1 FROM pragma_table_info('plugin_submissions') WHERE name = 'author_id'",
           "ALTER TABLE plugin_submissions ADD COLUMN author_id TEXT NOT NULL DEFAULT ''"},
          {"SELECT 1 FROM pragma_table_info('plugin_submissions') WHERE name = 'update_of'",
           "ALTER TABLE plugin_submissions ADD COLUMN update_of INTEGER NOT NULL DEFAULT 0"},
          {"SELECT 1 FROM pragma_table_info('plugin_submissions') WHERE name = 'changes'",
           "ALTER TABLE plugin_submissions ADD COLUMN changes TEXT NOT NULL DEFAULT ''"},
          {"SELECT 1 FROM pragma_table_info('plugin_submissions') WHERE name = 'note'",
           "ALTER TABLE plugin_submissions ADD COLUMN note TEXT NOT NULL DEFAULT ''"},
      });
      !s) {
    return s;
  }
  // Has to follow the steps above, which add `author_id`; the schema batch creates
  // plugin_submissions without it.
  if (auto s = conn.exec_batch(
          "CREATE INDEX IF NOT EXISTS plugin_submissions_author ON plugin_submissions(author_id)");
      !s) {
    return s;
  }
  // Reports stored before these columns existed read as kind 'bug' with `asked` 1.
  if (auto s = run_steps(conn, {
          {"SELECT 1 FROM pragma_table_info('bug_reports') WHERE name = 'kind'",
           "ALTER TABLE bug_reports ADD COLUMN kind TEXT NOT NULL DEFAULT 'bug'"},
          {"SELECT 1 FROM pragma_table_info('bug_reports') WHERE name = 'asked'",
           "ALTER TABLE bug_reports ADD COLUMN asked INTEGER NOT NULL DEFAULT 1"},
      });
      !s) {
    return s;
  }
  // Reads `author_id`, so it cannot move above the first group of steps. If it fails, the steps
  // below wait for the next run.
  if (auto s = backfill_author_names(conn); !s) return s;
  // One probe of users.bot stands for the `bot` column of both users and invites. `sealed` has no
  // default, so older messages hold NULL there.
  return run_steps(conn, {
      {"SELECT 1 FROM pragma_table_info('users') WHERE name = 'bot'",
       "ALTER TABLE users ADD COLUMN bot INTEGER NOT NULL DEFAULT 0;\n"
       "      ALTER TABLE invites ADD COLUMN bot INTEGER NOT NULL DEFAULT 0;"},
      {"SELECT 1 FROM pragma_table_info('invites') WHERE name = 'listed'",
       "ALTER TABLE invites ADD COLUMN listed INTEGER NOT NULL DEFAULT 0"},
      {"SELECT 1 FROM pragma_table_info('messages') WHERE name = 'sealed'",
       "ALTER TABLE messages ADD COLUMN sealed TEXT"},
  });
}

// Collects the submissions that carry an author id, then enters up to two names for each into
// `author_names`. Only the presence of the marker counts, not its value.
Status backfill_author_names(Conn& conn) {
  // A marker that cannot be read runs the backfill again: its inserts
  // change nothing the second time.
  if (auto marker = meta_read(conn, "author_names_filled"); marker && *marker) return {};

  struct Signed {
    std::string author, author_id, files;
    std::int64_t created_at = 0;
  };
  // All rows are read before the first insert, and the block around the SELECT ends its statement
  // before the writing starts.
  std::vector<Signed> rows;
  {
    // An empty `author_id` is the default that migrate gives to older submissions; they have no id
    // to tie a name to and are left out.
    auto stmt = conn.prepare(
        "SELECT author, author_id, files, created_at FROM plugin_submissions WHERE author_id != '' "
        "ORDER BY id");
    if (!stmt) return fail(std::move(stmt).error());
    for (;;) {
      auto stepped = stmt->step();
      if (!stepped) return fail(std::move(stepped).error());
      if (!*stepped) break;
      Row row = stmt->row();
      // ok() is asked after all four reads, so it covers each of them. A row that fails is passed
      // over and the loop goes on.
      Signed s{row.text(0), row.text(1), row.text(2), row.int64(3)};
      if (row.ok()) rows.push_back(std::move(s));
    }
  }

  for (const Signed& s : rows) {
    // Oldest first with OR IGNORE: the oldest submission keeps a name.
    auto files = stored::read_source_files(s.files);
    // When the stored files cannot be read, the skin's name is empty and the submission's own
    // author name is still tried.
    const std::string skin = files ? skin_author(*files) : std::string();
    // The author's name goes first; if the skin's name has the same key, its insert is ignored.
    for (const std::string* name : {&s.author, &skin}) {
      const std::string key = control::name_skeleton(*name);
      // Without this check, all names with an empty key would compete for one row.
      if (key.empty()) continue;
      auto stmt = conn.prepare(
          "INSERT OR IGNORE INTO author_names(key, name, author_id, at) VALUES (?1, ?2, ?3, ?4)");
      if (!stmt) return fail(std::move(stmt).error());
      // `at` takes the submission's time, not the time of the backfill. If submissions 3 and 7
      // give the same key, 3 is inserted first and 7 changes nothing.
      if (auto r = stmt->bind(key, unicode::trim(*name), s.author_id, s.created_at).run(); !r) return r;
    }
  }
  // Reached only when every insert succeeded. It is also set when there was nothing to enter, so
  // the pass is not repeated.
  return conn.exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('author_names_filled', '1')");
}

Status mark_and_scrub(Conn& conn) {
  // OR IGNORE keeps a value that is already stored under 'schema'.
  if (auto s = conn.exec("INSERT OR IGNORE INTO meta(key, value) VALUES ('schema', '1')"); !s) return s;
  // Files written before secure_delete was on may hold deleted content in
  // free pages: rewrite the whole file once.
  if (auto marker = meta_read(conn, "scrubbed"); marker && *marker) return {};
  // SQLite refuses VACUUM inside a transaction, so the caller must not have one open.
  if (auto s = conn.exec("VACUUM"); !s) return s;
  // Written only after VACUUM succeeded; after a failure the next run tries again.
  if (auto s = conn.exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('scrubbed', '1')"); !s) return s;
  checkpoint(conn);
  return {};
}

}  // namespace qev::db::schema
