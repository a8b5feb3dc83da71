/*
 * Reads the member directory from `users` and the held role ids from `member_roles`. Each function
 * runs a single statement on the caller's connection, so results that must fit together have to be
 * read under one hold of the lock.
 */
#include "db/member_rows.hpp"

#include "db/codes.hpp"
#include "db/query.hpp"

namespace qev::db {
namespace {

// Both SELECTs below list the same eight columns in this order; a column added to one must be
// added to the other and here.
Result<MemberRow> read_member_row(Row& r) {
  MemberRow m;
  m.rowid = r.int64(0);
  m.info.user_id = r.text(1);
  m.info.name = r.text(2);
  m.info.role = role_from_code(r.int64(3));
  m.info.joined_at = r.int64(4);
  m.info.avatar = r.opt_text(5);
  m.info.bot = r.flag(6);
  m.banned = r.flag(7);
  return query::checked(r, std::move(m));
}

}  // namespace

Result<std::vector<MemberRow>> member_rows(Conn& conn) {
  return query::all<MemberRow>(conn,
                               "SELECT rowid, id, name, role, joined_at, avatar, bot, banned FROM users "
                               "ORDER BY joined_at, rowid",
                               read_member_row);
}

Result<std::optional<MemberRow>> member_row(Conn& conn, std::int64_t rowid) {
  return query::one<MemberRow>(
      conn, "SELECT rowid, id, name, role, joined_at, avatar, bot, banned FROM users WHERE rowid = ?1",
      read_member_row, rowid);
}

Result<std::unordered_map<std::string, std::vector<std::int64_t>>> member_roles(Conn& conn) {
  std::unordered_map<std::string, std::vector<std::int64_t>> held;
  auto walked = query::each(conn, "SELECT user_id, role_id FROM member_roles ORDER BY role_id", [&](Row& r) {
    std::string user = r.text(0);
    const std::int64_t role = r.int64(1);
    // Members without roles get no entry, so a lookup must allow for a missing key.
    if (r.ok()) held[std::move(user)].push_back(role);
  });
  if (!walked) return fail(std::move(walked).error());
  return held;
}

}  // namespace qev::db
