#include "casino/ops/tick.hpp"

#include <string>

#include "casino/bonfire.hpp"
#include "casino/casino.hpp"
#include "casino/ops/rooms_tick.hpp"
#include "casino/recovery.hpp"

namespace qev::casino {

void tick(Casino& c) {
  retry_at_risk(c);
  tick_rooms(c, c.service_ms());
  bonfire::tick(c);
  // A flush that fails keeps its values for the next tick.
  (void)c.state.meta.flush(c.env.db);
}

void member_gone(Casino& c, std::string_view uid) {
  c.state.casino_watchers.erase(std::string(uid));
  leave_casino_tables(c, uid, c.service_ms());
}

}  // namespace qev::casino
