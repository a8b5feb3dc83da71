/*
 * Pins down which tournament rules check() accepts, which refusal it gives, and the exact rules
 * that the house makers build. The refusal table starts from one passing set, spoils it in each
 * case and compares the result with the full message text, so both the wording and the order of
 * the checks are fixed here. The house tests call a maker with set arguments, compare the fields
 * it fills in, and then put its rules through the same check(), so that a maker can't drift away
 * from what is accepted.
 */
#include "poker/tourney/rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "poker/chips.hpp"

namespace qev::poker::tourney {
namespace {

using Levels = std::vector<BlindLevel>;

// A regular tournament that passes every check, to be spoilt one field at a
// time.
TourneyRules sound_rules() {
  // A start time and added chips of zero are enough, because check() passes them. The levels come
  // from the Friday schedule, and cases below write to levels[3] and levels[5], so it must hold at
  // least six.
  TourneyRules r = friday_rules(0, 0);
  r.name = "Sunday Special";
  return r;
}

// The last three cases break two rules at once and expect the refusal that is checked earlier:
// seats before levels, name before stack, a level's blinds before the length of levels.
TEST(TourneyRulesCheck, RefusesTheFirstFaultInOrder) {
  // The length is counted in characters after outer white space is cut: 40 two-byte letters are 80
  // bytes and pass, while the wide space U+3000 is cut like an ordinary one and leaves nothing.
  const std::string kName = "a tournament's name is 1 to 40 characters";
  const std::string kSeats = "2 to 9 players a table";
  const std::string kPlayers = "from 2 to 180 players, the least no more than the most";
  const std::string kLevelCount = "1 to 60 levels of blinds";
  const std::string kLevel = "each level's blinds: small more than nothing, big at least small, ante no more than big";
  // The comparison must not overflow. With a big blind of kMaxU64 / 5, ten of them make 2 x (2^64
  // - 1), which wraps to 2^64 - 2. That is below the stack of 2^64 - 1, so a plain 64-bit product
  // would let these rules pass.
  const std::string kStack = "the starting chips have to be at least 10 big blinds";
  const std::string kLevelMs = "levels last 1 to 60 minutes";
  const struct {
    const char* what;
    std::function<void(TourneyRules&)> spoil;
    std::string refusal;  // empty: the rules pass
  } cases[] = {
      {"as made", [](TourneyRules&) {}, ""},
      {"40 characters between spaces", [](TourneyRules& r) { r.name = " " + std::string(40, 'x') + " "; }, ""},
      {"40 two-byte characters", [](TourneyRules& r) { r.name.clear(); for (int i = 0; i < 40; ++i) r.name += "\u00E9"; }, ""},
      {"41 characters", [](TourneyRules& r) { r.name = std::string(41, 'x'); }, kName},
      {"spaces only", [](TourneyRules& r) { r.name = " \u3000\t "; }, kName},
      {"no name", [](TourneyRules& r) { r.name.clear(); }, kName},
      {"10 seats", [](TourneyRules& r) { r.seats = 10; }, kSeats},
      {"1 seat", [](TourneyRules& r) { r.seats = 1; }, kSeats},
      {"2 seats", [](TourneyRules& r) { r.seats = 2; }, ""},
      {"181 players", [](TourneyRules& r) { r.max_players = 181; }, kPlayers},
      {"a least of 1", [](TourneyRules& r) { r.min_players = 1; }, kPlayers},
      {"least above most", [](TourneyRules& r) { r.min_players = 9; r.max_players = 8; }, kPlayers},
      {"2 to 2", [](TourneyRules& r) { r.min_players = r.max_players = 2; }, ""},
      {"no levels", [](TourneyRules& r) { r.levels.clear(); }, kLevelCount},
      {"61 levels", [](TourneyRules& r) { r.levels.assign(61, {1, 2, 0}); }, kLevelCount},
      {"60 levels", [](TourneyRules& r) { r.levels.assign(60, {1, 2, 0}); }, ""},
      {"a level 0/10", [](TourneyRules& r) { r.levels[3] = {0, 10, 0}; }, kLevel},
      {"big below small", [](TourneyRules& r) { r.levels[5] = {10, 9, 0}; }, kLevel},
      {"ante above big", [](TourneyRules& r) { r.levels.back() = {10, 20, 21}; }, kLevel},
      {"ante equal to big", [](TourneyRules& r) { r.levels.back() = {10, 20, 20}; }, ""},
      {"999 chips for a big blind of 100", [](TourneyRules& r) { r.levels[0] = {50, 100, 0}; r.stack = 999; }, kStack},
      {"1000 chips for a big blind of 100", [](TourneyRules& r) { r.levels[0] = {50, 100, 0}; r.stack = 1000; }, ""},
      {"a first big blind past a tenth of 2^64", [](TourneyRules& r) { r.levels[0] = {kMaxU64 / 5, kMaxU64 / 5, 0}; r.stack = kMaxU64; }, kStack},
      {"levels of 3,600,001 ms", [](TourneyRules& r) { r.level_ms = 3'600'001; }, kLevelMs},
      {"levels of 59,999 ms", [](TourneyRules& r) { r.level_ms = 59'999; }, kLevelMs},
      {"levels of 60,000 ms", [](TourneyRules& r) { r.level_ms = 60'000; }, ""},
      {"levels of an hour", [](TourneyRules& r) { r.level_ms = 3'600'000; }, ""},
      {"seats and levels both wrong", [](TourneyRules& r) { r.seats = 10; r.levels.clear(); }, kSeats},
      {"name and stack both wrong", [](TourneyRules& r) { r.name.clear(); r.stack = 0; }, kName},
      {"level and level length both wrong", [](TourneyRules& r) { r.levels[0].small = 0; r.level_ms = 0; }, kLevel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh set for each case keeps one case's fault from leaking into the next.
    TourneyRules rules = sound_rules();
    c.spoil(rules);
    const auto result = check(rules);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.ok()) << result.error();
    } else {
      // Ends the test here if the rules passed, before error() is read from a result that holds
      // none.
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.refusal);
    }
  }
}

TEST(HouseRules, FridayNight) {
  const TourneyRules r = friday_rules(1'773'111'600'000, 250'000);
  EXPECT_EQ(r.name, "Qev Friday Night");
  EXPECT_EQ(r.variant, Variant::holdem);
  EXPECT_EQ(r.limit, Limit::no_limit);
  EXPECT_EQ(r.seats, 9u);
  EXPECT_EQ(r.stack, 10'000u);
  EXPECT_EQ(r.buy_in, 0u);
  EXPECT_EQ(r.min_players, 2u);
  EXPECT_EQ(r.max_players, 180u);
  EXPECT_EQ(r.start_ms, 1'773'111'600'000u);
  EXPECT_EQ(r.level_ms, 600'000u);
  EXPECT_EQ(r.levels, blind_schedule(10'000));
  EXPECT_EQ(r.late_levels, 6u);
  EXPECT_EQ(r.added, 250'000u);
  EXPECT_FALSE(r.bomb);
  EXPECT_FALSE(r.bounty);
  EXPECT_TRUE(check(r).ok());
}

TEST(HouseRules, BombPot) {
  const TourneyRules r = bomb_pot_rules(1'000, 5'000'000);
  EXPECT_EQ(r.name, "Bomb Pot · 1,000");
  EXPECT_EQ(r.variant, Variant::holdem);
  EXPECT_EQ(r.limit, Limit::no_limit);
  EXPECT_EQ(r.seats, 5u);
  EXPECT_EQ(r.stack, 500u);
  EXPECT_EQ(r.buy_in, 1'000u);
  // Least, most and seats are equal, so it can only be played by one full table.
  EXPECT_EQ(r.min_players, 5u);
  EXPECT_EQ(r.max_players, 5u);
  // Thirty seconds after the time passed in, 5,000,000.
  EXPECT_EQ(r.start_ms, 5'030'000u);
  EXPECT_EQ(r.level_ms, 60'000u);
  EXPECT_EQ(r.levels, (Levels{{10, 20, 0}, {15, 30, 0}, {20, 40, 0}, {30, 60, 0}, {50, 100, 0}, {75, 150, 0},
                              {100, 200, 0}, {150, 300, 0}, {200, 400, 0}, {300, 600, 0}, {500, 1000, 0},
                              {750, 1500, 0}}));
  EXPECT_EQ(r.late_levels, 0u);
  EXPECT_EQ(r.added, 0u);
  ASSERT_TRUE(r.bomb);
  // As long as three levels of 60,000 ms, so it runs out when the fourth level, 30/60, would
  // begin.
  EXPECT_EQ(r.bomb->fuse_ms, 180'000u);
  EXPECT_FALSE(r.bounty);
  EXPECT_EQ(bomb_pot_rules(10'000, 0).name, "Bomb Pot · 10,000");
  // The start time stops at the maximum: adding 30,000 to kMaxU64 would wrap to 29,999.
  EXPECT_EQ(bomb_pot_rules(100, kMaxU64).start_ms, kMaxU64);
  for (const std::uint64_t buy_in : BOMB_POT_BUY_INS) EXPECT_TRUE(check(bomb_pot_rules(buy_in, 0)).ok());
}

TEST(HouseRules, BountyPoker) {
  const TourneyRules r = bounty_rules(50'000, 5'000'000);
  EXPECT_EQ(r.name, "Bounty Poker · 50,000");
  EXPECT_EQ(r.variant, Variant::holdem);
  EXPECT_EQ(r.limit, Limit::no_limit);
  EXPECT_EQ(r.seats, 6u);
  EXPECT_EQ(r.stack, 1'500u);
  EXPECT_EQ(r.buy_in, 50'000u);
  EXPECT_EQ(r.min_players, 6u);
  EXPECT_EQ(r.max_players, 6u);
  // Forty-five seconds after the time passed in, against thirty for the bomb pot.
  EXPECT_EQ(r.start_ms, 5'045'000u);
  EXPECT_EQ(r.level_ms, 120'000u);
  EXPECT_EQ(r.levels, (Levels{{10, 20, 0}, {15, 30, 0}, {25, 50, 0}, {40, 80, 0}, {60, 120, 0}, {100, 200, 0},
                              {150, 300, 0}, {200, 400, 0}, {300, 600, 0}, {400, 800, 0}, {600, 1200, 0},
                              {800, 1600, 0}, {1000, 2000, 0}, {1500, 3000, 0}}));
  EXPECT_EQ(r.late_levels, 0u);
  EXPECT_EQ(r.added, 0u);
  EXPECT_FALSE(r.bomb);
  ASSERT_TRUE(r.bounty);
  EXPECT_EQ(r.bounty->pct, 50u);
  for (const std::uint64_t buy_in : BOUNTY_BUY_INS) EXPECT_TRUE(check(bounty_rules(buy_in, 0)).ok());
}

}  // namespace
}  // namespace qev::poker::tourney
