// The house take and the Friday pool. Every stake the casino accepts gives
// up a small take, always rounded up: ceil(stake x basis points / 10,000).
// The take feeds the pool of the weekly "Qev Friday Night" tournament
// ("poker_friday_pool") and the day's rake ("poker_rake:<day>"), which the
// staff allowances and the control room read back by day.
//
// Booking happens inside the transaction of the round or stake it comes
// from, so a take is booked exactly when its round lands.
//
// Thread safety: pure functions, and functions of the Txn they are given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "proto/records/casino_enums.hpp"

namespace qev::casino::ledger {

class Txn;

inline constexpr std::string_view kFridayPool = "poker_friday_pool";
inline constexpr std::string_view kFridayStarted = "poker_friday_started";
// What the Friday Night being played took from the pool beyond the house's
// own 100,000; 0 or missing when none is being played.
inline constexpr std::string_view kFridayDrawn = "poker_friday_drawn";
inline constexpr std::string_view kRakePrefix = "poker_rake:";

// What the house adds to every Friday Night prize.
inline constexpr std::uint64_t kFridayHouseChips = 100'000;

// The house edge of each single-player game, in basis points, by
// CasinoGame: slots, blackjack, roulette, baccarat, craps, dice, keno,
// reels, dragon, plinko, domino.
inline constexpr std::array<std::uint64_t, 11> kHouseEdge = {50, 25, 135, 53, 70, 50, 250, 50, 50, 50, 72};
// A single-player round gives up no more than this.
inline constexpr std::uint64_t kRoundEdgeCap = 100;
// The fixed rates: the dragon round, a craps roll's wager, the extra stakes
// of single-player blackjack (double, split, insurance).
inline constexpr std::uint64_t kDragonEdge = 50;
inline constexpr std::uint64_t kCrapsRollEdge = 70;
inline constexpr std::uint64_t kBlackjackExtraEdge = 25;

// ceil(stake x bp / 10,000), exact for every stake.
std::uint64_t take(std::uint64_t stake, std::uint64_t bp);
// The take of a single-player round's cost: the game's edge, at most 100.
std::uint64_t round_take(std::uint64_t cost, records::CasinoGame game);

// "poker_rake:" followed by the day number.
std::string rake_key(std::uint64_t day);

// Books a take of `chips` on the day of `wall_ms`: the Friday pool and the
// day's rake both grow by it. 0 books nothing.
void add_house_take(Txn& txn, std::uint64_t chips, std::uint64_t wall_ms);
// The stored Friday pool; 0 when missing or unreadable.
std::uint64_t friday_pool(Txn& txn);
// `sum` plus the stored rake of `day` (saturating).
std::uint64_t rake_of_day(Txn& txn, std::uint64_t sum, std::uint64_t day);

// Books the start of the Friday Night that starts at `start_ms` with the
// prize `added`, once per Friday Night: unless "poker_friday_started"
// already names it, the marker is written, the pool loses what the prize
// takes beyond the house's 100,000 (never below 0) and that amount is kept
// under "poker_friday_drawn" until friday_ended. True when it booked.
bool book_friday_start(Txn& txn, std::uint64_t start_ms, std::uint64_t added);
// The Friday Night being played has paid its prizes (or will pay none):
// what it drew is spent.
void friday_ended(Txn& txn);
// At start-up: a Friday Night that was being played when the server
// stopped is gone (tournaments are not kept), and so are the prizes it
// would have paid; what it drew goes back into the pool. Gives that amount.
std::uint64_t give_back_friday_draw(Txn& txn);

}  // namespace qev::casino::ledger
