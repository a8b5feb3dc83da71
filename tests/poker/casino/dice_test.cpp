/*
 * Checks dice rounds from the stream to the payout. The reference rounds draw their roll from a
 * seeded stream; the other tests skip the draw and hand a chosen roll to dice::settle, so that win
 * ranges and payouts can be checked number by number. Rolls run from 0 to 9999, and a chance is
 * the count of rolls that win.
 */
#include "poker/casino/dice.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "poker/casino/chips.hpp"

namespace qev::poker::casino {
namespace {

using testing::bit;
using testing::number;

TEST(Dice, RoundsMatchTheReference) {
  testing::expect_references("dice", [](const auto& p) {
    FairStream stream = testing::stream_for(CasinoGame::dice, number(p, "nonce"));
    const auto o = dice::roll(number(p, "chips"), static_cast<std::uint16_t>(number(p, "chance")),
                              number(p, "over") == 1, stream);
    return fmt::format("roll={} won={} paid={}", o.roll, bit(o.won), o.paid);
  });
}

TEST(Dice, ExactlyChanceRollsWinOnEitherSide) {
  struct Case {
    std::uint16_t chance;
    bool over;
    std::uint16_t first_win, last_win;
  };
  // Over wins from 10000 - chance upwards, so 200 gives 9800 to 9999; under wins below the chance
  // itself, so 200 gives 0 to 199.
  constexpr Case kCases[] = {
      {200, true, 9800, 9999}, {200, false, 0, 199}, {9800, true, 200, 9999}, {4950, false, 0, 4949}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.chance << (c.over ? " over" : " under"));
    unsigned wins = 0;
    for (std::uint32_t roll = 0; roll < 10000; ++roll) {
      const bool won = dice::settle(100, c.chance, c.over, static_cast<std::uint16_t>(roll)).won;
      wins += won;
      EXPECT_EQ(won, roll >= c.first_win && roll <= c.last_win) << roll;
    }
    EXPECT_EQ(wins, c.chance);
  }
}

TEST(Dice, PaysNinetyNinePercentRoundedDownAndCapped) {
  struct Case {
    std::uint64_t chips;
    std::uint16_t chance;
    std::uint64_t paid;
  };
  constexpr Case kCases[] = {
      {1, 9800, 1},  // 990000 / 9800 = 101, then / 100
      {100'000, 200, 4'950'000},
      {100, 4950, 200},
      {7, 333, 208},                  // 7 * 990000 / 333 = 20810, / 100
      {UINT64_MAX, 200, MAX_PAYOUT},  // no wrap, then the cap
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.chips);
    EXPECT_EQ(dice::settle(c.chips, c.chance, false, 0).paid, c.paid);
    // Playing under, roll 0 wins and roll 9999 loses at each of these chances, the highest being
    // 9800.
    EXPECT_EQ(dice::settle(c.chips, c.chance, false, 9999).paid, 0u);
  }
}

}  // namespace
}  // namespace qev::poker::casino
