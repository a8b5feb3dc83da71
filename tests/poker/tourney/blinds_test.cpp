/*
 * Checks the arithmetic of blind schedules against worked numbers. A level's big blind is the base
 * times a multiplier in tenths, at least 2 and rounded down to even. The small blind is half of
 * it, and the ante is an eighth rounded down to a nice value. The cases go from the rounding
 * alone, through single levels, to whole schedules made from a stack.
 */
#include "poker/tourney/blinds.hpp"

#include <gtest/gtest.h>

#include "poker/chips.hpp"

namespace qev::poker::tourney {
namespace {

using Levels = std::vector<BlindLevel>;

TEST(NiceValue, LargestBelowOrNearest) {
  const struct {
    std::uint64_t x;
    std::uint64_t down, nearest;
  } cases[] = {
      {0, 0, 0},     {1, 1, 1},       {7, 6, 6},  // 7 is as near 6 as 8: ties go down
      {9, 8, 8},     {11, 10, 10},    {12, 10, 10},    {13, 10, 15}, {133, 100, 150}, {62, 60, 60},
      {74, 60, 80},  {1000, 1000, 1000},
      {kMaxU64, 15'000'000'000'000'000'000u, 15'000'000'000'000'000'000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(nice_value(c.x, false), c.down);
    // 133 gives 100 or 150. The largest input stays at 15 × 10^18 either way, as 20 × 10^18
    // doesn't fit in 64 bits.
    EXPECT_EQ(nice_value(c.x, true), c.nearest);
  }
}

TEST(BlindLevels, WorkedLevels) {
  const struct {
    std::uint64_t base, multiplier, first;
    BlindLevel level;
  } cases[] = {
      {2, 10, 0, {1, 2, 0}},
      {3, 15, 0, {2, 4, 0}},
      {100, 50, 4, {250, 500, 60}},
      {1, 90, 4, {4, 8, 1}},         // g = 9: the big blind rounds down to even, the ante is 9 / 8
      {100, 50, 3, {250, 500, 0}},   // the first four levels carry no ante
      {1, 79, 9, {3, 6, 0}},         // nor does f below 80
      {0, 10, 0, {1, 2, 0}},         // g is at least 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base * 1000 + c.multiplier);
    const std::uint64_t m[] = {c.multiplier};
    // One multiplier makes one level, and `first` is its index: 100 × 50 / 10 = 500 gives 250/500,
    // and 500 / 8 = 62 an ante of 60.
    EXPECT_EQ(blind_levels(c.base, m, c.first), Levels{c.level});
  }
}

TEST(BlindLevels, HugeBasesSaturate) {
  const std::uint64_t m[] = {10000};
  const Levels levels = blind_levels(kMaxU64 / 2, m, 5);
  // The product saturates before it is divided by 10, then the result is made even.
  EXPECT_EQ(levels[0].big, kMaxU64 / 10 / 2 * 2);
}

TEST(BlindSchedule, TenThousandChips) {
  const Levels levels = blind_schedule(10000);
  ASSERT_EQ(levels.size(), 29u);
  // The base is 150 here: the second level's 150 × 15 / 10 = 225 drops to 224.
  EXPECT_EQ(Levels(levels.begin(), levels.begin() + 8),
            (Levels{{75, 150, 0}, {112, 224, 0}, {150, 300, 0}, {225, 450, 0},
                    {300, 600, 60}, {375, 750, 80}, {450, 900, 100}, {600, 1200, 150}}));
  EXPECT_EQ(levels.back(), (BlindLevel{75000, 150000, 15000}));
}

TEST(BlindSchedule, SmallStacks) {
  const Levels hundred = blind_schedule(100);
  EXPECT_EQ(Levels(hundred.begin(), hundred.begin() + 5),
            (Levels{{1, 2, 0}, {1, 2, 0}, {2, 4, 0}, {3, 6, 0}, {4, 8, 1}}));
  EXPECT_EQ(blind_schedule(1500)[0], (BlindLevel{10, 20, 0}));
  EXPECT_EQ(blind_schedule(0)[0], (BlindLevel{1, 2, 0}));
}

}  // namespace
}  // namespace qev::poker::tourney
