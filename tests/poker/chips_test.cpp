/*
 * Tests the chip arithmetic, pool shares, place weights and number texts at their edges: zero,
 * rounding, empty ranges and the largest 64-bit value.
 */
#include "poker/chips.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qev::poker {
namespace {

TEST(Chips, SaturatingArithmetic) {
  EXPECT_EQ(sat_add(1, 2), 3u);
  EXPECT_EQ(sat_add(kMaxU64, 1), kMaxU64);
  EXPECT_EQ(sat_add(kMaxU64 - 1, 1), kMaxU64);
  EXPECT_EQ(sat_mul(0, kMaxU64), 0u);
  // The product is 2^64, one more than the type holds; plain multiplication would wrap to 0.
  EXPECT_EQ(sat_mul(1ull << 32, 1ull << 32), kMaxU64);
  EXPECT_EQ(sat_mul(3, 5), 15u);
  EXPECT_EQ(sat_sub(3, 5), 0u);
  EXPECT_EQ(sat_sub(5, 3), 2u);
}

TEST(Dragon, PoolSeedsAndShares) {
  // Each byte of the map, lowest first, picks the seed of one pool: byte 0 gives 2000 and byte 3
  // gives 250000.
  EXPECT_EQ(dragon::pool_seeds(0x03020100), (std::array<std::uint64_t, 4>{2000, 10000, 50000, 250000}));
  EXPECT_EQ(dragon::pool_seeds(0x00000303), (std::array<std::uint64_t, 4>{250000, 250000, 2000, 2000}));
  const struct {
    std::uint64_t bet;
    std::array<std::uint64_t, 4> shares;
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {1, {1, 1, 1, 1}},          // always rounded up
      {10000, {5, 10, 15, 20}},
      {10001, {6, 11, 16, 21}},
      {kMaxU64, {9223372036854776, 18446744073709552, 27670116110564328, 36893488147419104}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bet);
    // Pool i takes 5 * (i + 1) parts in 10000, rounded up, so a bet of 10001 gives pool 0 6 chips,
    // not 5.0005. For the largest bet the product no longer fits in 64 bits, yet the share must
    // still be exact.
    EXPECT_EQ(dragon::pool_shares(c.bet, 0x03020100), c.shares);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(dragon::pool_share(c.bet, i), c.shares[i]);
  }
}

TEST(ZipfWeights, DecreaseWithThePlace) {
  const std::vector<double> w = zipf_weights(0, 3);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], 0.596, 1e-3);
  EXPECT_NEAR(w[1], 0.350, 1e-3);
  EXPECT_DOUBLE_EQ(w[2], 1.0 / std::pow(3.6, 1.1));
  // The arguments are a first place and an end that is not included. A weight depends on its place
  // alone, 1 / (place + 1.6)^1.1, so starting at place 2 gives the same value as before.
  EXPECT_EQ(zipf_weights(2, 3), std::vector<double>{w[2]});
  EXPECT_TRUE(zipf_weights(4, 4).empty());
  EXPECT_TRUE(zipf_weights(5, 4).empty());
}

TEST(FmtHundredths, Texts) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {1234, "12.34"}, {5, "0.05"}, {100, "1.00"}, {0, "0.00"}, {65535, "655.35"}, {10, "0.10"}};
  for (auto [v, text] : cases) EXPECT_EQ(fmt_hundredths(v), text);
}

TEST(GroupThousands, CommasEveryThreeDigits) {
  const struct {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},          {100, "100"},          {999, "999"},
      {1000, "1,000"},   {10000, "10,000"},     {100000, "100,000"},
      {1234567, "1,234,567"}, {kMaxU64, "18,446,744,073,709,551,615"},
  };
  // The rows with 100 and 100000 catch a comma put before the first group.
  for (const auto& c : cases) EXPECT_EQ(group_thousands(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace qev::poker
