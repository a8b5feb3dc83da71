// Where the hub and the tick task hand over to the casino: each queues its
// work on the casino's own executor and returns at once. Until start-up has
// opened the casino they do nothing.
//
// Thread safety: called without any hub lock held.
#pragma once

#include <string_view>

namespace qev::hub {

class Hub;

// The member's last session ended: the casino stands the member up at every
// table and settles it.
void member_gone(Hub& hub, std::string_view user);

// One step of the casino (tables, tournaments, the schedule), about every
// 200 ms, never twice at once: a tick that falls behind is run once.
void tick(Hub& hub);

}  // namespace qev::hub
