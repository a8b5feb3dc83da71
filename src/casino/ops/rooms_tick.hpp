// The casino table rooms on the casino's clock, and a member's departure
// from them. tick_rooms is the table rooms' step of the casino's tick: it
// advances every table of blackjack, craps, baccarat, roulette and dominó in
// that order, settles what each reports, and closes the blackjack and dominó
// tables that members opened once nobody has used them for half an hour
// (their seated members' stakes come back). leave_casino_tables takes a
// member who has gone out of every table room's audience and off every seat.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev::casino {

class Casino;

// A table is closed once unused for this long or longer: more than half an
// hour.
inline constexpr std::uint64_t kIdleCloseMs = 1'800'001;

// Pays what earlier payouts still owe, then advances the five games' tables
// at the service-clock time `now`.
void tick_rooms(Casino& c, std::uint64_t now);

// The member's last connection ended: the member watches no table room
// any more, and every seat the member held is left as by the member's own
// request, the stakes settled.
void leave_casino_tables(Casino& c, std::string_view uid, std::uint64_t now);

}  // namespace qev::casino
