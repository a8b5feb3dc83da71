// Queries the hub needs beyond the topics of this folder.
//
// Thread safety: every operation takes the Db's lock for its whole run.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "db/db.hpp"

namespace qev::db {

// Gives back one use of the invite after a join that redeemed it was then
// refused, so a refused join never spends an invite (uses never go below 0;
// a code without a row changes nothing). Errors: SQLite's.
[[nodiscard]] Status give_back_invite_use(Db& db, std::string_view code);

}  // namespace qev::db
