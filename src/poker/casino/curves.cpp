/*
 * Computes the numbers behind a multiplier table in double arithmetic, one output per multiplier
 * or bucket.
 */
#include "poker/casino/curves.hpp"

#include <algorithm>
#include <cmath>

namespace qev::poker::casino {

std::vector<std::uint64_t> multiplier_hundredths(std::span<const double> multipliers) {
  std::vector<std::uint64_t> out;
  out.reserve(multipliers.size());
  for (const double m : multipliers) {
    // 12.34 becomes 1200 and 9.99 becomes 1000, while 0.04 rounds to 0 and is lifted to 10.
    const double s = m < 10 ? 10 : m < 1000 ? 100 : 10000;
    out.push_back(static_cast<std::uint64_t>(std::max(std::round(m * 100 / s) * s, 10.0)));
  }
  return out;
}

std::vector<double> binomial_weights(unsigned n, unsigned first, unsigned last, double d) {
  std::vector<double> out;
  for (unsigned k = first; k <= last && last >= first; ++k) {
    double c = 1;
    // Multiplying before dividing makes each partial result a whole binomial: C(4, 2) runs 1, 4,
    // 6.
    for (unsigned j = 0; j < k; ++j) c = static_cast<double>(n - j) * c / static_cast<double>(j + 1);
    out.push_back(c / d);
  }
  return out;
}

std::vector<double> centre_distance(double c, unsigned first, unsigned last) {
  std::vector<double> out;
  for (unsigned k = first; k <= last && last >= first; ++k) {
    // With c = 8, bucket 12 gives 0.5 and bucket 20 is clamped to 1. c must not be 0.
    out.push_back(std::min(std::max(std::abs(static_cast<double>(k) - c) / c, 0.0), 1.0));
  }
  return out;
}

}  // namespace qev::poker::casino
