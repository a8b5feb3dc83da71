#include "poker/tourney/payouts.hpp"

#include <cmath>
#include <iterator>
#include <numeric>

#include "poker/casino/chips.hpp"
#include "poker/chips.hpp"

namespace qev::poker::tourney {
namespace {

struct MultiplierBand {
  std::uint32_t last_roll;
  std::uint32_t multiplier;
};
constexpr MultiplierBand kBombMultipliers[] = {
    {6'782, 3}, {8'902, 5}, {9'602, 8}, {9'902, 15}, {9'982, 40}, {9'997, 150}, {9'999, 1'000}};

// A share in floating point as whole chips: truncated, 0 below 0 or for not
// a number, the largest value from 2^64 up.
std::uint64_t whole_chips(double x) {
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0) return kMaxU64;
  return static_cast<std::uint64_t>(x);
}

}  // namespace

std::uint32_t bomb_multiplier(std::uint32_t roll) {
  for (const MultiplierBand& band : kBombMultipliers) {
    if (roll <= band.last_roll) return band.multiplier;
  }
  return kBombMultipliers[std::size(kBombMultipliers) - 1].multiplier;
}

std::uint64_t prize_pool(const TourneyRules& rules, std::optional<std::uint32_t> multiplier, std::uint64_t paid) {
  if (rules.bounty) {
    // The buy-in times a factor of at most 180 × 100 × 97, in 128 bits.
    const std::uint64_t kept = sat_mul(sat_mul(rules.max_players, sat_sub(100, rules.bounty->pct)), 97);
    return casino::mul_div(rules.buy_in, kept, 10'000);
  }
  if (rules.bomb) return sat_mul(multiplier.value_or(3), rules.buy_in);
  return sat_add(paid, rules.added);
}

std::vector<std::uint64_t> prizes(const TourneyRules& rules, std::uint64_t pool, std::uint64_t entrants) {
  if (rules.bomb) return {pool};
  return payouts(pool, entrants);
}

std::uint64_t places_paid(std::uint64_t entrants) {
  if (entrants < 5) return 1;
  if (entrants < 8) return 2;
  if (entrants < 11) return 3;
  // ceil(15 × n / 100), without forming 15 × n.
  return entrants / 100 * 15 + (entrants % 100 * 15 + 99) / 100;
}

std::vector<std::uint64_t> payout_amounts(std::uint64_t pool, std::span<const double> weights, double total) {
  std::vector<std::uint64_t> out;
  out.reserve(weights.size());
  for (const double w : weights) out.push_back(whole_chips(std::floor(w * static_cast<double>(pool) / total)));
  return out;
}

std::vector<std::uint64_t> payouts(std::uint64_t pool, std::uint64_t entrants) {
  const std::vector<double> weights = zipf_weights(0, places_paid(entrants));
  // Added up in place order, as the published splits were.
  const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
  std::vector<std::uint64_t> prizes = payout_amounts(pool, weights, total);

  casino::u128 sum = 0;
  for (const std::uint64_t p : prizes) sum += p;
  if (sum > pool) {
    // Rounding gave away chips the pool hasn't got: the last places give them
    // back. The prizes stay in order, as no place gains.
    casino::u128 excess = sum - pool;
    for (auto it = prizes.rbegin(); excess > 0 && it != prizes.rend(); ++it) {
      const std::uint64_t take = excess < *it ? static_cast<std::uint64_t>(excess) : *it;
      *it -= take;
      excess -= take;
    }
  } else {
    prizes.front() += static_cast<std::uint64_t>(pool - sum);
  }
  return prizes;
}

}  // namespace qev::poker::tourney
