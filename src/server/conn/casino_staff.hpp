// Whether a member is on the casino's staff (a Game Master or an
// Ambassador), which limits what the member may do with the community's
// roles.
//
// Thread safety: reads the database and the casino's certificate cache,
// each behind its own lock.
#pragma once

#include <string_view>

namespace qev::hub {
class Hub;
}

namespace qev::conn {

// True when the casino gives the member a staff role: on the Game Masters'
// home community the roles it keeps (the setting "poker_roles"), elsewhere
// an unexpired certificate the member has shown (casino/staff.hpp). Before
// start-up has opened the casino, the roles the community keeps; a setting
// that is missing or does not read names nobody.
bool on_casino_staff(hub::Hub& hub, std::string_view user);

}  // namespace qev::conn
