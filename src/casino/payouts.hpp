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
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev::casino {

class Casino;

// Credits `chips`, together with what the member is owed already. True when
// it landed; otherwise the chips are owed and the failure is logged.
// REQUIRES: no transaction of the casino is open.
bool pay(Casino& c, std::string_view uid, std::uint64_t chips);

// Tries again every owed payout; what does not land stays owed.
void pay_owed(Casino& c);

}  // namespace qev::casino
