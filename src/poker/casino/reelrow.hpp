// Reel Row: the second form of the twelve reel machines (Bet::Row). A round
// is a classic window paid at the Reel Row scale, or a bought feature: a
// better bonus chance, a wild middle reel, the bonus outright (once, or
// three times its win), a mystery, or all or nothing. Each machine has a
// bonus game of its own, and every bonus game rolls for the machine's top
// prize, which on two machines is a progressive pool kept by the casino
// service. The remastered machines reuse the bonus games and top prizes.
//
// Constants and pure functions of their arguments and the stream they
// advance.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "poker/casino/outcome.hpp"
#include "poker/casino/reels.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::reelrow {

inline constexpr std::uint64_t kRowScale = 637;

struct TopPrize {
  bool progressive;
  std::uint64_t prize;  // times the stake; 0 on a progressive row
  std::string_view title;
  std::uint64_t chance;  // per 1,000,000,000 rolls
};

inline constexpr std::array<TopPrize, 12> TOP_PRIZES = {{
    {false, 10'000, "The Carolina Reaper", 10'000},
    {false, 50'000, "Poseidon's Trident", 2'000},
    {false, 500'000, "Supernova", 200},
    {false, 5'000, "The Sugar Crown", 20'000},
    {true, 0, "The Mother Lode", 10'000},
    {false, 20'000, "Neon Jackpot", 5'000},
    {false, 50'000, "Ra's Gold", 2'000},
    {false, 7'500, "The Golden Fish", 13'333},
    {false, 10'000, "The Philosopher's Stone", 10'000},
    {true, 0, "The Hoard", 10'000},
    {false, 5'000, "The Golden Bean", 20'000},
    {false, 25'000, "Standing Ovation", 4'000},
}};

// The bonus game's name by machine, as the feed shows it.
inline constexpr std::array<std::string_view, 12> kBonusGameNames = {
    "Heat Ladder",       "Abyss Dive",  "Cargo Run",   "Candy Grab",     "Mine Shaft",  "Neon Drop",
    "Curse of the Tomb", "Ice Fishing", "Potion Brew", "Treasure Match", "Cup Shuffle", "Champagne Tower"};

// The game key of each bonus game in the stored round.
inline constexpr std::array<std::string_view, 12> kGameKeys = {
    "ladder", "dive", "cargo", "claw", "mine", "drop", "tomb", "fishing", "potion", "match", "cups", "tower"};

// What a round takes in percent of the stake, by feature; 0 for the
// features Reel Row does not sell (special, build).
std::uint64_t row_cost_percent(Feature f);

// pool * min(stake, 10,000) / 10,000 on a progressive machine, else stake
// times the prize (saturating).
std::uint64_t top_prize(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool);

// One level of a door game: its prize, life and danger tiles.
struct DoorLevel {
  std::uint8_t prizes, lives, dangers;
};

struct DoorsResult {
  std::vector<rowgame::Door> steps{};
  bool completed = false;
  std::uint64_t won = 0;
};

// The door game of the dive and the tomb: at each level the tiles are drawn
// out one by one (below of the tiles left); the first is the one met.
DoorsResult doors(std::uint64_t stake, FairStream& stream, std::span<const DoorLevel> levels,
                  std::span<const std::uint64_t> level_x100, std::uint64_t completion_x100);

// The machine's bonus game. REQUIRES: machine <= 11.
RowGame spin(std::uint8_t machine, std::uint64_t stake, FairStream& stream);

// The features Reel Row and the remastered machines sell alike. A bought
// bonus plays once (bonus), three times (super), or three times when the
// mystery's one draw, below(10), is under 3 (lucky) and else once.
struct BoughtBonus {
  std::uint64_t times = 1;
  bool lucky = false;
};
// REQUIRES: feature is bonus, super or mystery.
BoughtBonus bought_bonus(Feature feature, FairStream& stream);

// All or nothing: one draw below(10,000) under 198 wins 2,500 stakes.
struct AllOrNothing {
  bool lucky = false;
  std::uint64_t paid = 0;
};
AllOrNothing all_or_nothing(std::uint64_t stake, FairStream& stream);

// The bonus game then the top-prize roll (below(1,000,000,000) under the
// machine's chance), against `pool` on a progressive machine.
RowBonus play_bonus(std::uint8_t machine, std::uint64_t stake, std::uint64_t times, std::uint64_t pool,
                    FairStream& stream);

// A Reel Row round. REQUIRES: the bet passed Bet::check.
outcome::Row play(std::uint8_t machine, std::uint64_t stake, Feature feature, FairStream& stream, std::uint64_t pool);

}  // namespace qev::poker::casino::reelrow
