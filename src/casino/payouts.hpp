// Payouts: chips that a table gives back into a member's bank (a round's
// payout, a bet given back, a smaller layout, a stake returned when a table
// closes). Each lands in a transaction of its own, and the member is sent
// the profile as stored.
//
// A payout that cannot be stored is owed, never dropped and never shown: it
// waits in the state's owed map, which counts among the member's chips in
// play, so that every save of the member's record keeps it in the held
// chips (a restart gives it back) until a later try stores it. The casino's
// tick tries again every owed payout (pay_owed).
//
// The house is paid the same way where its take comes out of chips that
// have left the players in memory before it is stored: a poker hand's rake
// (the pot is paid net of it) and a dominó round's take (the winner is paid
// net of it). Such a take, should its transaction not be stored (its own
// failure, or the COMMIT of the group it landed in), is owed to the house
// rather than lost, and the tick books it (book_owed_take). It lives in
// memory alone: a stop loses it, as it loses the tables' pots.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev::casino {

class Casino;
namespace ledger {
class Txn;
}

// Credits `chips`, together with what the member is owed already. True when
// it landed; otherwise the chips are owed and the failure is logged.
// REQUIRES: no transaction of the casino is open.
bool pay(Casino& c, std::string_view uid, std::uint64_t chips);

// Tries again every owed payout; what does not land stays owed.
void pay_owed(Casino& c);

// Books `chips` of house take, taken on the day of `wall_ms`, in `txn`;
// owed to the house should `txn` not be stored (above).
void book_take(Casino& c, ledger::Txn& txn, std::uint64_t chips, std::uint64_t wall_ms);
// Books the house take owed, each on the day it was taken, in one
// transaction; stored at once unless the operation is grouped. What does
// not land stays owed.
void book_owed_take(Casino& c);

}  // namespace qev::casino
