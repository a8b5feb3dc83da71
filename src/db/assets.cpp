/*
 * Stores and lists the community's emoji, GIFs and sounds as rows of three tables. An operation
 * takes the database lock, hands its SQL to the query helpers with the arguments in the order of
 * ?1, ?2 and on, and keeps the lock until it returns. The lists and gif_exists swallow a failure,
 * while the writes pass it to the caller. Deleting a GIF or a sound goes through delete_with_file,
 * because the file row has to go together with the entry.
 */
#include "db/assets.hpp"

#include <cmath>
#include <limits>

#include "db/query.hpp"

namespace qev::db {

namespace {

using records::EmojiInfo;
using records::ImageInfo;
using records::SoundInfo;

// A stored volume as a 32-bit real: out of range gives an infinity (a plain
// narrowing of such a value is undefined).
float narrow(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // A stored 1e39 lies past the largest float, about 3.4e38, and becomes infinity. A NaN fails
  // both comparisons and reaches the cast, which keeps it a NaN.
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

using query::changed;

// Deletes an entry and then its own file row, in one transaction, then
// checkpoints; gives whether the entry went.
Result<bool> delete_with_file(Db& db, std::string_view entry_sql, std::string_view file_sql, std::string_view id) {
  // The lock is taken here and held through the checkpoint, so delete_gif and delete_sound take
  // none of their own.
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  auto removed = query::run(conn, entry_sql, id);
  if (!removed) return fail(std::move(removed).error());
  // With no entry the file row is left alone, so an id that belongs to some other stored file does
  // not lose its row here.
  if (*removed == 0) return false;
  // The number of file rows removed is not looked at: an entry whose file row is already gone
  // still counts as deleted.
  if (auto r = query::run(conn, file_sql, id); !r) return fail(std::move(r).error());
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  // Has to follow the commit, since SQLite cannot checkpoint inside an open write transaction.
  checkpoint(conn);
  return true;
}

}  // namespace

std::vector<EmojiInfo> emojis(Db& db) {
  auto conn = db.lock();
  // Items added at the same moment share created_at; rowid then settles their order.
  return query::or_else(query::all<EmojiInfo>(conn, "SELECT id, name, animated, by FROM emojis ORDER BY created_at, rowid",
                                              [](Row& r) {
                                                // The indexes follow the column order of the SELECT,
                                                // so the two must change together.
                                                EmojiInfo e{r.text(0), r.text(1), r.flag(2), r.text(3)};
                                                return query::checked(r, std::move(e));
                                              }),
                        "listing the emoji");
}

std::vector<ImageInfo> gifs(Db& db) {
  auto conn = db.lock();
  return query::or_else(
      query::all<ImageInfo>(conn, "SELECT id, name, width, height, by FROM gifs ORDER BY created_at, rowid",
                            [](Row& r) {
                              // The casts keep the value modulo 2^32: a stored 4294967297 reads as
                              // 1.
                              ImageInfo g{r.text(0), r.text(1), static_cast<std::uint32_t>(r.bits(2)),
                                          static_cast<std::uint32_t>(r.bits(3)), r.text(4)};
                              return query::checked(r, std::move(g));
                            }),
      "listing the GIFs");
}

std::vector<SoundInfo> sounds(Db& db) {
  auto conn = db.lock();
  return query::or_else(
      query::all<SoundInfo>(conn,
                            "SELECT id, name, emoji, volume, by, length_ms FROM sounds ORDER BY created_at, rowid",
                            [](Row& r) {
                              SoundInfo s{r.text(0), r.text(1), r.text(2), narrow(r.real(3)), r.text(4),
                                          static_cast<std::uint32_t>(r.bits(5))};
                              return query::checked(r, std::move(s));
                            }),
      "listing the sounds");
}

bool gif_exists(Db& db, std::string_view id) {
  auto conn = db.lock();
  auto found = query::one<std::int64_t>(conn, "SELECT 1 FROM gifs WHERE id = ?1", query::int0, id);
  // The query must have worked and also have found a row, so a failure reads the same as an
  // unknown id.
  return found && found->has_value();
}

Result<bool> add_emoji(Db& db, const EmojiInfo& e, std::int64_t now) {
  auto conn = db.lock();
  // OR IGNORE turns a clash with a unique column into zero inserted rows instead of an error, so
  // no lookup is needed beforehand.
  return changed(query::run(
      conn, "INSERT OR IGNORE INTO emojis (id, name, animated, by, created_at) VALUES (?1, ?2, ?3, ?4, ?5)", e.id,
      e.name, e.animated, e.by, now));
}

Result<bool> add_gif(Db& db, const ImageInfo& g, std::int64_t now) {
  auto conn = db.lock();
  return changed(query::run(
      conn, "INSERT OR IGNORE INTO gifs (id, name, width, height, by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      g.id, g.name, g.width, g.height, g.by, now));
}

Result<bool> add_sound(Db& db, const SoundInfo& s, std::int64_t now) {
  auto conn = db.lock();
  return changed(query::run(conn,
                            "INSERT OR IGNORE INTO sounds (id, name, emoji, volume, by, length_ms, created_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                            s.id, s.name, s.emoji, s.volume, s.by, s.length_ms, now));
}

Result<bool> rename_emoji(Db& db, std::string_view id, std::string_view name) {
  auto conn = db.lock();
  // Giving an emoji the name it already has still matches its row and counts as a change. A name
  // held by another row makes SQLite skip the update and count nothing.
  return changed(query::run(conn, "UPDATE OR IGNORE emojis SET name = ?2 WHERE id = ?1", id, name));
}

Result<bool> rename_gif(Db& db, std::string_view id, std::string_view name) {
  auto conn = db.lock();
  return changed(query::run(conn, "UPDATE OR IGNORE gifs SET name = ?2 WHERE id = ?1", id, name));
}

Result<bool> edit_sound(Db& db, std::string_view id, const std::optional<std::string>& name,
                        const std::optional<std::string>& emoji, std::optional<float> volume) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  // Asked separately because all three fields may be absent, and then no UPDATE would tell whether
  // the sound exists.
  auto exists = query::one<std::int64_t>(conn, "SELECT 1 FROM sounds WHERE id = ?1", query::int0, id);
  if (!exists) return fail(std::move(exists).error());
  bool found = exists->has_value();
  if (name) {
    auto r = query::run(conn, "UPDATE sounds SET name = ?2 WHERE id = ?1", id, *name);
    if (!r) return fail(std::move(r).error());
    if (*r == 0) found = false;
  }
  if (emoji) {
    if (auto r = query::run(conn, "UPDATE sounds SET emoji = ?2 WHERE id = ?1", id, *emoji); !r) {
      return fail(std::move(r).error());
    }
  }
  if (volume) {
    if (auto r = query::run(conn, "UPDATE sounds SET volume = ?2 WHERE id = ?1", id, *volume); !r) {
      // Leaving before the commit gives up the earlier updates too, so a failure at the volume
      // also undoes a new name.
      return fail(std::move(r).error());
    }
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  return found;
}

Result<bool> delete_emoji(Db& db, std::string_view id) {
  auto conn = db.lock();
  // One statement is atomic by itself, so no transaction is opened here.
  return changed(query::run(conn, "DELETE FROM emojis WHERE id = ?1", id));
}

Result<bool> delete_gif(Db& db, std::string_view id) {
  return delete_with_file(db, "DELETE FROM gifs WHERE id = ?1",
                          "DELETE FROM files WHERE id = ?1 AND kind = 0 AND message_id IS NULL", id);
}

Result<bool> delete_sound(Db& db, std::string_view id) {
  return delete_with_file(db, "DELETE FROM sounds WHERE id = ?1", "DELETE FROM files WHERE id = ?1 AND kind = 2", id);
}

}  // namespace qev::db
