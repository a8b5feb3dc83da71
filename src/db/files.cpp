/*
 * Keeps the table of stored files: records uploads, adds up their sizes and deletes rows that are
 * unused or too old. Rows named 'dmfile' are counted apart from the rest and have a sweep of their
 * own. Sums and counts pass a failure on to the caller, while the row reads and the sweeps return
 * plain values without an error. The code here changes database rows; the sweeps return ids for
 * their caller.
 */
#include "db/files.hpp"

#include <limits>

#include "db/query.hpp"

namespace qev::db {

namespace {

// 24 * 60 * 60 * 1000 milliseconds.
constexpr std::int64_t kDayMs = 86'400'000;

// `now - age`, held at the smallest time rather than wrapping.
std::int64_t before(std::int64_t now, std::int64_t age) {
  std::int64_t out = 0;
  // The builtin returns true on overflow. No time is smaller than the minimum, so `created_at < ?`
  // then matches nothing and a huge age sweeps no file. Otherwise now = 1000 and age = 400 give
  // 600.
  if (__builtin_sub_overflow(now, age, &out)) return std::numeric_limits<std::int64_t>::min();
  return out;
}

// Passes an error through unchanged. The value goes through query::non_negative because a bare
// cast to unsigned would turn -1 into 18446744073709551615.
Result<std::uint64_t> byte_sum(Result<std::int64_t> r) {
  if (!r) return fail(std::move(r).error());
  return query::non_negative(*r);
}

// Deletes each selected row by itself: one that fails stays for the next
// sweep, the others go.
void delete_each(Conn& conn, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    (void)query::or_else(query::run(conn, "DELETE FROM files WHERE id = ?1", id), "sweeping a file",
                         std::int64_t{0});
  }
}

}  // namespace

// An id already stored is replaced: its message link becomes NULL, whatever `row.message_id`
// holds, and its age starts again at `now`.
Status put_file(Db& db, const FileRow& row, std::int64_t now) {
  auto conn = db.lock();
  auto r = query::run(conn,
                      "INSERT OR REPLACE INTO files(id, owner, kind, name, mime, size, width, height, message_id, "
                      "created_at)\n"
                      "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL, ?9)",
                      row.id, row.owner, static_cast<std::int64_t>(row.kind), row.name, row.mime, row.size,
                      row.width, row.height, now);
  if (!r) return fail(std::move(r).error());
  return {};
}

std::optional<FileRow> file_by_id(Db& db, std::string_view id) {
  auto conn = db.lock();
  return query::or_else(
      query::one<FileRow>(
          conn, "SELECT id, owner, kind, name, mime, size, width, height, message_id FROM files WHERE id = ?1",
          [](Row& r) {
            FileRow f;
            f.id = r.text(0);
            f.owner = r.text(1);
            const std::int64_t kind = r.int64(2);
            // A stored kind outside 0 to 3 reads as an attachment, so the cast can't produce a
            // value outside that range; a kind of 7 takes this way.
            f.kind = kind >= 0 && kind <= 3 ? static_cast<requests::FileKind>(kind) : requests::FileKind::attachment;
            f.name = r.text(3);
            f.mime = r.text(4);
            f.size = query::non_negative(r.int64(5));
            f.width = static_cast<std::uint32_t>(r.bits(6));
            f.height = static_cast<std::uint32_t>(r.bits(7));
            f.message_id = r.opt_int64(8);
            return query::checked(r, std::move(f));
          },
          id),
      "reading a file");
}

std::vector<FileSize> files_by_age(Db& db) {
  auto conn = db.lock();
  return query::or_else(query::all<FileSize>(conn, "SELECT id, size FROM files ORDER BY created_at",
                                             [](Row& r) {
                                               FileSize f{r.text(0), query::non_negative(r.int64(1))};
                                               return query::checked(r, std::move(f));
                                             }),
                        "listing the files");
}

// SUM over no rows is NULL, which an integer read refuses; COALESCE makes it 0. The other byte
// sums here do the same.
Result<std::uint64_t> server_file_bytes(Db& db) {
  auto conn = db.lock();
  return byte_sum(query::integer(conn, "SELECT COALESCE(SUM(size), 0) FROM files WHERE name != 'dmfile'"));
}

Result<std::uint64_t> dm_file_bytes_total(Db& db) {
  auto conn = db.lock();
  return byte_sum(query::integer(conn, "SELECT COALESCE(SUM(size), 0) FROM files WHERE name = 'dmfile'"));
}

Result<std::uint64_t> user_file_bytes(Db& db, std::string_view owner) {
  auto conn = db.lock();
  return byte_sum(
      query::integer(conn, "SELECT COALESCE(SUM(size), 0) FROM files WHERE owner = ?1 AND name != 'dmfile'", owner));
}

// Rows listed in `gifs` don't count as pending, although they may have no message.
Result<std::int64_t> count_pending_uploads(Db& db, std::string_view owner) {
  auto conn = db.lock();
  return query::integer(conn,
                        "SELECT COUNT(*) FROM files WHERE owner = ?1 AND kind IN (0, 3) AND message_id IS NULL AND "
                        "name != 'dmfile' AND id NOT IN (SELECT id FROM gifs)",
                        owner);
}

// Both queries run under one hold of the lock, so no other thread can change the rows through this
// Db between them. The count uses byte_sum just for its conversion to unsigned.
Result<DmFileUsage> dm_file_usage(Db& db, std::string_view owner) {
  auto conn = db.lock();
  auto bytes =
      byte_sum(query::integer(conn, "SELECT COALESCE(SUM(size), 0) FROM files WHERE owner = ?1 AND name = 'dmfile'",
                              owner));
  if (!bytes) return fail(std::move(bytes).error());
  auto unsent = byte_sum(query::integer(
      conn, "SELECT COUNT(*) FROM files WHERE owner = ?1 AND name = 'dmfile' AND message_id IS NULL", owner));
  if (!unsent) return fail(std::move(unsent).error());
  return DmFileUsage{*bytes, *unsent};
}

bool drop_picture_if_unused(Db& db, std::string_view id) {
  auto conn = db.lock();
  auto uses = query::integer(conn,
                             "SELECT (SELECT COUNT(*) FROM users WHERE avatar = ?1) + (SELECT COUNT(*) FROM meta "
                             "WHERE key = 'icon' AND value = ?1) + (SELECT COUNT(*) FROM emojis WHERE id = ?1)",
                             id);
  // A failed count is treated as "in use", so the picture stays.
  if (!uses || *uses != 0) return false;
  // The kind is checked too, so an unused id of another kind is not deleted. The lock held since
  // the count keeps other threads from starting to use the picture through this Db.
  auto removed = query::run(conn, "DELETE FROM files WHERE id = ?1 AND kind = 1", id);
  checkpoint(conn);
  return removed && *removed > 0;
}

std::vector<std::string> sweep_orphan_files(Db& db, std::int64_t age_ms, std::int64_t now) {
  auto conn = db.lock();
  // `avatar IS NOT NULL` is needed: in SQL, NOT IN over a list holding a NULL is not true for any
  // id, so one user without an avatar would keep all the unused pictures. Kind 3 leaves out
  // 'dmfile' rows, which sweep_dm_files handles by its own ages.
  auto ids = query::or_else(
      query::all<std::string>(conn,
                              "SELECT id FROM files WHERE created_at < ?1 AND (\n"
                              "      (kind = 0 AND message_id IS NULL AND id NOT IN (SELECT id FROM gifs))\n"
                              "      OR (kind = 3 AND message_id IS NULL AND name != 'dmfile')\n"
                              "      OR (kind = 1 AND id NOT IN (SELECT avatar FROM users WHERE avatar IS NOT NULL)\n"
                              "      AND id NOT IN (SELECT value FROM meta WHERE key = 'icon')\n"
                              "      AND id NOT IN (SELECT id FROM emojis))\n"
                              "      OR (kind = 2 AND id NOT IN (SELECT id FROM sounds)))",
                              query::text0, before(now, age_ms)),
      "selecting unused files");
  delete_each(conn, ids);
  if (!ids.empty()) checkpoint(conn);
  return ids;
}

std::vector<std::string> sweep_dm_files(Db& db, std::int64_t age_ms, std::int64_t now) {
  auto conn = db.lock();
  // Two cutoffs apply: ?1 from `age_ms` for all of these files, ?2 of one day for those without a
  // message. With an age of seven days, a two-day-old file goes if it has no message and stays if
  // it has one.
  auto ids = query::or_else(
      query::all<std::string>(conn,
                              "SELECT id FROM files WHERE name = 'dmfile' AND kind = 3 AND (created_at < ?1 OR "
                              "(message_id IS NULL AND created_at < ?2))",
                              query::text0, before(now, age_ms), before(now, kDayMs)),
      "selecting old direct-message files");
  delete_each(conn, ids);
  return ids;
}

}  // namespace qev::db
