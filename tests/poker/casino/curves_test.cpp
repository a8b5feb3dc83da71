/*
 * Pins exact results of the shared curve helpers: multipliers in hundredths, scaled binomial
 * weights and distances from the centre.
 */
#include "poker/casino/curves.hpp"

#include <gtest/gtest.h>

#include "poker/casino/plinko.hpp"

namespace qev::poker::casino {
namespace {

TEST(Curves, MultipliersRoundToTheirStepAndNoLowerThanATenth) {
  const std::vector<double> x = {0.05, 2.34, 15.6, 2500, 999.9, 0.35};
  // The rounding step grows with the size: 2.34 becomes 2.3 and 15.6 becomes 16, while 0.05 is
  // lifted to 0.1.
  EXPECT_EQ(multiplier_hundredths(x), (std::vector<std::uint64_t>{10, 230, 1600, 250000, 100000, 40}));
}

TEST(Curves, BinomialWeightsAndCentreDistances) {
  EXPECT_EQ(binomial_weights(4, 0, 4, 16), (std::vector<double>{1.0 / 16, 4.0 / 16, 6.0 / 16, 4.0 / 16, 1.0 / 16}));
  // Both bounds are included: C(4, 1) = 4 and C(4, 2) = 6.
  EXPECT_EQ(binomial_weights(4, 1, 2, 1), (std::vector<double>{4, 6}));
  EXPECT_TRUE(binomial_weights(4, 3, 2, 1).empty());
  EXPECT_EQ(centre_distance(2, 0, 4), (std::vector<double>{1, 0.5, 0, 0.5, 1}));
  EXPECT_EQ(centre_distance(1, 0, 3), (std::vector<double>{1, 0, 1, 1})) << "capped at 1";
  EXPECT_EQ(plinko::bucket_odds(8), binomial_weights(8, 0, 8, 256));
}

}  // namespace
}  // namespace qev::poker::casino
