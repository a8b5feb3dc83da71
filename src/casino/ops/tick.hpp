// The casino's clock: everything that happens without a request, run about
// every 200 ms on the casino's executor like a request, whole. One tick, in
// this order: keeps the weekly "Qev Friday Night" listed and books its start
// against the Friday pool; gives back what the start-up could not (chips at
// risk); advances every tournament and drops those ended long enough ago;
// pays what tables paid out that could not be stored before, advances the
// five kinds of casino table and closes idle player-made blackjack and
// dominó tables; lights or saves the Bonfire; advances the poker tables and
// closes those nobody used for half an hour; stores the looks and the house
// take owed since a save failed; stores the books written behind. What
// tables and tournaments report goes to apply_outcomes (or to a casino
// table's settlement); the tick sends nothing of its own.
//
// Thread safety: an operation of the casino's executor.
#pragma once

#include <cstdint>

namespace qev::casino {

class Casino;

// How long an ended tournament stays listed (a regular one, a Bomb Pot or
// Bounty Poker one), and how long a poker table may go unused before the
// tick closes it.
inline constexpr std::uint64_t kRegularKeptMs = 7'200'000;
inline constexpr std::uint64_t kSitAndGoKeptMs = 600'000;
inline constexpr std::uint64_t kIdleTableMs = 1'800'001;

void tick(Casino& c);

}  // namespace qev::casino
