// The twenty-line slot ("slots", Qev Sevens): five reels of three rows on
// fixed strips, twenty paylines, a wild that stands for any paying symbol, a
// star scatter that pays anywhere and starts free spins at a multiplier, and
// the Zezovez Edizizo pool that a line of five wilds can take. Played plain
// (Bet::Slots) or with a bought feature (Bet::SlotsPlus).
//
// Constants and pure functions of their arguments and the stream they
// advance.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::slots {

inline constexpr std::uint8_t kWild = 8;
inline constexpr std::uint8_t kStar = 9;

// Reels 1 and 5 have 30 stops, reels 2 to 4 have 32.
inline constexpr std::array<std::uint8_t, 30> kReel1 = {9, 1, 2, 8, 0, 4, 3, 5, 4, 0, 2, 6, 2, 1, 7,
                                                        1, 0, 2, 3, 7, 1, 0, 3, 5, 0, 1, 6, 5, 4, 3};
inline constexpr std::array<std::uint8_t, 32> kReel2 = {1, 4, 2, 0, 4, 1, 5, 0, 3, 6, 0, 1, 0, 2, 3, 8,
                                                        2, 5, 8, 1, 9, 5, 2, 6, 0, 3, 8, 4, 7, 1, 3, 7};
inline constexpr std::array<std::uint8_t, 32> kReel3 = {7, 1, 3, 2, 3, 0, 8, 5, 8, 4, 3, 0, 4, 0, 2, 0,
                                                        6, 1, 7, 2, 1, 6, 0, 2, 9, 4, 3, 1, 8, 5, 1, 5};
inline constexpr std::array<std::uint8_t, 32> kReel4 = {0, 1, 4, 0, 5, 7, 1, 8, 0, 9, 2, 3, 6, 2, 3, 2,
                                                        1, 4, 5, 7, 4, 6, 3, 0, 5, 1, 8, 1, 3, 0, 8, 2};
inline constexpr std::array<std::uint8_t, 30> kReel5 = {3, 9, 1, 5, 0, 7, 1, 5, 3, 4, 2, 0, 4, 8, 5,
                                                        1, 3, 0, 6, 3, 4, 2, 1, 6, 2, 7, 2, 0, 1, 0};
inline constexpr std::array<std::span<const std::uint8_t>, 5> kStrips = {kReel1, kReel2, kReel3, kReel4, kReel5};

// The row (0 top, 1 middle, 2 bottom) each payline reads on reels 1..5.
inline constexpr std::array<std::array<std::uint8_t, 5>, 20> kLines = {{
    {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {2, 2, 2, 2, 2}, {0, 1, 2, 1, 0}, {2, 1, 0, 1, 2},
    {0, 0, 1, 0, 0}, {2, 2, 1, 2, 2}, {1, 2, 2, 2, 1}, {1, 0, 0, 0, 1}, {1, 0, 1, 0, 1},
    {1, 2, 1, 2, 1}, {0, 1, 0, 1, 0}, {2, 1, 2, 1, 2}, {1, 1, 0, 1, 1}, {1, 1, 2, 1, 1},
    {0, 1, 1, 1, 0}, {2, 1, 1, 1, 2}, {0, 2, 0, 2, 0}, {2, 0, 2, 0, 2}, {0, 2, 2, 2, 0},
}};

// Line pays in line stakes for 3, 4 and 5 of a symbol; row 8 is wilds alone.
inline constexpr std::array<std::array<std::uint64_t, 3>, 9> kPays = {{
    {5, 12, 40},
    {5, 12, 40},
    {5, 15, 60},
    {6, 15, 60},
    {10, 30, 120},
    {15, 45, 150},
    {25, 75, 300},
    {40, 120, 600},
    {60, 400, 1500},
}};

// Stars anywhere: pay in total stakes (20 line stakes) and free spins given,
// for 3, 4 and 5 or more.
inline constexpr std::array<std::uint64_t, 3> kStarPays = {3, 10, 50};
inline constexpr std::array<std::uint8_t, 3> kStarSpins = {10, 18, 25};

// A round plays at most this many free spins; any left over are lost.
inline constexpr unsigned kMaxFreeSpins = 100;

// The price of a feature in percent of the total stake (20 line bets).
std::uint64_t feature_percent(Feature f);

using Stops = std::array<std::uint8_t, 5>;

// Five draws in reel order: below(30), below(32), below(32), below(32),
// below(30).
Stops draw_stops(FairStream& stream);

// The window's 15 cells (cell = reel * 3 + row), reel 3 wild with `wild_reel`.
Grid15 window(const Stops& stops, bool wild_reel);

struct LineScore {
  std::uint8_t symbol = 0;  // 8 for wilds alone
  std::uint8_t count = 0;   // 0 when the line pays nothing
  std::uint64_t pay = 0;    // in line stakes
  bool operator==(const LineScore&) const = default;
};

// The score of the five symbols a line reads: wilds alone, or the first
// symbol that is not a wild with the wilds standing in for it, whichever
// pays more (the wilds on equal pays); a star stops a line.
LineScore score_line(const std::array<std::uint8_t, 5>& s);

// The pays of one window. A line of five wilds may take the pool: its share
// pool * line_bet / 5000 replaces the line's pay when larger, the pool drops
// to 0 and `jackpot` receives the share.
SlotSpin evaluate(const Stops& stops, std::uint64_t line_bet, bool free, std::uint64_t free_x, bool wild_reel,
                  std::uint64_t& pool, std::uint64_t& jackpot);

// One paid spin and the free spins it starts (at x3, at most 100).
outcome::Slots spin(std::uint64_t line_bet, FairStream& stream, std::uint64_t pool);

// A round of Bet::SlotsPlus with a bought feature; `spin` plays spin().
outcome::Slots spin_feature(std::uint64_t line_bet, Feature feature, FairStream& stream, std::uint64_t pool);

}  // namespace qev::poker::casino::slots
