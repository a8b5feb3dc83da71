// Chip arithmetic that never wraps, and the small chip and display helpers
// that the casino and tournament code share so that every caller rounds the
// same way: the dragon game's pool seeds and pool shares, the place weights of
// prize splits, and values kept in hundredths.
//
// Chips are whole chips in unsigned 64-bit numbers. Pure functions only.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qev::poker {

inline constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// a + b, or the largest value when the sum would not fit.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? kMaxU64 : sum;
}

// a * b, or the largest value when the product would not fit.
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? kMaxU64 : product;
}

// a - b, or 0 when b is larger.
constexpr std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

namespace dragon {

// The starting amount of pool i (0..3): 2000, 10000, 50000, 250000.
std::uint64_t pool_seed(unsigned pool);

// What a bet adds to pool i (0..3): 0.05%, 0.10%, 0.15% or 0.20% of the bet,
// always rounded up, so a pool never gets less than its rate.
std::uint64_t pool_share(std::uint64_t bet, unsigned pool);

// Both for four pools at once: the pool indices are packed one per byte,
// least significant first, and the results come in that order.
std::array<std::uint64_t, 4> pool_seeds(std::uint32_t pools);
std::array<std::uint64_t, 4> pool_shares(std::uint64_t bet, std::uint32_t pools);

}  // namespace dragon

// The weights 1 / (i + 1.6)^1.1 of the places i = first .. end-1, in order:
// the shares in which a prize pool is split. Empty when first >= end.
std::vector<double> zipf_weights(std::uint64_t first, std::uint64_t end);

// A value kept in hundredths as text: 1234 gives "12.34", 5 gives "0.05".
std::string fmt_hundredths(std::uint16_t value);

// Chips as people read them: the decimal digits with a comma between each
// group of three from the right: 999 is "999", 1000 is "1,000".
std::string group_thousands(std::uint64_t n);

}  // namespace qev::poker
