// Rodiz Uzuroz: a 5 x 3 machine played alone, with a dragon the player
// raises across rounds. Eggs on the board make it grow, and the grown dragon
// multiplies the ways pays; six or more fireballs start the Ember Respins,
// where fireballs stick, collect multipliers and can win four shared
// jackpot pools (Mini, Minor, Major, Grand). The casino service owns the
// chips, the pools and each player's dragon: growth and pools come in, the
// outcome says what to take out and store.
//
// Constants and pure functions of their arguments and the stream they
// advance.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::dragon {

using Pools = std::array<std::uint64_t, 4>;  // Mini, Minor, Major, Grand

inline constexpr std::array<std::uint64_t, 12> kBets = {20,    50,    100,    200,    500,    1'000,
                                                        2'000, 5'000, 10'000, 20'000, 50'000, 100'000};
inline constexpr std::uint32_t kMaxGrowth = 125;

inline constexpr std::uint8_t kWild = 6;
inline constexpr std::uint8_t kFireball = 7;
inline constexpr std::uint8_t kEgg = 8;

// Cell weights out of 1000 by symbol 0..8, for the outer reels (0 and 4)
// and the middle reels (1 to 3).
inline constexpr std::array<std::uint32_t, 9> kOuterWeights = {270, 205, 140, 105, 75, 50, 0, 120, 35};
inline constexpr std::array<std::uint32_t, 9> kMiddleWeights = {250, 185, 140, 105, 75, 50, 40, 120, 35};

// Pays per way of symbols 0..5 for 3, 4 and 5 reels.
inline constexpr std::array<std::array<std::uint64_t, 3>, 6> kPays = {
    {{5, 10, 25}, {6, 12, 30}, {8, 16, 40}, {10, 25, 60}, {15, 40, 100}, {25, 75, 250}}};

// Board value of a jackpot fireball, by tier.
inline constexpr Pools kJackpotValues = {10, 25, 100, 1000};

enum class Trigger : std::uint8_t { natural, forced, refused };

// "Rodiz Uzuroz's bets are 20, 50, ..." for a bet off the list, then "the
// dragon can't be that grown" above 125.
Check check_bet(std::uint64_t bet, std::uint32_t growth);

// "Hatchling", "Young", "Adult", "Ancient" or "Elder".
std::string_view stage_name(std::uint32_t growth);
// x1 to x5 by stage.
std::uint64_t stage_multiplier(std::uint32_t growth);

// The pools' starting amounts (2,000, 10,000, 50,000 and 250,000), also the
// least a won pool is set back to.
Pools new_pools();
// What a stake feeds each pool: 5, 10, 15 and 20 ten-thousandths of it,
// each rounded up.
Pools pool_shares(std::uint64_t stake);

// The price of a bought feature: (bet * percent + 50) / 100; 0 for a plain
// spin and the features not sold here.
std::uint64_t feature_price(std::uint64_t bet, Feature feature);

// One round of the board. `factor` (1, or 3 for super respins) multiplies
// the respins' board total, not their jackpot shares.
outcome::Dragon play(std::uint64_t bet, std::uint32_t growth, const Pools& pools, Trigger trigger,
                     std::uint64_t factor, FairStream& stream);

// A round of Bet::Dragon (feature spin) or Bet::DragonPlus. REQUIRES: the
// bet and growth passed check_bet.
outcome::Dragon play_feature(std::uint64_t bet, std::uint32_t growth, const Pools& pools, Feature feature,
                             FairStream& stream);

// The jackpot tiers the respins won: the board's jackpot fireballs in board
// order, then Grand for a full board; empty without respins.
std::vector<JackpotTier> jackpots_won(const outcome::Dragon& o);

}  // namespace qev::poker::casino::dragon
