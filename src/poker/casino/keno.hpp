// Keno: 20 numbers drawn from 1..80, paid by how many of the player's 1 to
// 10 picks were drawn, from the fixed table KENO_PAY.
//
// Constants and pure functions of their arguments and the stream they
// advance.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::keno {

// Pays in tenths of the stake, by picks (row 1..10; row 0 unused) and hits.
inline constexpr std::array<std::array<std::uint32_t, 11>, 11> KENO_PAY{{
    {},
    {0, 38},
    {0, 0, 160},
    {0, 0, 20, 480},
    {0, 0, 10, 90, 1100},
    {0, 0, 0, 20, 220, 8000},
    {0, 0, 0, 20, 90, 900, 12000},
    {0, 0, 0, 20, 40, 210, 1200, 50000},
    {0, 0, 0, 0, 25, 140, 1000, 9000, 250000},
    {0, 0, 0, 0, 15, 60, 480, 3000, 30000, 500000},
    {0, 0, 0, 0, 0, 50, 220, 1500, 10000, 80000, 1000000},
}};

// 1 to 10 picks ("pick 1 to 10 numbers"), each 1..80 ("numbers go from 1 to
// 80") and none twice ("each number once"); picks are tested in order.
Check check_picks(std::span<const std::uint8_t> picks);

// The 20 drawn numbers in draw order: a partial Fisher-Yates from the front
// of 1..80 with the bounds 80, 79, ..., 61.
std::array<std::uint8_t, 20> draw(FairStream& stream);

// KENO_PAY[picks][min(hits, 10)] * chips / 10, capped; 0 for a pick count
// outside 1..10.
std::uint64_t payout(std::uint64_t chips, std::size_t picks, std::size_t hits);

// Draws first, whatever the picks; pays KENO_PAY * chips / 10, capped. A
// pick count outside 1..10 pays nothing.
outcome::Keno play(std::uint64_t chips, std::span<const std::uint8_t> picks, FairStream& stream);

}  // namespace qev::poker::casino::keno
