/*
 * Tests the falling-ball game, where a row count and a risk select a table of multipliers and a
 * path of left and right steps ends in one of its buckets. Drops and tables are compared with
 * references as text; the shape, the return and the row limits are asserted directly. Multipliers
 * are in hundredths, so 560 means x5.6, and n rows give n + 1 buckets.
 */
#include "poker/casino/plinko.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixture.hpp"
#include "poker/casino/chips.hpp"

namespace qev::poker::casino {
namespace {

using testing::number;

TEST(Plinko, DropsMatchTheReference) {
  testing::expect_references("plinko", [](const auto& p) {
    FairStream stream = testing::stream_for(CasinoGame::plinko, number(p, "nonce"));
    const auto o = plinko::drop(number(p, "chips"), static_cast<Risk>(number(p, "risk")),
                                static_cast<std::uint8_t>(number(p, "rows")), stream);
    std::string path;
    // Rightward steps become 1 and the others 0, top row first, to match the reference's text.
    for (bool right : o.path) path += right ? '1' : '0';
    return fmt::format("path={} bucket={} mult={} paid={}", path, o.bucket, o.multiplier_x100, o.paid);
  });
}

TEST(Plinko, EveryTableMatchesTheReference) {
  testing::expect_references("plinko_table", [](const auto& p) {
    const auto table =
        plinko::multipliers(static_cast<Risk>(number(p, "risk")), static_cast<std::uint8_t>(number(p, "rows")));
    return testing::joined(table);
  });
}

TEST(Plinko, PublishedRows) {
  struct Case {
    Risk risk;
    std::uint8_t rows;
    std::vector<std::uint64_t> edge_to_centre;
  };
  const Case kCases[] = {
      {Risk::low, 8, {560, 301, 140, 72, 50}},
      {Risk::medium, 16, {11000, 5700, 2600, 1300, 400, 120, 40, 30, 29}},
      {Risk::high, 16, {100000, 29500, 7300, 1400, 200, 30, 20, 20, 20}},
      {Risk::expert, 8, {6000, 601, 30, 12, 10}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.risk));
    const auto table = plinko::multipliers(c.risk, c.rows);
    // Only the listed half is compared, from the left edge to the centre: 8 rows have 9 buckets
    // and 5 are given. The symmetry test below covers the other half.
    EXPECT_TRUE(std::equal(c.edge_to_centre.begin(), c.edge_to_centre.end(), table.begin()));
  }
  EXPECT_EQ(plinko::multipliers(Risk::expert, 16).front(), 1'000'000u);
}

// Symmetric, falling towards the centre, never below x0.1, returning 99%
// within 0.0004 (or no single step brought it closer).
TEST(Plinko, TablesKeepTheirShape) {
  for (int risk = 0; risk < 4; ++risk) {
    for (std::uint8_t rows = 8; rows <= 16; ++rows) {
      SCOPED_TRACE(::testing::Message() << risk << "/" << int(rows));
      const auto t = plinko::multipliers(static_cast<Risk>(risk), rows);
      // Stops here on a wrong size, because the loop below reads both t[k] and t[rows - k].
      ASSERT_EQ(t.size(), rows + 1u);
      const auto odds = plinko::bucket_odds(rows);
      double r = 0;
      for (std::size_t k = 0; k <= rows; ++k) {
        EXPECT_EQ(t[k], t[rows - k]);
        EXPECT_GE(t[k], 10u);
        if (k > 0 && k <= rows / 2u) {
          EXPECT_LE(t[k], t[k - 1]);
        }
        // Adds up the return for one chip staked. With fair steps, low risk at 8 rows gives (2 *
        // (560 + 8 * 301 + 28 * 140 + 56 * 72) + 70 * 50) / 256 = 98.98 hundredths, close to 0.99.
        r += static_cast<double>(t[k]) * odds[k] / 100;
      }
      EXPECT_NEAR(r, 0.99, 0.0004);
    }
  }
}

TEST(Plinko, RowsAreClampedAndCheckedApart) {
  FairStream a = testing::stream_for(CasinoGame::plinko, 1);
  FairStream b = testing::stream_for(CasinoGame::plinko, 1);
  EXPECT_EQ(plinko::drop(10, Risk::low, 5, a).path.size(), 8u);
  EXPECT_EQ(plinko::drop(10, Risk::low, 20, b).path.size(), 16u);
  // Five rows are raised to 8, which makes 9 buckets. The check below refuses a wrong row count
  // instead of clamping it, and it looks at the rows before the stake: with both wrong, the rows
  // are reported.
  EXPECT_EQ(plinko::multipliers(Risk::low, 5).size(), 9u);

  EXPECT_EQ(plinko::check(10, 7).error(), "Plinko has 8 to 16 rows");
  EXPECT_EQ(plinko::check(0, 17).error(), "Plinko has 8 to 16 rows");
  EXPECT_EQ(plinko::check(0, 8).error(), "a bet of nothing");
  EXPECT_TRUE(plinko::check(1, 16).ok());
}

TEST(Plinko, AnOuterBucketAtTheMostStakePaysBelowTheCap) {
  const std::uint64_t edge = plinko::multipliers(Risk::expert, 16).front();
  // 100,000 chips at 1,000,000 hundredths, which is x10,000, make a billion.
  EXPECT_EQ(mul_div(100'000, edge, 100), 1'000'000'000u);
}

}  // namespace
}  // namespace qev::poker::casino
