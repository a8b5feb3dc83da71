// What the staff acts share with the rest of the server. Whether a member
// id that an act names belongs to a member of this community: the acts on
// other members (gifts, takes, roles, the control room's adjustments and
// its access list) name only members with a users row. And the values that
// the connections' permission checks read too (the staff roles, the control
// room's access list): read and written on the transaction's own
// connection, never through the casino's cache of its values, so that every
// reader sees what was stored and the profile sent with a change shows it.
//
// Thread safety: member_name takes the database's lock for its read; the
// others run inside a transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qev::db {
class Db;
}
namespace qev::casino::ledger {
class Txn;
}

namespace qev::casino {

inline constexpr std::string_view kNobody = "there's nobody by that id here";

// The display name of the member's users row; none without one. Errors:
// the read failed for another reason.
[[nodiscard]] Result<std::optional<std::string>> member_name(db::Db& db, std::string_view uid);

// The stored value of `key`, none when missing. A read that fails poisons
// `txn` and gives none too: check txn.ok() before writing anything built
// on it.
std::optional<std::string> read_shared(ledger::Txn& txn, std::string_view key);
// Stores `text` under `key` at once, inside `txn`; a failure poisons it.
void write_shared(ledger::Txn& txn, std::string_view key, std::string_view text);

}  // namespace qev::casino
