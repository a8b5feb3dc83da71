// Sending a cash poker table's views again to everyone who sees it, after
// something the table shows has changed outside a hand: a prize box put on
// it, a seated member's staff title shown or hidden.
//
// Thread safety: an operation of the casino's executor.
#pragma once

namespace qev::poker {
class Room;
}

namespace qev::casino {

class Casino;

// Each watcher and seated member of `room` gets the table as they see it.
void resend_views(Casino& c, const poker::Room& room);

}  // namespace qev::casino
