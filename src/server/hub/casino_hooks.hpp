// Where the hub and the tick task hand over to the casino. Until the casino
// takes its seat in the hub these do nothing.
//
// Thread safety: called without any hub lock held (the casino's lock comes
// before the hub state lock).
#pragma once

#include <string_view>

namespace qev::hub {

class Hub;

// The member's last session ended: the casino stands the member up at every
// table and settles it.
void member_gone(Hub& hub, std::string_view user);

// One step of the casino (tables, tournaments, the schedule), about every
// 200 ms, never twice at once.
void tick(Hub& hub);

}  // namespace qev::hub
