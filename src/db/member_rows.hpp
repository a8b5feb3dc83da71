// The reads of the hub's member directory: every member row with its row
// id, one row by its row id, and the roles of every member or of one. They
// run on a connection the caller has locked, together with the change log
// (changes.hpp) that says what to read again.
//
// Thread safety: on the caller's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "proto/records/community.hpp"

namespace qev::db {

class Conn;

// One row of `users` as the directory keeps it. `info` has no roles and no
// presence.
struct MemberRow {
  std::int64_t rowid = 0;
  records::MemberInfo info;
  bool banned = false;
};

// Every member row, banned ones too, in the order they joined (ties in the
// order they were stored): with the banned ones left out, the order in which
// db::members lists them. Errors: SQLite's.
[[nodiscard]] Result<std::vector<MemberRow>> member_rows(Conn& conn);

// The row `rowid`, banned or not; none when there is no such row.
[[nodiscard]] Result<std::optional<MemberRow>> member_row(Conn& conn, std::int64_t rowid);

// Every member's role ids, each list ascending.
[[nodiscard]] Result<std::unordered_map<std::string, std::vector<std::int64_t>>> member_roles(Conn& conn);

}  // namespace qev::db
