/*
 * Keeps relations between users as directed rows: (a, b, kind) is what a holds towards b. What one
 * user sees of another is worked out from the rows of both directions. Reads for display fold a
 * failure into an empty result, while blocked_either and the request count return the error.
 */
#include "db/relations.hpp"

#include <algorithm>

#include "db/query.hpp"

namespace qev::db {

namespace {

using records::RelationKind;

// The SQL below also spells codes out, 0 for asked and 2 for blocked, so renumbering the enum
// would break those statements and the stored rows.
constexpr std::int64_t code(StoredRelation kind) { return static_cast<std::int64_t>(kind); }

bool holds(const std::vector<std::int64_t>& kinds, StoredRelation kind) {
  return std::find(kinds.begin(), kinds.end(), code(kind)) != kinds.end();
}

// The first match wins, so a block hides a friendship or request beside it. The other side's rows
// are searched only for a request: someone blocked by `other` gets no relation, not a sign of the
// block.
std::optional<RelationKind> relation_between(Conn& conn, std::string_view me, std::string_view other) {
  const auto mine = relation_kinds(conn, me, other);
  if (holds(mine, StoredRelation::blocked)) return RelationKind::blocked;
  if (holds(mine, StoredRelation::friends)) return RelationKind::friend_;
  if (holds(mine, StoredRelation::asked)) return RelationKind::outgoing;
  if (holds(relation_kinds(conn, other, me), StoredRelation::asked)) return RelationKind::incoming;
  return std::nullopt;
}

using query::done;

}  // namespace

Status add_relation(Db& db, std::string_view a, std::string_view b, StoredRelation kind, std::int64_t now) {
  auto conn = db.lock();
  return done(query::run(conn, "INSERT OR IGNORE INTO relations (a, b, kind, created_at) VALUES (?1, ?2, ?3, ?4)",
                         a, b, code(kind), now));
}

// Deletes the kinds in both directions, all in one transaction. Passing blocked would lift the
// other side's block too; unblock removes only a's own.
Status remove_relation(Db& db, std::string_view a, std::string_view b, std::span<const StoredRelation> kinds) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  for (StoredRelation kind : kinds) {
    if (auto r = query::run(conn,
                            "DELETE FROM relations WHERE ((a = ?1 AND b = ?2) OR (a = ?2 AND b = ?1)) AND kind = ?3",
                            a, b, code(kind));
        !r) {
      return done(std::move(r));
    }
  }
  return tx->commit();
}

Status unblock(Db& db, std::string_view a, std::string_view b) {
  auto conn = db.lock();
  return done(query::run(conn, "DELETE FROM relations WHERE a = ?1 AND b = ?2 AND kind = 2", a, b));
}

std::vector<std::int64_t> relation_kinds(Conn& conn, std::string_view a, std::string_view b) {
  return query::or_else(
      query::all<std::int64_t>(conn, "SELECT kind FROM relations WHERE a = ?1 AND b = ?2", query::int0, a, b),
      "reading relations");
}

std::optional<RelationKind> relation_between(Db& db, std::string_view me, std::string_view other) {
  auto conn = db.lock();
  return relation_between(conn, me, other);
}

Result<bool> blocked_either(Db& db, std::string_view a, std::string_view b) {
  auto conn = db.lock();
  auto n = query::integer(conn,
                          "SELECT COUNT(*) FROM relations WHERE kind = 2 AND ((a = ?1 AND b = ?2) OR (a = ?2 AND b = ?1))",
                          a, b);
  // Passed on rather than folded, so a failed read never looks like "not blocked".
  if (!n) return fail(std::move(n).error());
  return *n > 0;
}

Result<std::int64_t> count_outgoing_requests(Db& db, std::string_view a) {
  auto conn = db.lock();
  return query::integer(conn, "SELECT COUNT(*) FROM relations WHERE a = ?1 AND kind = 0", a);
}

std::vector<records::Relation> related_users(Db& db, std::string_view id) {
  auto conn = db.lock();
  // UNION lists a person once even with rows both ways. With rows (a, b, friends), (c, a, asked)
  // and (d, a, blocked), a's list has b and c; d is left out.
  auto others = query::or_else(
      query::all<std::string>(
          conn, "SELECT b FROM relations WHERE a = ?1 UNION SELECT a FROM relations WHERE b = ?1 AND kind = 0",
          query::text0, id),
      "listing relations");
  std::vector<records::Relation> out;
  for (std::string& other : others) {
    if (auto kind = relation_between(conn, id, other)) out.push_back({std::move(other), *kind});
  }
  return out;
}

}  // namespace qev::db
