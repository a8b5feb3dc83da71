// Telling every session that a member changed (name, avatar, roles).
//
// Thread safety: takes the hub state lock for the view and the fan-out.
#pragma once

#include <string_view>

namespace qev::hub {
class Hub;
}

namespace qev::conn {

// Sends `member_upserted` with the member's current view to every session;
// nothing when the member has no view (no row, banned).
void announce_member(hub::Hub& hub, std::string_view user);

}  // namespace qev::conn
