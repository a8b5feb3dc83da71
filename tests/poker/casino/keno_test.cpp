/*
 * Checks the twenty-number draw game from both ends: whole rounds and pay rows are turned into
 * text and compared with stored references, while the payout edges, refusal order and draw range
 * are asserted directly. A round takes its picks and a stream rebuilt from the reference's nonce,
 * so the same nonce gives the same draw again. Pay rows hold tenths of the stake, indexed first by
 * picks and then by hits.
 */
#include "poker/casino/keno.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fixture.hpp"
#include "poker/casino/chips.hpp"

namespace qev::poker::casino {
namespace {

using testing::number;

TEST(Keno, RoundsMatchTheReference) {
  testing::expect_references("keno", [](const auto& p) {
    FairStream stream = testing::stream_for(CasinoGame::keno, number(p, "nonce"));
    std::vector<std::uint8_t> picks;
    for (std::uint64_t n : testing::numbers(p.at("picks"))) picks.push_back(static_cast<std::uint8_t>(n));
    const auto o = keno::play(number(p, "chips"), picks, stream);
    return fmt::format("drawn={} hits={} paid={}", testing::joined(o.drawn), testing::joined(o.hits), o.paid);
  });
}

// Each row of the table against the reference's own copy, with the row's
// return to player worked out by the hypergeometric law.
TEST(Keno, PayTableRowsAndTheirReturns) {
  testing::expect_references("keno_pay", [](const auto& p) {
    const std::size_t picks = number(p, "picks");
    // A row for n picks has n + 1 meaningful entries, for 0 to n hits, so the copy stops there.
    std::vector<std::uint32_t> row(keno::KENO_PAY[picks].begin(), keno::KENO_PAY[picks].begin() + picks + 1);
    const auto comb = [](unsigned n, unsigned k) {
      // After step i the product equals C(n, i + 1), a whole number, which is why the division
      // loses nothing. Multiplying first can pass 64 bits near C(80, 20), hence u128.
      u128 c = 1;
      for (unsigned i = 0; i < k; ++i) c = c * (n - i) / (i + 1);  // exact at every step
      return c;
    };
    u128 tenths = 0;  // stake returned over all draws, in tenths
    for (unsigned h = 0; h <= picks; ++h) tenths += comb(picks, h) * comb(80 - picks, 20 - h) * row[h];
    // Tenths to millionths is a factor of 100,000. With one pick, a hit has odds 20/80 and pays 38
    // tenths, adding 9.5 tenths, or 950000.
    const auto millionths = static_cast<std::uint64_t>(tenths * 100'000 / comb(80, 20));
    return fmt::format("{} rtp={}", testing::joined(row), millionths);
  });
}

TEST(Keno, PayoutEdges) {
  EXPECT_EQ(keno::payout(10, 1, 1), 38u);
  EXPECT_EQ(keno::payout(100, 4, 1), 0u);
  // Here the row entry is 1,000,000 tenths, x100,000. The next case stops at the cap instead of
  // wrapping.
  EXPECT_EQ(keno::payout(100'000, 10, 10), 10'000'000'000u);
  EXPECT_EQ(keno::payout(UINT64_MAX, 10, 10), MAX_PAYOUT);
  EXPECT_EQ(keno::payout(100, 0, 0), 0u);
  EXPECT_EQ(keno::payout(100, 11, 11), 0u);
  EXPECT_EQ(keno::payout(15, 1, 1), 57u);  // 570 tenths of 15 chips: 57
}

TEST(Keno, PicksAreCheckedInOrder) {
  struct Case {
    std::vector<std::uint8_t> picks;
    const char* refusal;  // null: accepted
  };
  // Count is checked before contents. After that the first offending number in pick order decides,
  // so 81 followed by a pair of fives is refused for its range, and the reverse for its repeat.
  const Case kCases[] = {
      {{}, "pick 1 to 10 numbers"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "pick 1 to 10 numbers"},
      {{5, 5}, "each number once"},
      {{0}, "numbers go from 1 to 80"},
      {{81}, "numbers go from 1 to 80"},
      {{81, 5, 5}, "numbers go from 1 to 80"},
      {{5, 5, 81}, "each number once"},
      {{1, 80}, nullptr},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::joined(c.picks));
    const Check check = keno::check_picks(c.picks);
    if (c.refusal) {
      ASSERT_FALSE(check.ok());
      EXPECT_EQ(check.error(), c.refusal);
    } else {
      EXPECT_TRUE(check.ok());
    }
  }
}

TEST(Keno, DrawsTwentyDistinctNumbers) {
  for (std::uint64_t nonce = 0; nonce < 200; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::keno, nonce);
    const auto drawn = keno::draw(stream);
    // The set drops repeats and sorts, so its two ends are the lowest and highest numbers drawn.
    const std::set<std::uint8_t> distinct(drawn.begin(), drawn.end());
    EXPECT_EQ(distinct.size(), 20u);
    EXPECT_GE(*distinct.begin(), 1);
    EXPECT_LE(*distinct.rbegin(), 80);
  }
}

}  // namespace
}  // namespace qev::poker::casino
