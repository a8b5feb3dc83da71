// The database file: where it lies in the data folder (and the takeover of
// a file under the older name "vorne.db"), opening it with the schema that
// every open makes sure of and the migrations and one-time jobs that bring
// an older file up to date, and the online copy for backups.
//
// Every step of an open is safe to repeat: tables and indexes are created
// IF NOT EXISTS, each added column is probed first, and markers in `meta`
// ("schema", "author_names_filled", "scrubbed") make the one-time jobs run
// once per file. An open that fails part-way leaves what it did in force and
// the next open carries on from there.
//
// Thread safety: database_path and open touch only their own files and
// handles; backup_to locks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/db.hpp"

namespace qev::db {

inline constexpr std::string_view kDatabaseFile = "qev.db";
inline constexpr std::string_view kOldDatabaseFile = "vorne.db";

// The path of the database file in `data_dir`: "qev.db". When only an older
// "vorne.db" exists there, it is taken over first: its log is checkpointed
// into it, its "-wal" and "-shm" side files and then the file itself are
// renamed to the new name, and the info line "the database is <new> now
// (renamed from <old>)" is logged (target "qev_server::db").
// Errors: "opening <old>", "writing the database's log into it",
// "renaming <side file>", "renaming <old> to qev.db", each with its cause.
[[nodiscard]] Result<std::filesystem::path> database_path(const std::filesystem::path& data_dir);

// Opens (creating when missing) the database at `path`: read-write, create,
// URI names and no SQLite mutex (the Db's lock serialises it), extended
// result codes, a busy timeout of 5,000 ms; journal_mode WAL, synchronous
// NORMAL, secure_delete ON; the schema, the column migrations, the
// author-name backfill and the one-time VACUUM.
// The path is handed to SQLite as a URI of its own, so no name (one that
// begins "file:" or holds "?") can change the open's options.
// Errors: "opening database <path>" with the cause: SQLite's, also from the
// later steps ("file is not a database" when the file is something else),
// or a path that is not valid UTF-8 or holds a NUL.
[[nodiscard]] Result<Db> open(const std::filesystem::path& path);

// Writes a complete, consistent copy of the database to `target` ("VACUUM
// INTO") while the server runs. An existing file at `target` is deleted
// first (a failure to delete is not an error in itself).
// Errors: "backup path isn't text" (not valid UTF-8; the lock is not
// taken), or "copying the database" with SQLite's error as its cause.
[[nodiscard]] Status backup_to(Db& db, const std::filesystem::path& target);

// The text SQLite opens `path` by under URI names: "file:" and the path with
// every byte outside A-Z a-z 0-9 "-._~/" percent-encoded.
std::string file_uri(std::string_view path);

}  // namespace qev::db
