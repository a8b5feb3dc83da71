// The casino's clock: what happens without a request, about every 200 ms,
// and what a member's departure undoes. Both run on the casino's executor
// like a request, whole.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <string_view>

namespace qev::casino {

class Casino;

// One step of the casino: gives back what the start-up could not (chips at
// risk, owed Bonfire prizes), lights or saves the Bonfire and stores the
// books written behind. The tables, tournaments and the Friday Night
// schedule join it with their requests.
void tick(Casino& c);

// The member's last connection ended: the member no longer has the casino
// open.
void member_gone(Casino& c, std::string_view uid);

}  // namespace qev::casino
