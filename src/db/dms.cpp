/*
 * Stores two-member and group conversations in SQLite: opens, lists, renames, fills and empties
 * them. The helpers in the unnamed namespace work on a `Conn&`; operations of the same name take a
 * `Db&`, lock it and pass the connection down, so several lookups fit under one hold. Operations
 * that write in several statements open a Transaction after the lock, so an early return on an
 * error rolls back before the lock is released.
 */
#include "db/dms.hpp"

#include "db/codes.hpp"
#include "db/conversation.hpp"
#include "db/query.hpp"

namespace qev::db {

namespace {

using records::GroupInfo;

// query::one gives two layers: the outer one carries a failed query, the inner one a query without
// a row. Keeping them apart lets conversation_members go on to the groups after not_found but stop
// on a real failure.
Result<DmPair> dm_pair(Conn& conn, std::int64_t channel_id) {
  auto pair = query::one<DmPair>(
      conn, "SELECT a, b FROM dms WHERE channel_id = ?1",
      [](Row& r) {
        DmPair p{r.text(0), r.text(1)};
        return query::checked(r, std::move(p));
      },
      channel_id);
  if (!pair) return fail(std::move(pair).error());
  if (!*pair) return fail(Error(Code::not_found, "no such direct message"));
  return std::move(**pair);
}

// Runs its reads under the caller's one hold of the lock, so no other thread can change the group
// through this Db between them. Without a `groups` row the answer is not_found, even when member
// rows exist for the id.
Result<GroupInfo> group(Conn& conn, std::int64_t channel_id) {
  struct Head {
    std::string owner, name;
  };
  auto head = query::one<Head>(
      conn, "SELECT owner, name FROM groups WHERE channel_id = ?1",
      [](Row& r) {
        Head h{r.text(0), r.text(1)};
        return query::checked(r, std::move(h));
      },
      channel_id);
  if (!head) return fail(std::move(head).error());
  if (!*head) return fail(Error(Code::not_found, "no such group"));
  GroupInfo g;
  g.id = channel_id;
  g.owner = std::move((*head)->owner);
  g.name = std::move((*head)->name);
  auto members = query::all<std::string>(
      conn, "SELECT user_id FROM group_members WHERE channel_id = ?1 ORDER BY rowid", query::text0, channel_id);
  if (!members) return fail(std::move(members).error());
  g.members = std::move(*members);
  struct Newest {
    std::int64_t id = 0;
    std::string author;
  };
  auto newest = query::one<Newest>(
      conn, "SELECT id, author FROM messages WHERE channel_id = ?1 ORDER BY id DESC LIMIT 1",
      [](Row& r) {
        Newest n{r.int64(0), r.text(1)};
        return query::checked(r, std::move(n));
      },
      channel_id);
  if (!newest) return fail(std::move(newest).error());
  // A group without messages has no newest row, which is no error: both fields keep their
  // defaults.
  if (*newest) {
    g.last_message = (*newest)->id;
    g.last_from = std::move((*newest)->author);
  }
  return g;
}

// REQUIRES: an open transaction of the caller, who adds the matching `dms` or `groups` row next; a
// channel row committed alone would belong to neither.
Result<std::int64_t> new_hidden_channel(Conn& conn, std::int64_t kind, std::int64_t now) {
  if (auto r = query::run(conn,
                          "INSERT INTO channels(kind, name, topic, position, created_at) VALUES (?1, '', '', 0, ?2)",
                          kind, now);
      !r) {
    return fail(std::move(r).error());
  }
  return conn.last_insert_rowid();
}

// Stops at the first failure and leaves the rows added before it, so its callers wrap it in a
// transaction. OR IGNORE passes over a member already there, whose place in the order stays.
Status add_members(Conn& conn, std::int64_t channel_id, std::span<const std::string> members) {
  for (const std::string& member : members) {
    if (auto r = query::run(conn, "INSERT OR IGNORE INTO group_members(channel_id, user_id) VALUES (?1, ?2)",
                            channel_id, member);
        !r) {
      return fail(std::move(r).error());
    }
  }
  return {};
}

}  // namespace

Result<DmPair> dm_pair(Db& db, std::int64_t channel_id) {
  auto conn = db.lock();
  return dm_pair(conn, channel_id);
}

Result<OpenedDm> open_dm(Db& db, std::string_view x, std::string_view y, std::int64_t now) {
  // Byte order, as SQLite compares texts.
  const std::string_view a = x < y ? x : y;
  // Either order of the arguments gives one pair: "bob", "alice" and "alice", "bob" both become a
  // = "alice", b = "bob".
  const std::string_view b = x < y ? y : x;
  auto conn = db.lock();
  // Begun before the lookup: BEGIN IMMEDIATE takes the write lock, so another process can't add
  // the same pair between the SELECT and the INSERT.
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  auto found = query::one<std::int64_t>(conn, "SELECT channel_id FROM dms WHERE a = ?1 AND b = ?2", query::int0, a, b);
  if (!found) return fail(std::move(found).error());
  if (*found) return OpenedDm{**found, false};
  auto id = new_hidden_channel(conn, kKindDm, now);
  if (!id) return fail(std::move(id).error());
  if (auto r = query::run(conn, "INSERT INTO dms(channel_id, a, b) VALUES (?1, ?2, ?3)", *id, a, b); !r) {
    return fail(std::move(r).error());
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  return OpenedDm{*id, true};
}

Result<std::vector<records::DmSummary>> dm_list(Db& db, std::string_view member) {
  auto conn = db.lock();
  // The CASE picks the other member: for ?1 = "bob", the pair (alice, bob) gives "alice". The LEFT
  // JOIN keeps a conversation without messages, whose message columns are then NULL, hence the
  // optional reads.
  return query::all<records::DmSummary>(
      conn,
      "SELECT d.channel_id, CASE WHEN d.a = ?1 THEN d.b ELSE d.a END, m.id, m.author FROM dms d LEFT JOIN messages "
      "m ON m.id = (SELECT MAX(id) FROM messages WHERE channel_id = d.channel_id) WHERE d.a = ?1 OR d.b = ?1",
      [](Row& r) {
        records::DmSummary d{r.int64(0), r.text(1), r.opt_int64(2), r.opt_text(3)};
        return query::checked(r, std::move(d));
      },
      member);
}

Result<GroupInfo> group(Db& db, std::int64_t channel_id) {
  auto conn = db.lock();
  return group(conn, channel_id);
}

Result<std::vector<GroupInfo>> groups_of(Db& db, std::string_view member) {
  auto conn = db.lock();
  auto ids = query::all<std::int64_t>(conn, "SELECT channel_id FROM group_members WHERE user_id = ?1", query::int0,
                                      member);
  if (!ids) return fail(std::move(ids).error());
  std::vector<GroupInfo> out;
  for (std::int64_t id : *ids) {
    auto g = group(conn, id);
    // An id without a `groups` row is skipped; another error ends the call, so that a shortened
    // list doesn't pass for a complete one.
    if (g) out.push_back(std::move(*g));
    else if (!g.error().is(Code::not_found)) return fail(std::move(g).error());
  }
  return out;
}

Result<std::vector<std::string>> conversation_members(Db& db, std::int64_t channel_id) {
  auto conn = db.lock();
  auto pair = dm_pair(conn, channel_id);
  if (pair) return std::vector<std::string>{std::move(pair->a), std::move(pair->b)};
  // Going on after a failed read could report an existing direct message as missing.
  if (!pair.error().is(Code::not_found)) return fail(std::move(pair).error());
  auto g = group(conn, channel_id);
  if (!g) {
    if (g.error().is(Code::not_found)) return fail(Error(Code::not_found, "no such conversation"));
    return fail(std::move(g).error());
  }
  return std::move(g->members);
}

Result<std::int64_t> create_group(Db& db, std::string_view owner, std::span<const std::string> members,
                                  std::int64_t now) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  auto id = new_hidden_channel(conn, kKindGroup, now);
  if (!id) return fail(std::move(id).error());
  if (auto r = query::run(conn, "INSERT INTO groups(channel_id, owner, name) VALUES (?1, ?2, '')", *id, owner); !r) {
    return fail(std::move(r).error());
  }
  const std::string owner_text(owner);
  // The owner goes in first and so heads the order. With owner a and members b, a, b the rows end
  // up as a, b.
  if (auto s = add_members(conn, *id, std::span(&owner_text, 1)); !s) return fail(std::move(s).error());
  if (auto s = add_members(conn, *id, members); !s) return fail(std::move(s).error());
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  return *id;
}

Status rename_group(Db& db, std::int64_t channel_id, std::string_view name) {
  auto conn = db.lock();
  if (auto r = query::run(conn, "UPDATE groups SET name = ?2 WHERE channel_id = ?1", channel_id, name); !r) {
    return fail(std::move(r).error());
  }
  return {};
}

Status add_group_member(Db& db, std::int64_t channel_id, std::span<const std::string> members) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  if (auto s = add_members(conn, channel_id, members); !s) return s;
  return tx->commit();
}

Result<std::vector<std::string>> leave_group(Db& db, std::int64_t channel_id, std::string_view member) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  if (auto r = query::run(conn, "DELETE FROM group_members WHERE channel_id = ?1 AND user_id = ?2", channel_id,
                          member);
      !r) {
    return fail(std::move(r).error());
  }
  // Counted after the DELETE in the same transaction, so the leaving member is no longer in the
  // number.
  auto left = query::integer(conn, "SELECT COUNT(*) FROM group_members WHERE channel_id = ?1", channel_id);
  if (!left) return fail(std::move(left).error());
  // With members added as a, b, c and owner a, a's leaving makes b the owner. When b leaves
  // instead, `owner = ?2` matches nothing and a stays owner.
  if (*left >= 1) {
    // A leaving owner hands the group to the member added first.
    if (auto r = query::run(conn,
                            "UPDATE groups SET owner = (SELECT user_id FROM group_members WHERE channel_id = ?1 "
                            "ORDER BY rowid LIMIT 1)\n"
                            "                 WHERE channel_id = ?1 AND owner = ?2",
                            channel_id, member);
        !r) {
      return fail(std::move(r).error());
    }
    if (auto s = tx->commit(); !s) return fail(std::move(s).error());
    return std::vector<std::string>();
  }
  // Nobody is left. Only a group goes whole: an id without a `groups` row
  // (a public channel, say) keeps every message it has.
  auto removed = query::run(conn, "DELETE FROM groups WHERE channel_id = ?1", channel_id);
  if (!removed) return fail(std::move(removed).error());
  // The commit keeps the removal of the membership row, and the empty list gives the caller no
  // files to remove.
  if (*removed == 0) {
    if (auto s = tx->commit(); !s) return fail(std::move(s).error());
    return std::vector<std::string>();
  }
  if (auto r = query::run(conn, "DELETE FROM channels WHERE id = ?1 AND kind = ?2", channel_id, kKindGroup); !r) {
    return fail(std::move(r).error());
  }
  auto files = conversation::delete_content(conn, channel_id);
  if (!files) return files;
  // The file ids go out after the commit: files removed from disk before it would be lost if a
  // rollback kept their rows.
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  // SQLite can't checkpoint while this connection's own write transaction is open, so this follows
  // the commit.
  checkpoint(conn);
  return files;
}

Result<std::int64_t> count_owned_groups(Db& db, std::string_view member) {
  auto conn = db.lock();
  // The join asks for the owner's own membership row, so a group whose named owner is no longer a
  // member isn't counted.
  return query::integer(conn,
                        "SELECT COUNT(*) FROM groups g JOIN group_members m ON m.channel_id = g.channel_id AND "
                        "m.user_id = g.owner WHERE g.owner = ?1",
                        member);
}

}  // namespace qev::db
