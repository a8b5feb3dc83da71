// The small steps from which the casino's multiplier curves are built
// (Plinko's tables): binomial weights, a distance from the centre of a row
// of buckets, and multipliers rounded to the hundredths a pay table keeps.
// Every step is floating point in a fixed order, so that a client that
// recomputes a table gets the same numbers.
//
// Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qev::poker::casino {

// Each multiplier x as whole hundredths: with the step s = 10 below 10, 100
// below 1000 and 10000 above, round(100x / s) * s (halves away from zero),
// at least 10.
std::vector<std::uint64_t> multiplier_hundredths(std::span<const double> multipliers);

// C(n, k) / d for each k of first..=last; empty when last < first.
std::vector<double> binomial_weights(unsigned n, unsigned first, unsigned last, double d);

// min(max(|k - c| / c, 0), 1) for each k of first..=last: how far bucket k
// lies from the centre c, as a share of the half-width.
std::vector<double> centre_distance(double c, unsigned first, unsigned last);

}  // namespace qev::poker::casino
