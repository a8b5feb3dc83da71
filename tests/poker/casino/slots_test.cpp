/*
 * Tests slot rounds at three depths: the score of a single line, one spin at fixed stops, and
 * whole rounds played from a seeded stream. Whole rounds are flattened to text and compared with
 * stored references, while the smaller tests fix the stops so that each pay can be worked out by
 * hand. The evaluator changes the pool and jackpot passed to it, so a test that reuses them has to
 * reset both.
 */
#include "poker/casino/slots.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "poker/casino/chips.hpp"

namespace qev::poker::casino {
namespace {

using testing::feature_named;
using testing::number;

std::string text_of(const outcome::Slots& o) {
  std::vector<std::string> spins;
  for (const SlotSpin& s : o.spins)
    spins.push_back(fmt::format("{}:{}:{}:{}", testing::joined(s.stops, "."), s.pay, s.stars, s.free_spins));
  // The layout has to match the reference texts character for character; a round without a cost
  // prints "-".
  return fmt::format("spins={} jackpot={} paid={} free_x={} lucky={} cost={}", testing::joined(spins, "|"),
                     o.jackpot_won, o.paid, o.free_x, testing::bit(o.lucky), o.cost ? std::to_string(*o.cost) : "-");
}

TEST(Slots, RoundsMatchTheReference) {
  testing::expect_references("slots", [](const auto& p) {
    FairStream stream = testing::stream_for(CasinoGame::slots, number(p, "nonce"));
    return text_of(
        slots::spin_feature(number(p, "line_bet"), feature_named(p.at("feature")), stream, number(p, "pool")));
  });
}

TEST(Slots, TheWindowAtStopsZero) {
  const slots::Stops zero{};
  EXPECT_EQ(testing::digits(slots::window(zero, false)), "912142713014391");
  std::uint64_t pool = 0, jackpot = 0;
  const SlotSpin spin = slots::evaluate(zero, 1, false, 3, false, pool, jackpot);
  ASSERT_EQ(spin.wins.size(), 1u);
  EXPECT_EQ(spin.wins[0], (SlotWin{9, 1, 3, 5}));
  EXPECT_EQ(spin.stars, 2);
  EXPECT_EQ(spin.free_spins, 0);
  // The flag turns digits 6 to 8 of the same window, 713 above, into wilds (symbol 8).
  EXPECT_EQ(testing::digits(slots::window(zero, true)).substr(6, 3), "888");
}

// Leading wilds can be scored in two ways and the higher pay wins: 8 8 8 5 5 is three wilds for 60
// or five of symbol 5 for 150, so 150 is expected.
TEST(Slots, LinesScoreTheBetterOfWildsAloneAndTheirSymbol) {
  struct Case {
    std::array<std::uint8_t, 5> line;
    slots::LineScore score;
  };
  const Case kCases[] = {
      {{8, 8, 8, 5, 5}, {5, 5, 150}},  {{8, 8, 8, 8, 7}, {7, 5, 600}}, {{8, 8, 8, 9, 2}, {8, 3, 60}},
      {{8, 8, 8, 8, 8}, {8, 5, 1500}}, {{8, 8, 8, 8, 0}, {8, 4, 400}},  // 400 beats five of symbol 0 (40)
      {{8, 8, 8, 0, 1}, {8, 3, 60}},                                    // 60 beats four of symbol 0 (12)
      {{1, 8, 1, 0, 9}, {1, 3, 5}},    {{9, 8, 8, 8, 8}, {0, 0, 0}},    // a star first pays nothing
      {{8, 9, 8, 8, 8}, {0, 0, 0}},    {{2, 2, 3, 2, 2}, {0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::joined(c.line));
    const auto score = slots::score_line(c.line);
    // For a line that pays nothing only the pay is compared, so its symbol and count are left
    // open.
    if (c.score.pay == 0) {
      EXPECT_EQ(score.pay, 0u);
    } else {
      EXPECT_EQ(score, c.score);
    }
  }
}

TEST(Slots, FiveWildsTakeThePoolOnlyWhenItsShareIsMore) {
  const slots::Stops stops{3, 13, 8, 28, 13};  // a line of five wilds (the reference round of nonce 79690)
  std::uint64_t pool = 100'000'000, jackpot = 0;
  SlotSpin spin = slots::evaluate(stops, 100, false, 3, false, pool, jackpot);
  EXPECT_EQ(jackpot, 2'000'000u);
  EXPECT_EQ(pool, 0u);
  const auto five = std::find_if(spin.wins.begin(), spin.wins.end(),
                                 [](const SlotWin& w) { return w.count == 5 && w.symbol == 8; });
  // Has to stop the test here, because the next check dereferences the iterator.
  ASSERT_NE(five, spin.wins.end());
  EXPECT_EQ(five->pay, 2'000'000u);

  pool = 5'000'000;
  jackpot = 0;
  spin = slots::evaluate(stops, 100, false, 3, false, pool, jackpot);
  EXPECT_EQ(jackpot, 0u);
  EXPECT_EQ(pool, 5'000'000u);
  // Five wilds pay 1,500 times the line bet of 100, which is 150,000. The other wins of this spin
  // add 10,700, giving 160,700.
  EXPECT_EQ(spin.pay, 2'010'700u - 2'000'000u + 150'000u);
}

TEST(Slots, StarsInAFreeSpinPayAtTheMultiplier) {
  const slots::Stops stops{0, 20, 23, 4, 17};  // three stars
  std::uint64_t pool = 0, jackpot = 0;
  const SlotSpin spin = slots::evaluate(stops, 10, true, 3, false, pool, jackpot);
  EXPECT_EQ(spin.stars, 3);
  // The line bet of 10 times 60 for three stars, times the multiplier of 3. Three stars also award
  // ten more spins from within a free spin.
  EXPECT_EQ(spin.star_pay, 1'800u);
  EXPECT_EQ(spin.free_spins, 10);
}

TEST(Slots, FeaturePricesAndAllOrNothing) {
  struct Case {
    Feature feature;
    std::uint64_t line_bet, cost;
  };
  // Bonus is priced at two bets to show that rounding comes after scaling: 613 at a bet of 1, but
  // 6134 and not 6130 at 10.
  constexpr Case kCases[] = {{Feature::chance, 1, 40},  {Feature::wild, 1, 79},     {Feature::bonus, 1, 613},
                             {Feature::super, 1, 1872}, {Feature::mystery, 1, 991}, {Feature::all_in, 7, 7000},
                             {Feature::bonus, 10, 6134}};
  for (const Case& c : kCases) {
    FairStream stream = testing::stream_for(CasinoGame::slots, 1);
    const auto o = slots::spin_feature(c.line_bet, c.feature, stream, 0);
    EXPECT_EQ(o.cost, c.cost) << static_cast<int>(c.feature);
    if (c.feature == Feature::all_in) {
      EXPECT_TRUE(o.spins.empty());
      // All-in costs 1,000 line bets and pays 50 times that or nothing: 7 costs 7,000 and wins
      // 350,000.
      EXPECT_EQ(o.paid, o.lucky ? 350'000u : 0u);
    }
  }
}

TEST(Slots, BoughtBonusesAlwaysStartFreeSpins) {
  for (Feature f : {Feature::bonus, Feature::super, Feature::mystery}) {
    for (std::uint64_t nonce = 0; nonce < 20; ++nonce) {
      FairStream stream = testing::stream_for(CasinoGame::slots, 500 + nonce);
      const auto o = slots::spin_feature(5, f, stream, 0);
      EXPECT_GE(o.spins.front().stars, 3);
      // The bought spin shows at least three stars, which award ten free spins, so a round has 1 +
      // 10 spins or more.
      EXPECT_GE(o.spins.size(), 11u);
      EXPECT_EQ(o.free_x, f == Feature::super || o.lucky ? 10u : 3u);
      EXPECT_LE(o.spins.size(), 1 + slots::kMaxFreeSpins);
    }
  }
}

}  // namespace
}  // namespace qev::poker::casino
