/*
 * Reads and writes the text values in `meta` and deletes stale rows from `invites`. The forms that
 * take a Db lock it and hand the locked connection to the form that takes a Conn, which does not
 * lock by itself; code that already holds the lock calls that one.
 */
#include "db/settings.hpp"

#include "db/query.hpp"

namespace qev::db {

Result<std::optional<std::string>> meta_read(Conn& conn, std::string_view key) {
  return query::one<std::string>(conn, "SELECT value FROM meta WHERE key = ?1", query::text0, key);
}

Result<std::optional<std::string>> meta_read(Db& db, std::string_view key) {
  auto conn = db.lock();
  return meta_read(conn, key);
}

std::optional<std::string> meta_get(Conn& conn, std::string_view key) {
  return query::or_else(meta_read(conn, key), "reading a setting");
}

std::optional<std::string> meta_get(Db& db, std::string_view key) {
  auto conn = db.lock();
  return meta_get(conn, key);
}

// Insert and overwrite are one statement, so no separate check for an existing row is needed.
Status meta_set(Conn& conn, std::string_view key, std::string_view value) {
  auto r = query::run(conn,
                      "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET "
                      "value = excluded.value",
                      key, value);
  if (!r) return fail(std::move(r).error());
  return {};
}

Status meta_set(Db& db, std::string_view key, std::string_view value) {
  auto conn = db.lock();
  return meta_set(conn, key, value);
}

Status prune_invites(Db& db, std::int64_t now) {
  auto conn = db.lock();
  if (auto r = query::run(conn, "DELETE FROM invites WHERE expires_at IS NOT NULL AND expires_at < ?1", now);
      !r) {
    return fail(std::move(r).error());
  }
  // Owner invites that never expire only go once an owner exists, so a
  // community is never left without a way to get one.
  auto owners = query::integer(conn, "SELECT COUNT(*) FROM users WHERE role = 2 AND banned = 0");
  // Ends with success here; the expired invites deleted above stay deleted.
  if (!owners || *owners <= 0) return {};
  // Owner invites with an expiry are not touched here: they go by the first deletion once their
  // time has passed.
  if (auto r = query::run(conn, "DELETE FROM invites WHERE grants_role = 2 AND expires_at IS NULL"); !r) {
    return fail(std::move(r).error());
  }
  return {};
}

}  // namespace qev::db
