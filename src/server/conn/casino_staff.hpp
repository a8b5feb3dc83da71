// Whether a member is on the casino's staff (a Game Master or an
// Ambassador), which limits what the member may do with the community's
// roles.
//
// Thread safety: reads the database only.
#pragma once

#include <string_view>

namespace qev::hub {
class Hub;
}

namespace qev::conn {

// True when the staff roles the community keeps (the setting "poker_roles",
// written on the Game Masters' home community) name the member. A setting
// that is missing or does not read names nobody. Certificates that make a
// member staff on other communities are checked by the casino's request
// handling, which is not part of this server yet.
bool on_casino_staff(hub::Hub& hub, std::string_view user);

}  // namespace qev::conn
