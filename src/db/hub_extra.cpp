/*
 * Undoes one counted use in a single conditional UPDATE, so the test against zero and the
 * subtraction cannot drift apart.
 */
#include "db/hub_extra.hpp"

#include "db/query.hpp"

namespace qev::db {

Status give_back_invite_use(Db& db, std::string_view code) {
  auto conn = db.lock();
  auto changed = query::run(conn, "UPDATE invites SET uses = uses - 1 WHERE code = ?1 AND uses > 0", code);
  if (!changed) return fail(std::move(changed).error());
  return {};
}

}  // namespace qev::db
