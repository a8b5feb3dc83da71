/*
 * Checks how a prize pool is sized and split. The rules, the draw and the buy-ins give the pool,
 * the field size gives the number of places, and the pool is shared by weights, floored and then
 * corrected so that the prizes add up exactly. Fixed tables pin known results, and a sweep of
 * pools and field sizes checks the sum and the order where floating point can no longer hold every
 * chip.
 */
#include "poker/tourney/payouts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>

#include "poker/chips.hpp"

namespace qev::poker::tourney {
namespace {

using Prizes = std::vector<std::uint64_t>;

// Up to 4 entrants pay one place, 5 to 7 two and 8 to 10 three. From 11 on it is 15% rounded up,
// so 11 falls back to two (1.65) and 21 pays four (3.15). The largest field is divided by 100
// before the multiplication, which would overflow otherwise.
TEST(PlacesPaid, ByFieldSize) {
  const struct {
    std::uint64_t entrants, places;
  } cases[] = {{0, 1},  {1, 1},  {4, 1},  {5, 2},  {7, 2},  {8, 3},   {10, 3},  {11, 2}, {13, 2},
               {14, 3}, {20, 3}, {21, 4}, {26, 4}, {27, 5}, {100, 15}, {101, 16}, {180, 27},
               {kMaxU64, kMaxU64 / 100 * 15 + 3}};
  for (const auto& c : cases) EXPECT_EQ(places_paid(c.entrants), c.places) << c.entrants;
}

// Chips lost to flooring go to the first place: 2,910 over two places floors to 1,834 and 1,075,
// and the spare chip makes 1,835. A pool of 1 floors to zeros throughout, so the winner gets it.
TEST(Payouts, PublishedSplits) {
  const struct {
    std::uint64_t pool, entrants;
    Prizes prizes;
  } cases[] = {
      {10'000, 4, {10'000}},
      {10'000, 5, {6'305, 3'695}},
      {10'000, 7, {6'305, 3'695}},
      {10'000, 8, {5'011, 2'936, 2'053}},
      {10'000, 10, {5'011, 2'936, 2'053}},
      {10'000, 11, {6'305, 3'695}},
      {10'000, 21, {4'333, 2'538, 1'774, 1'355}},
      {2'910, 6, {1'835, 1'075}},
      {0, 9, {0, 0, 0}},
      {1, 30, {1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pool << " over " << c.entrants);
    EXPECT_EQ(payouts(c.pool, c.entrants), c.prizes);
  }
}

TEST(Payouts, FullFridayNight) {
  const Prizes prizes = payouts(1'800'000, 180);
  ASSERT_EQ(prizes.size(), 27u);
  EXPECT_EQ(prizes[0], 396'311u);
  EXPECT_EQ(std::accumulate(prizes.begin(), prizes.end(), std::uint64_t{0}), 1'800'000u);
}

// Every pool up to 2^63 (and the largest) over every field size the rules
// allow adds up to the pool, in order, over the right number of places.
TEST(Payouts, PrizesAlwaysAddUpToThePool) {
  std::vector<std::uint64_t> pools = {0, 1, 2, 3, 7, 99, 1'000, 123'456'789, kMaxU64, kMaxU64 - 1};
  // A double holds every integer only up to 2^53. The neighbours of each power of two are where a
  // product is likely to round across a whole chip.
  for (unsigned bits = 40; bits <= 63; ++bits) {
    const std::uint64_t p = std::uint64_t{1} << bits;
    pools.insert(pools.end(), {p - 1, p, p + 1});
  }
  // The fixed seed makes every run draw the same pools, so a failure can be repeated.
  std::mt19937_64 draw(20'260'306);
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t bits = draw();
    // Shifting by 1 to 24 bits keeps these pools below 2^63 and spreads their sizes.
    pools.push_back(bits >> (draw() % 24 + 1));
  }

  int floors_over_the_pool = 0;
  for (std::uint64_t entrants = 0; entrants <= kMaxPlayers; ++entrants) {
    const std::uint64_t places = places_paid(entrants);
    const std::vector<double> weights = zipf_weights(0, places);
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    for (const std::uint64_t pool : pools) {
      const Prizes prizes = payouts(pool, entrants);
      ASSERT_EQ(prizes.size(), places);
      // Wider than the prizes, since a 64-bit sum could wrap round and match the pool by accident.
      unsigned __int128 sum = 0;
      for (std::size_t i = 0; i < prizes.size(); ++i) {
        sum += prizes[i];
        if (i > 0) {
          ASSERT_LE(prizes[i], prizes[i - 1]) << pool << " over " << entrants;
        }
      }
      ASSERT_TRUE(sum == pool) << pool << " over " << entrants;

      // Where the floors alone pay out more than the pool, the chips come
      // back from the last places; the first keeps its share unless it is
      // the only one.
      const Prizes floors = payout_amounts(pool, weights, total);
      unsigned __int128 floors_sum = 0;
      for (const std::uint64_t p : floors) floors_sum += p;
      if (floors_sum > pool) {
        if (prizes.size() > 1) {
          ASSERT_EQ(prizes.front(), floors.front()) << pool << " over " << entrants;
          // The comparison adds 1 or 0, so only pools up to 2^63 count; larger ones still go
          // through the checks.
          floors_over_the_pool += pool <= std::uint64_t{1} << 63;
        }
        // Here chips are only taken away, so no place may end above its floor.
        for (std::size_t i = 0; i < prizes.size(); ++i) ASSERT_LE(prizes[i], floors[i]);
      }
    }
  }
  // Pools no larger than 2^63 do reach splits over several places whose
  // floors alone would pay out more than the pool holds.
  EXPECT_GT(floors_over_the_pool, 0);
}

TEST(PayoutAmounts, FloorsAndSaturates) {
  const double weights[] = {1.0, 0.5, -1.0, std::numeric_limits<double>::quiet_NaN()};
  // The total is passed in and needn't be the sum of the weights: 10 × 1 / 3 gives 3 and 10 × 0.5
  // / 3 gives 1. Negative and NaN shares must become 0 before the conversion, which C++ leaves
  // undefined for them.
  EXPECT_EQ(payout_amounts(10, weights, 3.0), (Prizes{3, 1, 0, 0}));
  const double whole[] = {2.0};
  // The share is twice the pool, more than 64 bits hold, so it stops at kMaxU64.
  EXPECT_EQ(payout_amounts(kMaxU64, whole, 1.0), (Prizes{kMaxU64}));
  EXPECT_EQ(payout_amounts(7, {}, 1.0), Prizes{});
}

// Both edges of each band are listed, since an edge off by one changes the odds. A roll of 10,000,
// past the range, stays in the last band.
TEST(BombMultiplier, RollBands) {
  const struct {
    std::uint32_t roll, multiplier;
  } cases[] = {{0, 3},     {6782, 3},   {6783, 5},   {8902, 5},    {8903, 8},     {9602, 8},
               {9603, 15}, {9902, 15},  {9903, 40},  {9982, 40},   {9983, 150},   {9997, 150},
               {9998, 1000}, {9999, 1000}, {10000, 1000}};
  for (const auto& c : cases) EXPECT_EQ(bomb_multiplier(c.roll), c.multiplier) << c.roll;

  // The chances of the table, in rolls out of 10,000.
  std::map<std::uint32_t, int> rolls;
  for (std::uint32_t roll = 0; roll < 10'000; ++roll) ++rolls[bomb_multiplier(roll)];
  // The counts add up to 10,000, and the average multiplier is 48,499 / 10,000, about 4.85
  // buy-ins.
  EXPECT_EQ(rolls, (std::map<std::uint32_t, int>{
                       {3, 6783}, {5, 2120}, {8, 700}, {15, 300}, {40, 80}, {150, 15}, {1000, 2}}));
}

TEST(PrizePool, ByKind) {
  TourneyRules regular = friday_rules(0, 500);
  TourneyRules bounty = bounty_rules(1'000, 0);
  TourneyRules bomb = bomb_pot_rules(1'000, 0);
  TourneyRules both = bounty;
  both.bomb = bomb.bomb;
  TourneyRules overpaid = bounty;
  overpaid.bounty->pct = 150;
  TourneyRules huge_bounty = bounty_rules(kMaxU64, 0);
  TourneyRules huge_bomb = bomb_pot_rules(kMaxU64, 0);
  const struct {
    const char* what;
    // A reference, so each row reads the named rules above, which must outlive the table.
    const TourneyRules& rules;
    std::optional<std::uint32_t> multiplier;
    std::uint64_t paid, pool;
  } cases[] = {
      {"regular: the buy-ins and the house's chips", regular, std::nullopt, 9'000, 9'500},
      {"regular without entrants: the house's chips", regular, std::nullopt, 0, 500},
      {"regular, saturated", regular, std::nullopt, kMaxU64, kMaxU64},
      {"bounty: 97% of a full field's buy-ins less the bounties", bounty, std::nullopt, 0, 2'910},
      {"bounty, whatever was paid", bounty, std::nullopt, 3'000, 2'910},
      {"bounty, exact past 2^64 before the division", huge_bounty, std::nullopt, 0, kMaxU64},
      {"bounty above 100%: nothing left for the pool", overpaid, std::nullopt, 0, 0},
      {"bomb before the draw", bomb, std::nullopt, 5'000, 3'000},
      {"bomb after the draw", bomb, 40, 5'000, 40'000},
      {"bomb, saturated", huge_bomb, 1000, 0, kMaxU64},
      {"both options: the bounty pool", both, 40, 0, 2'910},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bounty pool is 1,000 × 6 × 50% × 97% = 2,910 and ignores what was paid. A bomb pool is
    // the buy-in times the multiplier, taken as 3 until the draw. With a bounty of 150% the
    // remainder must stop at zero, as an unsigned subtraction would wrap.
    EXPECT_EQ(prize_pool(c.rules, c.multiplier, c.paid), c.pool);
  }
  // 10^17 × 6 × 50 × 97 / 10,000 = 2.91 × 10^17, though the product passes 2^64.
  EXPECT_EQ(prize_pool(bounty_rules(100'000'000'000'000'000, 0), std::nullopt, 0), 291'000'000'000'000'000u);
}

TEST(Prizes, BombPotPaysOnlyTheWinner) {
  const TourneyRules bomb = bomb_pot_rules(1'000, 0);
  EXPECT_EQ(prizes(bomb, 3'000, 5), Prizes{3'000});
  // By field size 180 entrants would pay 27 places; the bomb option overrides that.
  EXPECT_EQ(prizes(bomb, 40'000, 180), Prizes{40'000});
  TourneyRules both = bounty_rules(1'000, 0);
  both.bomb = bomb.bomb;
  // With both options the pool is the bounty's, but the bomb decides the split: one prize instead
  // of 1,835 and 1,075.
  EXPECT_EQ(prizes(both, 2'910, 6), Prizes{2'910});
  EXPECT_EQ(prizes(bounty_rules(1'000, 0), 2'910, 6), (Prizes{1'835, 1'075}));
  EXPECT_EQ(prizes(friday_rules(0, 0), 10'000, 21), payouts(10'000, 21));
}

}  // namespace
}  // namespace qev::poker::tourney
