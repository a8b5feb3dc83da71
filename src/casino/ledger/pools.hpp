// The casino's growing prizes: the Zezovez Edizizo of the slots
// ("casino_jackpot"), the progressive pools of Reel Row machines 4 and 9
// ("row_pool:<machine>"), the four Rodiz Uzuroz pools
// ("casino_dragon_pools": Mini, Minor, Major, Grand) and each member's
// dragons ("casino_dragon:<member id>": bet size to growth). How each is
// read, fed and paid down; the rounds that feed and pay them are rounds.hpp.
//
// Every value is read and written inside the transaction of the round that
// feeds or pays it, so a pool moves exactly when its round lands. A value
// that is missing or unreadable reads as its default.
//
// Thread safety: pure functions, and functions of the Txn they are given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "casino/ledger/values.hpp"
#include "poker/casino/dragon.hpp"
#include "poker/casino/outcome.hpp"

namespace qev::requests {
struct Bet;
}

namespace qev::casino::ledger {

class Txn;

inline constexpr std::string_view kJackpot = "casino_jackpot";
inline constexpr std::string_view kRowPoolPrefix = "row_pool:";
inline constexpr std::string_view kDragonPools = "casino_dragon_pools";
inline constexpr std::string_view kDragonPrefix = "casino_dragon:";

inline constexpr std::uint64_t kJackpotFloor = 10'000'000;
// What each qualifying spin adds to the Zezovez Edizizo.
inline constexpr std::uint64_t kJackpotSpin = 1'000;
inline constexpr std::uint64_t kRowPoolFloor = 100'000'000;
// A qualifying row bet feeds its machine's pool this many ten-thousandths.
inline constexpr std::uint64_t kRowPoolShare = 50;
inline constexpr std::uint8_t kRowMachines = 12;
inline constexpr std::array<std::string_view, 4> kDragonPoolNames = {"Mini", "Minor", "Major", "Grand"};

// ---- The Zezovez Edizizo

// max(stored, 10,000,000); 10,000,000 when missing or unreadable.
std::uint64_t jackpot(Txn& txn);
void set_jackpot(Txn& txn, std::uint64_t pool);
// The pool a slots bet plays for: the jackpot + 1,000 for a slots bet and
// for a slots_plus bet whose feature is spin, chance or wild; the jackpot
// alone for any other slots_plus bet.
std::uint64_t slots_pool(std::uint64_t jackpot, const requests::Bet& bet);
// After a slots outcome played for `handed`: back to 10,000,000 when it
// won the jackpot (logging the win), else max(handed, 10,000,000).
void settle_jackpot(Txn& txn, const poker::casino::outcome::Slots& slots, std::uint64_t handed);

// ---- Reel Row progressive pools

// Whether machine `machine` has a progressive top prize (4 and 9).
bool is_progressive(std::uint8_t machine);
std::string row_pool_key(std::uint8_t machine);
// The stored pool of the machine; 100,000,000 when missing or unreadable.
std::uint64_t row_pool(Txn& txn, std::uint8_t machine);
void set_row_pool(Txn& txn, std::uint8_t machine, std::uint64_t pool);
// The pool a row or remaster bet of `cost` on a progressive machine plays
// for: the stored pool + floor(cost x 50 / 10,000).
std::uint64_t row_pool_for(Txn& txn, std::uint8_t machine, std::uint64_t cost);
// The progressive chips a row or remaster outcome won (0 for any other).
std::uint64_t progressive_won(const poker::casino::Outcome& outcome);
// After a row or remaster round on a progressive machine: the pool becomes
// max(handed - won, 100,000,000), written whether won or not; a win is
// logged.
void settle_row_pool(Txn& txn, std::uint8_t machine, std::uint64_t handed, std::uint64_t won);

// ---- The Rodiz Uzuroz

using DragonPools = poker::casino::dragon::Pools;

// The stored pools, each at least its floor; the floors when missing or
// unreadable.
DragonPools dragon_pools(Txn& txn);
// The pools fed by a stake: + ceil(cost x 5, 10, 15, 20 / 10,000).
DragonPools feed_dragon_pools(const DragonPools& pools, std::uint64_t cost);
// Pays down each pool the outcome won from (never below its floor),
// logging each win, and writes the four pools back.
void settle_dragon_pools(Txn& txn, DragonPools pools, const poker::casino::outcome::Dragon& dragon);

// The member's dragons: bet size to growth, 0 for a size without one.
Growths dragon_state(Txn& txn, std::string_view uid);
void set_dragon_state(Txn& txn, std::string_view uid, const Growths& growths);

}  // namespace qev::casino::ledger
