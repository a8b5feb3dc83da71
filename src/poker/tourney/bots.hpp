// The bots a tournament adds: their names, their uids and the look level
// their skill shows at a table.
//
// Pure functions only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "poker/msg/common.hpp"

namespace qev::poker::tourney {

// The names of the first twenty bots, in order.
inline constexpr std::string_view BOT_NAMES[] = {"Ace",  "Blaze", "Cinder", "Dusk", "Ember", "Flint", "Gale",
                                                 "Hex",  "Ivy",   "Jinx",   "Koda", "Lux",   "Moss",  "Nova",
                                                 "Onyx", "Pike",  "Quill",  "Rook", "Sage",  "Tarn"};

// Bot number n's name: BOT_NAMES[n] for n < 20, then the name of n mod 20, a
// space and n / 20 + 1 ("Ace 2" for 20, "Tarn 2" for 39, "Ace 3" for 40).
std::string bot_name(std::uint64_t n);

// Bot number n of tournament `tourney`: "bot:t7:2" for the third bot of 7.
std::string bot_uid(std::uint64_t tourney, std::uint64_t n);

// The look level a bot of that skill shows: 3, 12, 20, 30 or 50 from rookie
// to genius.
std::uint32_t bot_look_level(Level level);

}  // namespace qev::poker::tourney
