// Plinko: a ball dropped through 8 to 16 rows of pegs, going left or right
// with even odds at each row; the bucket it lands in (its number of rights)
// pays its multiplier times the stake. The multiplier tables are not stored
// but computed, for each risk and row count, so that the outer buckets pay
// the risk's edge multiplier, the payouts fall smoothly towards the centre
// and the expected return is 99%.
//
// Pure functions. The tables are computed once per (risk, rows) on first
// use, behind a thread-safe static.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::plinko {

struct RiskConstants {
  double edge8;   // the outer multiplier at 8 rows
  double edge16;  // ... at 16 rows
  double floor;   // the least centre multiplier the curve search accepts
};

inline constexpr RiskConstants kRisks[4] = {{5.6, 16, 0.5}, {13, 110, 0.3}, {29, 1000, 0.2}, {60, 10000, 0.1}};

// "Plinko has 8 to 16 rows" for rows outside 8..16, else "a bet of nothing"
// for a stake of 0.
Check check(std::uint64_t chips, std::uint8_t rows);

// The n + 1 bucket probabilities C(n, k) / 2^n, in floating point.
std::vector<double> bucket_odds(unsigned n);

// The table of `rows` (clamped to 8..16) in hundredths, bucket 0 first.
// The returned span stays valid for the life of the program.
std::span<const std::uint64_t> multipliers(Risk risk, std::uint8_t rows);

// The table computed afresh, without the cache (the tests and the benchmark
// compare the two).
std::vector<std::uint64_t> compute_multipliers(Risk risk, unsigned rows);

// One drop: rows clamped to 8..16, one fair coin per row (words above
// 4,294,967,293 thrown away), paid = chips * multiplier / 100, capped.
outcome::Plinko drop(std::uint64_t chips, Risk risk, std::uint8_t rows, FairStream& stream);

}  // namespace qev::poker::casino::plinko
