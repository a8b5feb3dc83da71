#include "poker/casino/plinko.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "poker/casino/chips.hpp"
#include "poker/casino/curves.hpp"

namespace qev::poker::casino::plinko {
namespace {

unsigned clamp_rows(unsigned rows) { return std::clamp(rows, 8u, 16u); }

// The step by which the correction moves an entry of this size.
std::uint64_t step_of(std::uint64_t entry) {
  if (entry < 1000) return 1;
  if (entry < 100000) return 100;
  return 10000;
}

// The expected return of a rounded table: entries are hundredths.
double expected_return(const std::vector<std::uint64_t>& entry, const std::vector<double>& odds) {
  double r = 0;
  for (std::size_t k = 0; k < entry.size(); ++k) r += static_cast<double>(entry[k]) * odds[k] / 100;
  return r;
}

}  // namespace

Check check(std::uint64_t chips, std::uint8_t rows) {
  if (rows < 8 || rows > 16) return fail(std::string("Plinko has 8 to 16 rows"));
  if (chips == 0) return fail(std::string("a bet of nothing"));
  return {};
}

std::vector<double> bucket_odds(unsigned n) { return binomial_weights(n, 0, n, std::pow(2.0, static_cast<double>(n))); }

// Every step is floating point in a fixed order: the tables are part of the
// game, and a client recomputes them the same way.
std::vector<std::uint64_t> compute_multipliers(Risk risk, unsigned rows) {
  const unsigned n = clamp_rows(rows);
  const RiskConstants& rc = kRisks[static_cast<int>(risk)];
  const std::vector<double> odds = bucket_odds(n);
  const double edge = rc.edge8 * std::pow(rc.edge16 / rc.edge8, static_cast<double>(n - 8) * 0.125);

  const std::vector<double> d = centre_distance(0.5 * n, 0, n);

  // The steepest curve the floor allows: the centre multiplier G that makes
  // the return exactly 0.99 rises as the exponent x grows.
  double x = 1, g = 0;
  for (;;) {
    double dsum = 0;
    for (unsigned k = 0; k <= n; ++k) dsum += std::pow(d[k], x) * odds[k];
    g = (0.99 - edge * dsum) / (1 - dsum);
    if (g >= rc.floor || x > 40) break;
    x = x + 0.05;
  }

  std::vector<double> curve(n + 1);
  for (unsigned k = 0; k <= n; ++k) curve[k] = std::pow(d[k], x) * (edge - g) + g;
  std::vector<std::uint64_t> entry = multiplier_hundredths(curve);

  // Rounding moved the return off 0.99: take the single symmetric step that
  // brings it closest, as long as one improves it.
  for (int round = 0; round < 500; ++round) {
    const double r = expected_return(entry, odds);
    const double miss = std::abs(r - 0.99);
    if (miss < 0.0004) break;
    double best = miss;
    unsigned best_l = 0;
    std::uint64_t best_v = 0;
    for (unsigned l = 1; l <= n / 2; ++l) {
      const std::uint64_t step = step_of(entry[l]);
      const std::array<std::uint64_t, 2> candidates = {entry[l] + step, entry[l] > step ? entry[l] - step : 0};
      const double pair_odds = odds[l] + (n - l == l ? 0.0 : odds[n - l]);
      for (std::uint64_t v : candidates) {
        if (v < 10 || v > entry[l - 1]) continue;
        if (l < n / 2 && v < entry[l + 1]) continue;
        const double delta = static_cast<double>(v) - static_cast<double>(entry[l]);
        const double s = std::abs(delta * pair_odds / 100 + r - 0.99);
        if (s < best) {
          best = s;
          best_l = l;
          best_v = v;
        }
      }
    }
    if (best_l == 0) break;
    entry[best_l] = best_v;
    entry[n - best_l] = best_v;
  }
  return entry;
}

std::span<const std::uint64_t> multipliers(Risk risk, std::uint8_t rows) {
  static const auto tables = [] {
    std::array<std::array<std::vector<std::uint64_t>, 9>, 4> all;
    for (int r = 0; r < 4; ++r)
      for (unsigned n = 8; n <= 16; ++n) all[r][n - 8] = compute_multipliers(static_cast<Risk>(r), n);
    return all;
  }();
  return tables[static_cast<int>(risk)][clamp_rows(rows) - 8];
}

outcome::Plinko drop(std::uint64_t chips, Risk risk, std::uint8_t rows, FairStream& stream) {
  const unsigned n = clamp_rows(rows);
  outcome::Plinko out{.chips = chips, .risk = risk, .rows = static_cast<std::uint8_t>(n)};
  fair::fill_coin_flips(stream, 0, static_cast<std::uint8_t>(n), out.path);
  out.bucket = static_cast<std::uint8_t>(std::count(out.path.begin(), out.path.end(), true));
  out.multiplier_x100 = multipliers(risk, out.rows)[out.bucket];
  out.paid = cap_payout(mul_div(chips, out.multiplier_x100, 100));
  return out;
}

}  // namespace qev::poker::casino::plinko
