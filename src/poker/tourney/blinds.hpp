// A tournament's blind levels: the base blind picked from the starting
// chips, the ladder of multipliers, and the levels {small, big, ante} built
// from them, with antes from the fifth level on, rounded to "nice" numbers
// (1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30, 40, 50, 60, 80, 100, 150, ...).
//
// Pure functions only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "proto/requests/poker/rules.hpp"

namespace qev::poker {

using BlindLevel = requests::BlindLevel;

namespace tourney {

// The ladder of a schedule, in tenths of the base: the big blind grows from
// 1 to 1,000 times the base over 29 levels.
inline constexpr std::uint64_t BLIND_MULTIPLIERS[] = {
    10,  15,  20,  30,  40,   50,   60,   80,   100,  120,  150,  200,  250,  300, 400,
    500, 600, 800, 1000, 1200, 1500, 2000, 2500, 3000, 4000, 5000, 6000, 8000, 10000};

// 0 for x = 0. Otherwise the largest nice value <= x; with `nearest`, the
// smallest nice value above x instead when it is strictly closer.
std::uint64_t nice_value(std::uint64_t x, bool nearest);

// One level per multiplier, level number n = first + position: f = base * m
// (saturating), g = max(f / 10, 2); small g / 2, big g rounded down to even;
// the ante 0 for n < 4 or f < 80, else the largest nice value <= g / 8.
std::vector<BlindLevel> blind_levels(std::uint64_t base, std::span<const std::uint64_t> multipliers,
                                     std::uint64_t first);

// The 29 levels for `chips` starting chips: the base is the nice value
// nearest max(chips / 75, 2), at least 2.
std::vector<BlindLevel> blind_schedule(std::uint64_t chips);

}  // namespace tourney
}  // namespace qev::poker
