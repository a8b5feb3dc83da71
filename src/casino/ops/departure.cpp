/*
 * Takes a departed member out of the audiences and seats of the cash poker tables, then out of the
 * casino watchers and the other casino tables. Tournament tables are not visited.
 */
#include "casino/ops/departure.hpp"

#include <string>
#include <vector>

#include "casino/casino.hpp"
#include "casino/ops/apply.hpp"
#include "casino/ops/rooms_tick.hpp"
#include "casino/tables.hpp"

namespace qev::casino {

void member_gone(Casino& c, std::string_view uid) {
  const std::uint64_t now = c.service_ms();
  Tables& t = *c.state.tables;
  // Ids are copied first because applying outcomes can change the table map; each is then looked
  // up afresh and skipped if its table has gone.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, room] : t.tables) ids.push_back(id);
  for (const std::uint64_t id : ids) {
    auto it = t.tables.find(id);
    if (it == t.tables.end()) continue;
    it->second.unwatch(uid);
    if (!it->second.seat_of(uid)) continue;
    // A refusal leaves the member the seat.
    if (auto out = it->second.stand(uid, now)) apply_outcomes(c, id, std::move(*out));
  }
  c.state.casino_watchers.erase(std::string(uid));
  leave_casino_tables(c, uid, now);
}

}  // namespace qev::casino
