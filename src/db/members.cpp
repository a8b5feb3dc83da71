/*
 * Keeps the community's members, its role definitions and the pairs linking the two, and decides
 * who may see a channel. Functions given a Db take its lock for their whole run; those given a
 * Conn rely on a lock already held, which lets the others here call them without locking twice.
 * Removing a member, setting its roles, and editing or deleting a role each run in a transaction
 * committed last, so an early return stores nothing. A ban is a flag on a row that stays in
 * `users`, which is why the listings and counts filter on it.
 */
#include "db/members.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "db/codes.hpp"
#include "db/query.hpp"

namespace qev::db {

namespace {

using records::MemberInfo;
using records::MemberRole;
using records::RoleInfo;

// The column numbers follow the SELECT in user(Conn&); the braces fix left-to-right evaluation, so
// the columns are read in that order.
Result<UserRow> read_user(Row& r) {
  UserRow u{r.text(0), role_from_code(r.int64(1)), r.flag(2), r.int64(3), r.opt_text(4), r.flag(5)};
  return query::checked(r, std::move(u));
}

// The role list's row: a position outside 32 bits makes the row unreadable.
Result<RoleInfo> read_role(Row& r) {
  // The colour keeps the low 32 bits of its column, unlike the position, which is range-checked
  // below before it is narrowed.
  RoleInfo role{r.int64(0), r.text(1), static_cast<std::uint32_t>(r.bits(2)), 0, 0, false};
  const std::int64_t position = r.int64(3);
  role.perms = r.bits(4);
  role.hoist = r.flag(5);
  if (!r.ok()) return fail(r.error());
  if (position < std::numeric_limits<std::int32_t>::min() ||
      position > std::numeric_limits<std::int32_t>::max()) {
    // Refusing beats narrowing here: 2147483648 would turn into -2147483648 and send the top role
    // to the bottom of the order.
    return fail(Error("column 3: position outside 32 bits"));
  }
  role.position = static_cast<std::int32_t>(position);
  return role;
}

struct RolePair {
  std::string user;
  std::int64_t role = 0;
};

Result<RolePair> read_role_pair(Row& r) {
  RolePair p{r.text(0), r.int64(1)};
  return query::checked(r, std::move(p));
}

// Drops the row count of a write. An UPDATE that matches no row therefore counts as success, which
// holds for set_joined_with, touch_user and update_role.
Status fail_status(Result<std::int64_t> r) {
  if (!r) return fail(std::move(r).error());
  return {};
}

}  // namespace

// Tells three outcomes apart: a database error is passed on, a missing row becomes
// Code::not_found, and a banned member is returned like any other. Callers check `banned`
// themselves, and remove_member relies on not_found being distinct.
Result<UserRow> user(Conn& conn, std::string_view id) {
  auto row = query::one<UserRow>(
      conn, "SELECT name, role, banned, joined_at, avatar, bot FROM users WHERE id = ?1", read_user, id);
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(Error(Code::not_found, "no such member"));
  return std::move(**row);
}

Result<UserRow> user(Db& db, std::string_view id) {
  auto conn = db.lock();
  return user(conn, id);
}

bool is_active_member(Db& db, std::string_view id) {
  auto conn = db.lock();
  auto u = user(conn, id);
  // A missing member and a failed read both give false, so a database error denies rather than
  // admits.
  return u && !u->banned;
}

Result<std::vector<MemberInfo>> members(Db& db) {
  auto conn = db.lock();
  auto list = query::all<MemberInfo>(
      conn, "SELECT id, name, role, joined_at, avatar, bot FROM users WHERE banned = 0 ORDER BY joined_at",
      [](Row& r) {
        MemberInfo m;
        m.user_id = r.text(0);
        m.name = r.text(1);
        m.role = role_from_code(r.int64(2));
        m.joined_at = r.int64(3);
        m.avatar = r.opt_text(4);
        m.bot = r.flag(5);
        return query::checked(r, std::move(m));
      });
  if (!list) return list;
  // Without the pairs every member shows no roles: fewer rights, never more.
  std::unordered_map<std::string, std::vector<std::int64_t>> held;
  (void)query::each(conn, "SELECT user_id, role_id FROM member_roles ORDER BY role_id", [&](Row& r) {
    // The query's ORDER BY role_id is what makes each member's list ascending, since ids are
    // appended as they arrive.
    if (auto p = read_role_pair(r)) held[p->user].push_back(p->role);
  });
  for (MemberInfo& m : *list) {
    // Moving the list out is fine because an id occurs once in `users`, so no later member needs
    // the same entry.
    if (auto it = held.find(m.user_id); it != held.end()) m.roles = std::move(it->second);
  }
  return list;
}

// The SQL here and in has_owner spells out the stored role number 2 instead of using role_code, so
// a change to the codes must reach these queries as well.
std::vector<std::string> owner_ids(Db& db) {
  auto conn = db.lock();
  return query::or_else(
      query::all<std::string>(conn, "SELECT id FROM users WHERE role = 2 AND banned = 0", query::text0),
      "listing the owners");
}

bool has_owner(Conn& conn) {
  auto n = query::integer(conn, "SELECT COUNT(*) FROM users WHERE role = 2 AND banned = 0");
  // A failed count reads as no owner, the same answer as a community that has none.
  return n && *n > 0;
}

bool has_owner(Db& db) {
  auto conn = db.lock();
  return has_owner(conn);
}

// Counts people only: bots and banned rows are left out. A failure gives 0, and the cap keeps a
// larger count from wrapping when narrowed to 32 bits.
std::uint32_t count_members(Db& db) {
  auto conn = db.lock();
  auto n = query::integer(conn, "SELECT COUNT(*) FROM users WHERE banned = 0 AND bot = 0");
  if (!n) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(query::non_negative(*n),
                                                            std::numeric_limits<std::uint32_t>::max()));
}

// Only a plain member in a private channel is put to the test; every other role sees all channels.
// One shared role is enough: with view roles 3 and 7, a member holding 7 gets in and one holding 4
// does not. A private channel without view roles is closed to all plain members.
bool channel_viewer_rule(const records::ChannelInfo& channel, MemberRole role,
                         std::span<const std::int64_t> role_ids) {
  if (role != MemberRole::member || !channel.private_) return true;
  const auto& view = channel.view_roles;
  return std::any_of(role_ids.begin(), role_ids.end(),
                     [&](std::int64_t r) { return std::find(view.begin(), view.end(), r) != view.end(); });
}

Result<std::vector<std::string>> channel_viewers(Db& db, const records::ChannelInfo& channel) {
  auto conn = db.lock();
  struct Member {
    std::string id;
    std::int64_t role = 0;
  };
  auto members = query::all<Member>(conn, "SELECT id, role FROM users WHERE banned = 0", [](Row& r) {
    Member m{r.text(0), r.int64(1)};
    return query::checked(r, std::move(m));
  });
  if (!members) return fail(std::move(members).error());
  std::vector<std::string> viewers;
  // A public channel needs no roles, so the second query is skipped and everyone not banned is
  // returned.
  if (!channel.private_) {
    for (Member& m : *members) viewers.push_back(std::move(m.id));
    return viewers;
  }
  std::unordered_map<std::string, std::vector<std::int64_t>> held;
  if (auto s = query::each(conn, "SELECT user_id, role_id FROM member_roles",
                           [&](Row& r) {
                             if (auto p = read_role_pair(r)) held[p->user].push_back(p->role);
                           });
      !s) {
    // Unlike in members(), a failure here is passed on: a list built without the pairs would
    // silently leave out members who may see the channel.
    return fail(std::move(s).error());
  }
  for (Member& m : *members) {
    const auto it = held.find(m.id);
    // A member without pairs gets an empty span and still goes through the rule, because its base
    // role alone may let it in.
    const std::span<const std::int64_t> roles =
        it != held.end() ? std::span<const std::int64_t>(it->second) : std::span<const std::int64_t>();
    if (channel_viewer_rule(channel, role_from_code(m.role), roles)) viewers.push_back(std::move(m.id));
  }
  return viewers;
}

// One statement both adds a newcomer and renews a returning member, whose joining time starts over
// while last_seen and avatar are left alone. The WHERE on the conflict branch leaves a banned row
// untouched; no row changes then, and the result is false. That is how a ban holds against a new
// join.
Result<bool> upsert_member(Db& db, std::string_view id, std::string_view name,
                           records::MemberRole role, bool bot, std::int64_t now) {
  auto conn = db.lock();
  auto changed = query::run(
      conn,
      "INSERT INTO users(id, name, role, banned, joined_at, last_seen, bot) VALUES (?1, ?2, ?3, 0, ?4, ?4, ?5)\n"
      "       ON CONFLICT(id) DO UPDATE SET name = excluded.name, role = excluded.role, joined_at = excluded.joined_at,\n"
      "       bot = excluded.bot WHERE users.banned = 0",
      id, name, role_code(role), now, bot);
  if (!changed) return fail(std::move(changed).error());
  return *changed > 0;
}

Status set_joined_with(Db& db, std::string_view id, std::string_view code) {
  auto conn = db.lock();
  return fail_status(query::run(conn, "UPDATE users SET joined_with = ?2 WHERE id = ?1", id, code));
}

Result<bool> set_role(Db& db, std::string_view id, records::MemberRole role) {
  auto conn = db.lock();
  auto changed = query::run(conn, "UPDATE users SET role = ?2 WHERE id = ?1", id, role_code(role));
  if (!changed) return fail(std::move(changed).error());
  // SQLite counts rows matched, not values altered, so giving a member the role it already has is
  // still true; false means no such id.
  return *changed > 0;
}

Status touch_user(Db& db, std::string_view id, std::string_view name, std::int64_t now) {
  auto conn = db.lock();
  return fail_status(
      query::run(conn, "UPDATE users SET name = ?2, last_seen = ?3 WHERE id = ?1", id, name, now));
}

Result<std::optional<std::string>> set_avatar(Db& db, std::string_view id,
                                              const std::optional<std::string>& file_id) {
  auto conn = db.lock();
  auto previous = query::one<std::optional<std::string>>(
      conn, "SELECT avatar FROM users WHERE id = ?1",
      [](Row& r) { return query::checked(r, r.opt_text(0)); }, id);
  if (!previous) return fail(std::move(previous).error());
  if (auto r = query::run(conn, "UPDATE users SET avatar = ?2 WHERE id = ?1", id, file_id); !r) {
    return fail(std::move(r).error());
  }
  // The outer optional is whether the row exists, the inner one whether it has an avatar. Both
  // empty cases become none, so an unknown id looks like a member without a picture.
  return previous->value_or(std::nullopt);
}

// Ban and kick differ in the middle and share the ends. A ban deletes the invite the member joined
// with and keeps a flagged row; a kick deletes the row. Both then drop the member's role pairs and
// the invites it created, all in one transaction.
Result<Removed> remove_member(Db& db, std::string_view id, bool ban, std::int64_t now, const RemovalCheck& check) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  // What guards the store is checked here, in its transaction: nothing can
  // change between the check and the store. The transaction rolls back
  // when it goes uncommitted.
  if (check) {
    if (auto allowed = check(conn); !allowed) return fail(std::move(allowed).error());
  }
  if (ban) {
    auto joined = query::one<std::optional<std::string>>(
        conn, "SELECT joined_with FROM users WHERE id = ?1",
        [](Row& r) { return query::checked(r, r.opt_text(0)); }, id);
    // A ban never breaks the community's public links: its default invite
    // and its vanity code stay whoever joined with them.
    if (joined && *joined && **joined) {
      // COALESCE is needed because comparing with NULL gives NULL: without it, a missing `meta`
      // row would make the condition fail and nothing would be deleted.
      if (auto r = query::run(conn,
                              "DELETE FROM invites WHERE code = ?1\n"
                              "       AND code != COALESCE((SELECT value FROM meta WHERE key = 'default_invite'), '')\n"
                              "       AND code != COALESCE((SELECT value FROM meta WHERE key = 'vanity'), '')",
                              ***joined);
          !r) {
        return fail(std::move(r).error());
      }
    }
    // Runs before the insert: a known id is flagged and loses its role here, and the insert is
    // then ignored because the id exists.
    if (auto r = query::run(conn, "UPDATE users SET banned = 1, role = 0 WHERE id = ?1", id); !r) {
      return fail(std::move(r).error());
    }
    // An id never seen gets a banned row, so that it stays banned.
    if (auto r = query::run(
            conn, "INSERT OR IGNORE INTO users(id, name, role, banned, joined_at) VALUES (?1, '', 0, 1, ?2)",
            id, now);
        !r) {
      return fail(std::move(r).error());
    }
  } else {
    // A kick deletes the row, and with a banned one the ban: the right to
    // kick must never lift what the right to ban put in place, whichever
    // of the two was asked first.
    auto row = user(conn, id);
    if (row && row->banned) return Removed::already_banned;
    // An unknown id is no error for a kick: the deletes below still clear any role pairs and
    // invites stored under it, and the result is `stored`.
    if (!row && !row.error().is(Code::not_found)) return fail(std::move(row).error());
    if (auto r = query::run(conn, "DELETE FROM users WHERE id = ?1", id); !r) return fail(std::move(r).error());
  }
  if (auto r = query::run(conn, "DELETE FROM member_roles WHERE user_id = ?1", id); !r) {
    return fail(std::move(r).error());
  }
  // The vanity code outlives its creator, whether that member was kicked or banned.
  if (auto r = query::run(conn,
                          "DELETE FROM invites WHERE created_by = ?1\n"
                          "       AND code != COALESCE((SELECT value FROM meta WHERE key = 'vanity'), '')",
                          id);
      !r) {
    return fail(std::move(r).error());
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  checkpoint(conn);
  return Removed::stored;
}

std::vector<std::int64_t> member_role_ids(Db& db, std::string_view id) {
  auto conn = db.lock();
  return member_role_ids(conn, id);
}

std::vector<std::int64_t> member_role_ids(Conn& conn, std::string_view id) {
  return query::or_else(query::all<std::int64_t>(
                            conn, "SELECT role_id FROM member_roles WHERE user_id = ?1 ORDER BY role_id",
                            query::int0, id),
                        "reading a member's roles");
}

// Replaces the whole set: the old pairs go first, so an empty list leaves the member without
// roles, and a failing insert brings the old set back.
Status set_member_roles(Db& db, std::string_view id, std::span<const std::int64_t> role_ids) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  if (auto r = query::run(conn, "DELETE FROM member_roles WHERE user_id = ?1", id); !r) {
    return fail_status(std::move(r));
  }
  for (std::int64_t role : role_ids) {
    if (auto r = query::run(conn, "INSERT OR IGNORE INTO member_roles(user_id, role_id) VALUES (?1, ?2)",
                            id, role);
        !r) {
      return fail_status(std::move(r));
    }
  }
  return tx->commit();
}

Result<std::vector<RoleInfo>> roles(Conn& conn) {
  return query::all<RoleInfo>(
      conn, "SELECT id, name, color, position, perms, hoist FROM roles ORDER BY position DESC, id",
      read_role);
}

Result<std::vector<RoleInfo>> roles(Db& db) {
  auto conn = db.lock();
  return roles(conn);
}

// Searches the full list instead of querying one row. None stands for an unknown id and for a
// failed read alike.
std::optional<RoleInfo> role_by_id(Db& db, std::int64_t id) {
  auto conn = db.lock();
  auto all = roles(conn);
  if (!all) return std::nullopt;
  for (RoleInfo& r : *all) {
    if (r.id == id) return std::move(r);
  }
  return std::nullopt;
}

Result<RoleInfo> create_role(Db& db, std::string_view name, std::uint32_t color, std::uint64_t perms,
                             bool hoist) {
  auto conn = db.lock();
  // An empty table yields 1, so the first role lands at position 0, the next at -1, and each later
  // one below those before it.
  auto lowest = query::integer(conn, "SELECT COALESCE(MIN(position), 1) FROM roles");
  if (!lowest) return fail(std::move(lowest).error());
  // One below the lowest, kept to its low 32 bits (wrapping, never overflowing).
  const auto position =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*lowest) - 1));
  if (auto r = query::run(conn,
                          "INSERT INTO roles(name, color, position, perms, hoist) VALUES (?1, ?2, ?3, ?4, ?5)",
                          name, color, position, perms, hoist);
      !r) {
    return fail(std::move(r).error());
  }
  // The row id belongs to the connection's latest insert, so it has to be read before the lock is
  // given up.
  return RoleInfo{conn.last_insert_rowid(), std::string(name), color, position, perms, hoist};
}

Status update_role(Db& db, const RoleInfo& role) {
  auto conn = db.lock();
  return fail_status(query::run(
      conn, "UPDATE roles SET name = ?2, color = ?3, position = ?4, perms = ?5, hoist = ?6 WHERE id = ?1",
      role.id, role.name, role.color, role.position, role.perms, role.hoist));
}

// Reads all roles, lets `edit` alter a copy of the one asked for, then stores that role and at
// most one neighbour. The callback runs with the lock held and the transaction open, so the list
// it decides on cannot change before the write.
Result<RoleEdit> edit_role(Db& db, std::int64_t id, const RoleEditor& edit) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  RoleEdit outcome;
  auto all = roles(conn);
  if (!all) return outcome;
  const auto found = std::find_if(all->begin(), all->end(), [&](const RoleInfo& r) { return r.id == id; });
  if (found == all->end()) return outcome;
  // Set before the callback runs, so a caller can tell a refused edit (`before` without `stored`)
  // from an unknown id (neither).
  outcome.before = *found;
  RoleChange change{*found};
  if (!edit(change, *all)) return outcome;
  // The callback may have changed the id in its copy; putting it back keeps the UPDATE on the role
  // that was asked for.
  change.role.id = id;
  // Of the neighbour, only id and position are taken from the callback. If role 5 at position 3
  // trades places with role 8 at position 4, the callback sets role 5 to 4 and names neighbour 8
  // at 3; role 8's name, colour and rights come from the stored row.
  if (change.neighbour) {
    // The neighbour as stored, at its new place.
    const auto at = std::find_if(all->begin(), all->end(), [&](const RoleInfo& r) {
      // The second test keeps a role from being named as its own neighbour, where the later UPDATE
      // would overwrite the first.
      return r.id == change.neighbour->id && r.id != id;
    });
    if (at == all->end()) return fail(Error("a role's move names no other stored role"));
    RoleInfo moved = *at;
    moved.position = change.neighbour->position;
    change.neighbour = std::move(moved);
    if (auto r = query::run(conn, "UPDATE roles SET position = ?2 WHERE id = ?1", change.neighbour->id,
                            change.neighbour->position);
        !r) {
      return fail(std::move(r).error());
    }
  }
  const RoleInfo& role = change.role;
  if (auto r = query::run(
          conn, "UPDATE roles SET name = ?2, color = ?3, position = ?4, perms = ?5, hoist = ?6 WHERE id = ?1",
          role.id, role.name, role.color, role.position, role.perms, role.hoist);
      !r) {
    return fail(std::move(r).error());
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  // Filled only after the commit, so `stored` never reports a change that was rolled back.
  outcome.stored = std::move(change);
  return outcome;
}

Result<std::vector<std::string>> delete_role(Db& db, std::int64_t id) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  // Has to come before the deletes, which erase the only record of who held the role. An unknown
  // role gives an empty list and no error.
  auto holders = query::all<std::string>(conn, "SELECT user_id FROM member_roles WHERE role_id = ?1",
                                         query::text0, id);
  if (!holders) return holders;
  if (auto r = query::run(conn, "DELETE FROM member_roles WHERE role_id = ?1", id); !r) {
    return fail(std::move(r).error());
  }
  if (auto r = query::run(conn, "DELETE FROM roles WHERE id = ?1", id); !r) return fail(std::move(r).error());
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  return holders;
}

}  // namespace qev::db
