/*
 * Builds a blind schedule in two stages: the starting chips give a rounded base, then each
 * multiplier scales that base into one level. Both stages round through one sorted table made at
 * compile time.
 */
#include "poker/tourney/blinds.hpp"

#include <algorithm>
#include <array>

#include "poker/chips.hpp"

namespace qev::poker::tourney {
namespace {

// Every nice value that fits in 64 bits, ascending: up to 15 * 10^18.
constexpr auto kNiceValues = [] {
  // Seven single digits, 18 full decades of nine steps, then 10 and 15 times 10^18; the next step,
  // 20 * 10^18, would not fit.
  std::array<std::uint64_t, 7 + 9 * 18 + 2> out{1, 2, 3, 4, 5, 6, 8};
  std::size_t n = 7;
  for (std::uint64_t p = 1; n < out.size(); p *= 10) {
    for (const std::uint64_t step : {10, 15, 20, 25, 30, 40, 50, 60, 80}) {
      if (n < out.size()) out[n++] = step * p;
    }
  }
  return out;
}();
static_assert(kNiceValues.back() == 15'000'000'000'000'000'000u);

}  // namespace

// A tie goes down: 7 lies midway between 6 and 8 and gives 6.
std::uint64_t nice_value(std::uint64_t x, bool nearest) {
  if (x == 0) return 0;
  const auto above = std::upper_bound(kNiceValues.begin(), kNiceValues.end(), x);
  const std::uint64_t below = *(above - 1);  // x >= 1, the first nice value
  if (nearest && above != kNiceValues.end() && *above - x < x - below) return *above;
  return below;
}

std::vector<BlindLevel> blind_levels(std::uint64_t base, std::span<const std::uint64_t> multipliers,
                                     std::uint64_t first) {
  std::vector<BlindLevel> out;
  for (std::size_t i = 0; i < multipliers.size(); ++i) {
    const std::uint64_t f = sat_mul(base, multipliers[i]);
    // The multipliers are in tenths: base 150 with multiplier 40 gives f = 6,000, g = 600, blinds
    // 300/600, ante 60.
    const std::uint64_t g = std::max<std::uint64_t>(f / 10, 2);
    BlindLevel level{g / 2, g / 2 * 2, 0};
    if (first + i >= 4 && f >= 80) level.ante = std::max<std::uint64_t>(nice_value(g / 8, false), 1);
    out.push_back(level);
  }
  return out;
}

std::vector<BlindLevel> blind_schedule(std::uint64_t chips) {
  const std::uint64_t base = std::max<std::uint64_t>(nice_value(std::max<std::uint64_t>(chips / 75, 2), true), 2);
  return blind_levels(base, BLIND_MULTIPLIERS, 0);
}

}  // namespace qev::poker::tourney
