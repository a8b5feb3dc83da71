#include "casino/ops/tick.hpp"

#include <string>

#include "casino/bonfire.hpp"
#include "casino/casino.hpp"
#include "casino/recovery.hpp"

namespace qev::casino {

void tick(Casino& c) {
  retry_at_risk(c);
  bonfire::tick(c);
}

void member_gone(Casino& c, std::string_view uid) { c.state.casino_watchers.erase(std::string(uid)); }

}  // namespace qev::casino
