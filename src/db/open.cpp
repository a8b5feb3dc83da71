/*
 * Settles where the SQLite database lies, opens it and copies it. database_path has to run before
 * open: open creates a missing file, and once a file has the new name the takeover of the old one
 * no longer happens. Each path handed to SQLite passes path_text and then file_uri, and both the
 * takeover and open get their handle from open_handle. Failures travel up as Results that gain
 * context on the way. backup_to works on a Db that is already open.
 */
#include "db/open.hpp"

#include <sqlite3.h>

#include <system_error>

#include "base/log.hpp"
#include "db/schema.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "proto/unicode.hpp"

namespace qev::db {

namespace {

constexpr std::string_view kTarget = "qev_server::db";

// Read-write, create, URI names, no SQLite mutex: 0x8046.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                           SQLITE_OPEN_NOMUTEX;
// The Db's lock does not cover other connections to the same file, so SQLite waits this long for
// one of theirs to end before it reports busy.
constexpr int kBusyTimeoutMs = 5000;

// Looks at the entry itself without following a link, so a dangling link counts as something. A
// failed look other than "not found" gives file_type::none and counts too, so an unreadable new
// path is never taken for a free name.
bool something_at(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
}

Error system_error(const std::error_code& ec) { return Error(platform::error_text(ec)); }

// The text of a path, or why it has none SQLite could take.
Result<std::string> path_text(const std::filesystem::path& path) {
  std::string text = platform::utf8_text(path);
  // NUL is valid UTF-8, so the check below would let it through.
  if (text.find('\0') != std::string::npos) return fail(Error("the path holds a NUL character"));
  if (!unicode::valid_utf8(text)) return fail(Error("the path isn't valid UTF-8"));
  return text;
}

// Opens `path` with the open flags, extended result codes and the busy
// timeout. The handle is closed again on failure.
Result<sqlite3*> open_handle(const std::string& path) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(file_uri(path).c_str(), &handle, kOpenFlags, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_extended_result_codes(handle, 1);
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  // SQLite usually gives a handle even when opening fails, and that handle holds the error's text:
  // the error is read first, then the handle closed. Closing a null handle does nothing.
  if (rc != SQLITE_OK) {
    Error e = sqlite_error(handle, rc);
    sqlite3_close_v2(handle);
    return fail(std::move(e));
  }
  return handle;
}

// Moves the database to its new name in an order that can be repeated: log into the file, side
// files, then the file itself. The inner block ends the statement, the lock and the Db before
// anything is renamed.
Status take_over(const std::filesystem::path& data_dir, const std::filesystem::path& old_path,
                 const std::filesystem::path& new_path) {
  const std::string old_text = platform::utf8_text(old_path);
  {
    auto text = path_text(old_path);
    if (!text) return fail(std::move(text).error().context("opening " + old_text));
    auto handle = open_handle(*text);
    if (!handle) return fail(std::move(handle).error().context("opening " + old_text));
    Db old = Db::adopt(*handle, *text);
    auto conn = old.lock();
    auto stmt = conn.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    Result<bool> row = stmt ? stmt->step() : Result<bool>(fail(std::move(stmt).error()));
    if (!row) return fail(std::move(row).error().context("writing the database's log into it"));
    if (!*row) return fail(Error("no row").context("writing the database's log into it"));
  }
  // SQLite finds side files by the database's name plus a suffix, so "vorne.db-wal" has to become
  // "qev.db-wal". Either may be absent, since closing the last connection normally deletes them.
  for (std::string_view suffix : {"-wal", "-shm"}) {
    const auto side = data_dir / (std::string(kOldDatabaseFile) + std::string(suffix));
    if (!something_at(side)) continue;
    std::error_code ec;
    std::filesystem::rename(side, data_dir / (std::string(kDatabaseFile) + std::string(suffix)), ec);
    if (ec) return fail(system_error(ec).context("renaming " + platform::utf8_text(side)));
  }
  std::error_code ec;
  // Comes last because database_path decides by the main file's name: until this succeeds, the
  // next start finds only the old file and begins the takeover again, passing over side files
  // already moved.
  std::filesystem::rename(old_path, new_path, ec);
  if (ec) {
    return fail(system_error(ec).context("renaming " + old_text + " to " + std::string(kDatabaseFile)));
  }
  log::info(kTarget, "the database is " + platform::utf8_text(new_path) + " now (renamed from " + old_text + ")");
  return {};
}

bool is_uri_safe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // An absolute path takes the empty authority ("file:///x"), so one that
  // begins "//" is never read as a host name.
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  uri.reserve(uri.size() + path.size());
  for (unsigned char c : path) {
    if (is_uri_safe(c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xf]);
    }
  }
  return uri;
}

Result<std::filesystem::path> database_path(const std::filesystem::path& data_dir) {
  const auto new_path = data_dir / kDatabaseFile;
  const auto old_path = data_dir / kOldDatabaseFile;
  // The new file wins when both exist. With neither, the new path is returned for open to create.
  if (something_at(new_path) || !something_at(old_path)) return new_path;
  if (auto s = take_over(data_dir, old_path, new_path); !s) return fail(std::move(s).error());
  return new_path;
}

Result<Db> open(const std::filesystem::path& path) {
  const std::string context = "opening database " + platform::utf8_text(path);
  auto text = path_text(path);
  if (!text) return fail(std::move(text).error().context(context));
  auto handle = open_handle(*text);
  if (!handle) return fail(std::move(handle).error().context(context));
  Db db = Db::adopt(*handle, *text);
  {
    // SQLite reads the file only now, so a file that is no database fails
    // here; every error names the file, as the open's own do.
    auto conn = db.lock();
    // These run before the schema work because SQLite does not switch into WAL or change
    // synchronous inside a transaction.
    for (const char* pragma :
         {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA secure_delete = ON"}) {
      if (auto s = conn.exec(pragma); !s) return fail(std::move(s).error().context(context));
    }
    if (auto s = schema::create(conn); !s) return fail(std::move(s).error().context(context));
    if (auto s = schema::migrate(conn); !s) return fail(std::move(s).error().context(context));
    if (auto s = schema::mark_and_scrub(conn); !s) return fail(std::move(s).error().context(context));
  }
  return db;
}

Status backup_to(Db& db, const std::filesystem::path& target) {
  std::error_code ignored;
  // VACUUM INTO refuses a target that already has content.
  std::filesystem::remove(target, ignored);
  auto text = path_text(target);
  if (!text) return fail(Error("backup path isn't text"));
  auto conn = db.lock();
  auto stmt = conn.prepare("VACUUM INTO ?1");
  if (!stmt) return fail(std::move(stmt).error().context("copying the database"));
  // The URI form works here because the connection was opened with SQLITE_OPEN_URI.
  if (auto s = stmt->bind(file_uri(*text)).run(); !s) {
    return fail(std::move(s).error().context("copying the database"));
  }
  return {};
}

}  // namespace qev::db
