/*
 * Opens database files in many states and checks what the opening makes of them: a full schema in
 * a fresh file, added columns in an old one, author names claimed once from earlier submissions, a
 * file taken over from its old name, and errors that name the path. Most tests prepare or inspect
 * the file through a raw SQLite connection, because opening it as a Db would itself change it. The
 * usual path is to write the file, close it, open it as a Db and then look at it from either side.
 * Blocks close one connection before the next step starts, so their order matters.
 */
#include "db/open.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "db/channels.hpp"
#include "db/inbox.hpp"
#include "db/invites.hpp"
#include "db/members.hpp"
#include "db/messages.hpp"
#include "db/schema.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "log_capture.hpp"
#include "platform/files.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"
#include "proto/records/inbox.hpp"

namespace qev::db {
namespace {

using testing::DbTest;
using testing::int_of;
using testing::kNow;
using testing::LogCapture;
using testing::open_or_die;
using testing::run_sql;
using testing::TempDir;

// A raw connection beside the Db, as another program would have.
class Raw {
 public:
  // SQLite takes the name as UTF-8 on each platform, hence the conversion. A missing file is
  // created, which make_old_file relies on.
  explicit Raw(const std::filesystem::path& path) { sqlite3_open(platform::utf8_text(path).c_str(), &db_); }
  // sqlite3_close refuses while a statement is unfinished, so the methods below finalize theirs
  // before they return.
  ~Raw() { sqlite3_close(db_); }
  void exec(const std::string& text) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << text << ": " << error;
  }
  // Leaves out SQLite's own entries, such as the automatic indexes behind primary keys, so the
  // result can be compared with the names the schema declares.
  std::set<std::string> names(const char* type) {
    std::set<std::string> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'", -1, &s,
                       nullptr);
    // SQLITE_STATIC makes SQLite keep the pointer without a copy; that holds here because the
    // statement is finalized before the caller's text can go away.
    sqlite3_bind_text(s, 1, type, -1, SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) out.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
  }
  // Reads the first column of the first row. A query that gives no row or doesn't compile yields
  // -1, which no count can equal, so a mistyped query fails its test.
  std::int64_t integer(const char* text) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, text, -1, &s, nullptr);
    std::int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A file from before every migration: the schema batch alone, then `sql`.
void make_old_file(const std::filesystem::path& path, const std::string& sql) {
  // The connection closes on return, so the caller can open the file as a Db at once.
  Raw raw(path);
  raw.exec(schema::kBatch);
  raw.exec(sql);
}

bool has_column(Raw& raw, const std::string& table, const std::string& column) {
  return raw.integer(("SELECT COUNT(*) FROM pragma_table_info('" + table + "') WHERE name = '" + column + "'").c_str()) ==
         1;
}

TEST(Open, AFreshFileGetsEveryTableIndexColumnAndMarker) {
  TempDir dir;
  { Db db = open_or_die(dir.path() / "qev.db"); }
  Raw raw(dir.path() / "qev.db");
  // The sets are compared whole: a table or index added to the schema has to be added here as
  // well.
  const std::set<std::string> tables = {
      "meta",   "poker_records", "users",   "channels", "messages",          "reactions",
      "invites", "roles",        "member_roles", "files", "dms",              "groups",
      "group_members", "relations", "emojis", "gifs",     "sounds",            "bug_reports",
      "plugin_submissions", "vouches", "author_names", "message_keys", "key_shares", "key_wants"};
  EXPECT_EQ(raw.names("table"), tables);
  EXPECT_EQ(raw.names("index"),
            (std::set<std::string>{"messages_by_channel", "files_by_message", "dms_by_b", "group_members_by_user",
                                   "relations_by_b", "key_shares_by_recipient", "key_wants_by_user",
                                   "plugin_submissions_author"}));
  for (auto [table, column] : std::initializer_list<std::pair<const char*, const char*>>{
           {"users", "avatar"}, {"users", "joined_with"}, {"users", "bot"}, {"channels", "private"},
           {"channels", "view_roles"}, {"channels", "read_only"}, {"channels", "post_roles"},
           {"plugin_submissions", "author_id"}, {"plugin_submissions", "update_of"},
           {"plugin_submissions", "changes"}, {"plugin_submissions", "note"}, {"bug_reports", "kind"},
           {"bug_reports", "asked"}, {"invites", "bot"}, {"invites", "listed"}, {"messages", "sealed"}}) {
    EXPECT_TRUE(has_column(raw, table, column)) << table << "." << column;
  }
  // Three rows must match, one for each marker; a marker that is absent or holds another value
  // lowers the count.
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM meta WHERE key IN ('schema', 'author_names_filled', 'scrubbed') "
                        "AND value = '1'"),
            3);
  // WAL mode is kept in the file itself, so this second connection sees what the first one set.
  EXPECT_EQ(raw.integer("SELECT journal_mode = 'wal' FROM pragma_journal_mode"), 1);
}

TEST(Open, ASecondOpenRunsNoMigrationNoBackfillAndNoVacuum) {
  TempDir dir;
  const auto path = dir.path() / "qev.db";
  { Db db = open_or_die(path); }
  std::int64_t schema_version = 0, free_pages = 0;
  {
    Raw raw(path);
    // Leave free pages behind (a VACUUM would take them) and a signed
    // submission (a backfill would claim its name).
    raw.exec("CREATE TABLE filler (b); INSERT INTO filler VALUES (zeroblob(200000)); DROP TABLE filler;"
             "INSERT INTO plugin_submissions(created_at, name, files, author_id, author) "
             "VALUES (1, 'x', '[]', 'someone', 'Ann')");
    // SQLite raises this counter with each schema change, so an equal value later means that no
    // migration ran. It is read after the filler statements because they raise it too.
    schema_version = raw.integer("PRAGMA schema_version");
    // Dropping the filler puts its pages on the free list: 200000 bytes are about 49 pages of 4096
    // bytes.
    free_pages = raw.integer("PRAGMA freelist_count");
    // With no free pages the later comparison would be 0 with 0 and prove nothing about a VACUUM.
    ASSERT_GT(free_pages, 0);
  }
  { Db db = open_or_die(path); }
  Raw raw(path);
  EXPECT_EQ(raw.integer("PRAGMA schema_version"), schema_version);
  EXPECT_EQ(raw.integer("PRAGMA freelist_count"), free_pages);
  // The signed row stays without a claim, because the first open had already set the marker while
  // the table was empty.
  EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM author_names"), 0);
}

// A file from before every migration: the schema batch alone, with rows.
TEST(Open, AFileFromBeforeTheMigrationsReadsWithTheDefaults) {
  TempDir dir;
  const auto path = dir.path() / "qev.db";
  make_old_file(path,
                "INSERT INTO users(id, name, joined_at) VALUES ('u', 'Ann', 5);"
                "INSERT INTO invites(code, created_by, created_at) VALUES ('c', 'server', 1);"
                "INSERT INTO channels(kind, name, created_at) VALUES (0, 'General', 1);"
                "INSERT INTO messages(channel_id, author, content, created_at) VALUES (1, 'u', 'hi', 2);"
                "INSERT INTO bug_reports(created_at, title, body) VALUES (3, 't', 'b');"
                "INSERT INTO plugin_submissions(created_at, name, files) VALUES (4, 'p', '[]');");
  // The columns that the old rows lack are added here, and the checks below read the value each
  // row gets for them.
  Db db = open_or_die(path);
  auto user = db::user(db, "u");
  ASSERT_TRUE(user.ok());
  EXPECT_FALSE(user->bot);
  EXPECT_EQ(user->avatar, std::nullopt);
  auto invite = db::invite(db, "c");
  ASSERT_TRUE(invite);
  EXPECT_FALSE(invite->bot);
  EXPECT_FALSE(invite->listed);
  // The first row put into an empty table gets id 1, which is how the channel and the message are
  // found.
  auto channel = db::channel(db, 1);
  ASSERT_TRUE(channel.ok());
  EXPECT_FALSE(channel->private_);
  EXPECT_TRUE(channel->view_roles.empty());
  EXPECT_FALSE(channel->read_only);
  auto message = db::message_by_id(db, 1);
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(message->sealed, std::nullopt);
  EXPECT_EQ(message->content, "hi");
  auto reports = db::bug_reports(db, 10);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].report.kind, records::ReportKind::bug);
  // The default is 1, not 0: an old report counts as asked for once.
  EXPECT_EQ(reports[0].asked, 1u);
  auto submissions = db::plugin_submissions(db, 10);
  ASSERT_EQ(submissions.size(), 1u);
  // An empty author_id is what an unsigned submission has, so old rows can't claim a name.
  EXPECT_EQ(submissions[0].author_id, "");
  EXPECT_EQ(submissions[0].update_of, 0);
  EXPECT_EQ(submissions[0].note, "");
}

TEST(Open, EachStepIsProbedByItsFirstColumnOnly) {
  TempDir dir;
  const auto path = dir.path() / "qev.db";
  // Half of a step done by hand: private is there, but the columns that belong with it are not.
  make_old_file(path, "ALTER TABLE channels ADD COLUMN private INTEGER NOT NULL DEFAULT 0");
  { Db db = open_or_die(path); }
  Raw raw(path);
  EXPECT_TRUE(has_column(raw, "channels", "private"));
  // Finding private is taken as proof that the whole step ran, so view_roles stays missing. The
  // columns of a step must therefore be added together, and a new column needs a step of its own.
  EXPECT_FALSE(has_column(raw, "channels", "view_roles"));
  EXPECT_TRUE(has_column(raw, "users", "avatar"));  // the other steps ran
}

// Builds the files value of a submission whose one file, skin.json, names an author. The name is
// put into the JSON without escaping, so it must hold no quote or backslash.
std::string skin_files(std::string_view author) {
  const std::string manifest = "{\"author\":\"" + std::string(author) + "\"}";
  return json::to_json(std::vector<records::SourceFile>{{"skin.json", encoding::base64url_encode(manifest)}});
}

TEST(Open, TheBackfillGivesEachNameToItsOldestSignedSender) {
  TempDir dir;
  const auto path = dir.path() / "qev.db";
  {
    // The batch alone has no author_id, and the rows must be signed before the first open, since
    // the backfill runs during it.
    make_old_file(path, "ALTER TABLE plugin_submissions ADD COLUMN author_id TEXT NOT NULL DEFAULT ''");
    Raw raw(path);
    const std::string rows[] = {
        // id 1: the oldest "Ann"; its skin names "Zed".
        "(10, 'a', '" + skin_files("Zed") + "', 'first', '  Ann  ')",
        // id 2: a look-alike of "Ann" (fullwidth letters) by someone later.
        "(20, 'b', '[]', 'second', '\xEF\xBC\xA1nn')",
        // id 3: files that do not read still give the author a name.
        "(30, 'c', 'not json', 'third', 'Cleo')",
        // id 4: a name of nothing but punctuation has no skeleton.
        "(40, 'd', '[]', 'fourth', '!!!')",
        // id 5: unsigned, never claims.
        "(50, 'e', '[]', '', 'Dora')",
    };
    // Ids follow the order of insertion, so the lowest id also has the earliest created_at.
    for (const std::string& row : rows) {
      raw.exec("INSERT INTO plugin_submissions(created_at, name, files, author_id, author) VALUES " + row);
    }
  }
  Db db = open_or_die(path);
  auto ann = author_name(db, "ann");
  ASSERT_TRUE(ann);
  // The key is the folded form "ann", while the stored name keeps its capital and loses the spaces
  // around it. The fullwidth look-alike folds to the same key and comes later, so "second" gets
  // nothing.
  EXPECT_EQ(*ann, (AuthorName{"Ann", "first"}));
  // One submission can claim two names: the one in its author column and the one inside its skin.
  EXPECT_EQ(author_name(db, "zed"), (AuthorName{"Zed", "first"}));
  EXPECT_EQ(author_name(db, "cleo"), (AuthorName{"Cleo", "third"}));
  EXPECT_EQ(author_name(db, "dora"), std::nullopt);
  // The three are ann, zed and cleo; the look-alike, the punctuation and the unsigned row add
  // none.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM author_names"), 3);
}

TEST(Open, AFailedBackfillLeavesItsMarkerUnsetAndTheNextOpenRunsIt) {
  TempDir dir;
  const auto path = dir.path() / "qev.db";
  // The signed row gives the backfill a name to insert; without one the trigger would have nothing
  // to stop.
  make_old_file(path,
                "ALTER TABLE plugin_submissions ADD COLUMN author_id TEXT NOT NULL DEFAULT '';"
                "INSERT INTO plugin_submissions(created_at, name, files, author_id, author) "
                "VALUES (1, 'p', '[]', 'me', 'Ann');"
                "CREATE TRIGGER boom BEFORE INSERT ON author_names BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  auto failed = open(path);
  ASSERT_FALSE(failed.ok());
  // The chain puts the context first and then the cause, here the text raised by the trigger.
  EXPECT_EQ(failed.error().chain(), "opening database " + path.string() + ": boom");
  {
    Raw raw(path);
    // The marker must not outlive a failed run, or the next open would skip the backfill and the
    // names would stay unclaimed.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM meta WHERE key = 'author_names_filled'"), 0);
    // The column steps done before the failure stay, so the next open has just the rest to do.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'joined_with'"), 1);
    raw.exec("DROP TRIGGER boom");
  }
  Db db = open_or_die(path);
  EXPECT_EQ(author_name(db, "ann"), (AuthorName{"Ann", "me"}));
}

TEST(Open, PathsThatSQLiteCouldNotTakeAsTheyAre) {
  TempDir dir;
  // SQLite creates a missing file but not a missing folder.
  auto bad = open(dir.path() / "no such folder" / "qev.db");
  ASSERT_FALSE(bad.ok());
  // The message is the context alone, and the causes are listed apart from it.
  EXPECT_EQ(bad.error().message(), "opening database " + platform::utf8_text(dir.path() / "no such folder" / "qev.db"));
  EXPECT_EQ(bad.error().causes(), std::vector<std::string>{"unable to open database file"});

#ifndef _WIN32  // a Windows name is UTF-16: whatever a narrow string names there is text
  // The byte 0xFF occurs nowhere in UTF-8, yet such a file name is allowed on Linux.
  auto not_text = open(dir.path() / "\xff.db");
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().causes(), std::vector<std::string>{"the path isn't valid UTF-8"});
#endif

  // SQLite first reads the file after the open itself: that error names it too.
  const auto other = dir.path() / "notes.txt";
  // The file needs content, because SQLite takes an empty one for a new database.
  std::ofstream(other, std::ios::binary) << std::string(4096, 'x');
  auto not_db = open(other);
  ASSERT_FALSE(not_db.ok());
  EXPECT_EQ(not_db.error().chain(), "opening database " + platform::utf8_text(other) + ": file is not a database");
}

// A data folder named like a URI with options must not change the open's
// options: "mode=ro" would make every write fail.
TEST(Open, AFolderNamedLikeAURIOpensAsAPlainFolder) {
  TempDir dir;
  const auto old_cwd = std::filesystem::current_path();
  // The path has to be relative: an absolute one would start with a slash or a drive and could not
  // look like a URI. The old folder is put back before the temporary one is removed.
  std::filesystem::current_path(dir.path());
  const std::filesystem::path folder = "file:data?mode=ro&cache=shared#x";
  // The error code form is used because a system that forbids these characters should skip the
  // test, not fail it.
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  if (ec) {
    std::filesystem::current_path(old_cwd);
    GTEST_SKIP() << "this system's file names cannot hold ':' or '?': " << ec.message();
  }
  {
    auto db = open(folder / "qev.db");
    ASSERT_TRUE(db.ok()) << db.error();
    // A write is needed to tell: a read-only open could still succeed.
    EXPECT_TRUE(meta_set(*db, "k", "v").ok());
  }
  // The full path shows that the file lies in the folder with the literal name, not in one called
  // "data".
  EXPECT_TRUE(std::filesystem::exists(dir.path() / folder / "qev.db"));
  std::filesystem::current_path(old_cwd);
}

TEST(Open, FileUrisEncodeEverythingButPlainPathCharacters) {
  struct Case {
    std::string_view path, uri;
  } cases[] = {
      {"/tmp/qev.db", "file:///tmp/qev.db"},
      {"//host/x", "file:////host/x"},
      {"data/qev.db", "file:data/qev.db"},
      {"file:a?mode=ro#f%", "file:file%3Aa%3Fmode%3Dro%23f%25"},
      {"a b/\xC3\xA9", "file:a%20b/%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_uri(c.path), c.uri);
  }
}

// ---- the takeover of "vorne.db"

TEST(DatabasePath, TheNewNameWinsAndTheOldFileIsLeftAlone) {
  struct Case {
    // The old file alone is missing from these cases, as that is the takeover tested below.
    bool new_file, old_file;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    TempDir dir;
    // The contents are no databases, so a success shows that neither file had to be readable for
    // the new name to win.
    if (c.new_file) std::ofstream(dir.path() / "qev.db") << "new";
    if (c.old_file) std::ofstream(dir.path() / "vorne.db") << "old";
    auto path = database_path(dir.path());
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, dir.path() / "qev.db");
    EXPECT_EQ(std::filesystem::exists(dir.path() / "vorne.db"), c.old_file);
  }
}

TEST(DatabasePath, AnOldFileIsTakenOverWithTheContentOfItsLog) {
  TempDir dir;
  TempDir scratch;
  {
    // A file whose rows are still only in its log, as a crash leaves it:
    // copied while the writer is open and before any checkpoint.
    Raw raw(scratch.path() / "vorne.db");
    // Without automatic checkpoints the rows stay in the log, and closing the connection would
    // move them into the main file and remove the log.
    raw.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
             "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
             "INSERT INTO meta VALUES ('name', 'Old place');");
    // The log is copied too, since the main file alone lacks the rows. The shared-memory file can
    // stay behind because SQLite rebuilds it from the log.
    for (const char* name : {"vorne.db", "vorne.db-wal"}) {
      std::filesystem::copy_file(scratch.path() / name, dir.path() / name);
    }
  }
  // The capture has to start before the call that logs the rename.
  LogCapture log;
  auto path = database_path(dir.path());
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, dir.path() / "qev.db");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "vorne.db"));
  EXPECT_TRUE(log.contains("the database is " + (dir.path() / "qev.db").string() + " now (renamed from " +
                           (dir.path() / "vorne.db").string() + ")"));
  Db db = open_or_die(*path);
  // SQLite looks for a log named after the database, so a rename of the main file alone would have
  // lost this row.
  EXPECT_EQ(meta_get(db, "name"), "Old place");
}

TEST(DatabasePath, AnOldFileThatDoesNotOpenIsAnError) {
  TempDir dir;
  // A folder of that name exists but can't be opened as a database. The error keeps the caller
  // from starting with an empty new file while the old name is still taken.
  std::filesystem::create_directory(dir.path() / "vorne.db");
  auto path = database_path(dir.path());
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message(), "opening " + (dir.path() / "vorne.db").string());
}

// ---- backup

TEST_F(DbTest, ABackupIsACompleteCopyAndReplacesWhatWasThere) {
  ASSERT_TRUE(meta_set(db, "name", "Here").ok());
  const auto target = dir.path() / "backup.db";
  // This text is no database, so the backup can't succeed by writing into it as one; it has to
  // replace it.
  std::ofstream(target) << "an older backup";
  ASSERT_TRUE(backup_to(db, target).ok());
  // The copy is opened on its own while the source is still open, so it can't depend on the
  // source's log.
  Db copy = open_or_die(target);
  EXPECT_EQ(meta_get(copy, "name"), "Here");

  // A name that is no text: bytes that are no UTF-8 on Linux, an unpaired
  // surrogate on Windows.
  auto bad = backup_to(db, dir.path() / platform::path_from_utf8("\xed\xa0\x80"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "backup path isn't text");
  // This path is valid text and passes the first check, so the error comes from the copying
  // itself.
  auto nowhere = backup_to(db, dir.path() / "missing" / "b.db");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error().message(), "copying the database");
}

}  // namespace
}  // namespace qev::db
