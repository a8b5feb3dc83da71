// Chip arithmetic of the casino games: every chip amount is an unsigned
// 64-bit count that never wraps. Sums and products saturate at the largest
// value (poker/chips.hpp); a multiply-divide takes its product in 128 bits,
// so a share or a scaled pay of any stake is exact until the quotient itself
// passes 2^64 - 1, where it saturates too.
//
// Pure constexpr functions, safe on any thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "poker/chips.hpp"

namespace qev::poker::casino {

using poker::sat_add;
using poker::sat_mul;

// The most one round of a capped game pays.
inline constexpr std::uint64_t MAX_PAYOUT = 50'000'000'000;

inline constexpr std::uint64_t kChipsMax = kMaxU64;

__extension__ typedef unsigned __int128 u128;

constexpr std::uint64_t saturate(u128 v) { return v > kChipsMax ? kChipsMax : static_cast<std::uint64_t>(v); }

// floor(a * b / c). REQUIRES: c > 0.
constexpr std::uint64_t mul_div(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return saturate(u128{a} * b / c);
}

// (a * b + c / 2) / c rounded down: a * b / c with halves rounded up.
// REQUIRES: c > 0.
constexpr std::uint64_t mul_div_round(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const u128 product = u128{a} * b;
  const u128 half = c / 2;
  // a * b is below 2^128 - 2^65, so adding half of a 64-bit c cannot wrap.
  return saturate((product + half) / c);
}

// A price of `pct` percent of `amount`, rounded to the nearest chip with
// halves rounded up: (pct * amount + 50) / 100.
constexpr std::uint64_t pct_price(std::uint64_t pct, std::uint64_t amount) { return mul_div_round(pct, amount, 100); }

// The pay of a capped game.
constexpr std::uint64_t cap_payout(std::uint64_t paid) { return std::min(paid, MAX_PAYOUT); }

}  // namespace qev::poker::casino
