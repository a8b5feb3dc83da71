// The steps of an open after the connection is made: the schema batch, the
// column migrations and the author-name backfill, the "schema" marker and
// the one-time VACUUM. Each step runs in autocommit and is safe to repeat.
//
// Thread safety: on the caller's locked connection.
#pragma once

#include "base/result.hpp"
#include "db/db.hpp"

namespace qev::db::schema {

// "CREATE TABLE IF NOT EXISTS" and "CREATE INDEX IF NOT EXISTS" for every
// table and index, without the columns the migrations add.
extern const char* const kBatch;

// The schema batch. Errors: SQLite's.
[[nodiscard]] Status create(Conn& conn);

// Adds the missing columns step by step, each probed by its first column,
// with the author-name backfill in its place among them. Errors: SQLite's.
[[nodiscard]] Status migrate(Conn& conn);

// Fills `author_names` from the signed submissions once per file (marker
// "author_names_filled"). Errors: SQLite's; the marker then stays unset.
[[nodiscard]] Status backfill_author_names(Conn& conn);

// The "schema" marker and, once per file, VACUUM and the "scrubbed" marker
// followed by a checkpoint. Errors: SQLite's.
[[nodiscard]] Status mark_and_scrub(Conn& conn);

}  // namespace qev::db::schema
