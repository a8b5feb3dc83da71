// Dice: a roll from 0.00 to 99.99 that pays when it lands on the player's
// side of a line set by the chosen chance, at a return of 99%.
//
// Pure functions of their arguments and the stream they advance.
#pragma once

#include <cstdint>

#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::dice {

// One round: roll = below(10000); won when roll >= 10000 - chance with
// `over`, else when roll < chance; a win pays chips * 9900 / chance rounded
// down, capped at MAX_PAYOUT. `chance` is in hundredths of a percent.
outcome::Dice roll(std::uint64_t chips, std::uint16_t chance, bool over, FairStream& stream);

// The round for a given roll (0..9,999).
outcome::Dice settle(std::uint64_t chips, std::uint16_t chance, bool over, std::uint16_t roll);

}  // namespace qev::poker::casino::dice
