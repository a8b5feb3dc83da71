/*
 * Checks the rewards a player's record can collect: daily chips, the weekly ember bonus,
 * achievements and cosmetics. Tests start from a record with a chosen amount of XP, and the calls
 * change that record in place and return what was given, so both are compared. Day numbers are
 * passed in and no clock is read, which lets a test step through streaks and weeks. Order matters,
 * since a later claim depends on what earlier ones left in the record.
 */
#include "poker/progress/claims.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::progress {
namespace {

using testing::kDay;
using testing::record_with;

// An empty bank gets 5,000, while one of 10,000 gets the ordinary 2,000. A second claim on the
// same day gives nothing.
TEST(Daily, AFirstClaimLiftsTheBankTo5000) {
  Record empty = record_with(0);
  EXPECT_EQ(claim_daily(empty, kDay), (DailyClaim{true, 5'000}));
  EXPECT_EQ(empty.chips, 5'000u);
  EXPECT_EQ(empty.daily_streak, 1u);
  Record rich = record_with(0);
  rich.chips = 10'000;
  EXPECT_EQ(claim_daily(rich, kDay), (DailyClaim{true, 2'000}));
  EXPECT_EQ(claim_daily(rich, kDay), (DailyClaim{false, 0}));
  EXPECT_EQ(rich.chips, 12'000u);
}

TEST(Daily, StreaksByTierAndTheSeventhDay) {
  Record r = record_with(progress::xp_for_level(45));
  r.chips = 1'000'000;
  // Six days in a row, kDay to kDay + 5, one short of the achievement.
  for (std::uint64_t d = 0; d < 6; ++d) claim_daily(r, kDay + d);
  EXPECT_EQ(r.daily_streak, 6u);
  EXPECT_TRUE(check_streak(r, kDay + 5).achievements.empty());
  EXPECT_EQ(claim_daily(r, kDay + 6), (DailyClaim{true, 10'000}));
  const ProgressTally t = check_streak(r, kDay + 6);
  EXPECT_EQ(t.achievements, std::vector<std::string>{"streak_7"});
  EXPECT_EQ(t.xp, 300u);
  EXPECT_TRUE(check_streak(r, kDay + 6).achievements.empty());
  EXPECT_EQ(claim_daily(r, kDay + 7), (DailyClaim{true, 10'000}));
  // The streak stops counting at 7, though the eighth day still pays the same 10,000.
  EXPECT_EQ(r.daily_streak, 7u);
  claim_daily(r, kDay + 9);  // a day missed
  EXPECT_EQ(r.daily_streak, 1u);
}

TEST(Daily, PercentagesByLevel) {
  // The pairs sit on the edges of the steps: 79 to 80 and 99 to 100 each add 500, while 80 and 99
  // pay the same.
  const std::pair<std::uint32_t, std::uint64_t> kCases[] = {{1, 2'000},  {10, 2'500}, {29, 3'000}, {79, 5'500},
                                                            {80, 6'000}, {99, 6'000}, {100, 6'500}};
  for (const auto& [level, chips] : kCases) {
    Record r = record_with(progress::xp_for_level(level));
    r.chips = 100'000;
    EXPECT_EQ(claim_daily(r, kDay).chips, chips) << level;
  }
}

TEST(Embers, TheWeeklyBonusIsLastWeeksWholeEmbers) {
  const std::uint64_t week = levels::week_of_day(kDay);
  Record r = record_with(progress::xp_for_level(12));
  r.ember_week = week - 1;
  r.ember_week_x100 = 123'456;  // 1,234.56 embers
  // Embers are counted in hundredths. The first call in a new week turns last week's total into
  // the bonus and starts again from 250. Last week's 1,234 whole embers give 246, which is a
  // fifth, 246.8, rounded down.
  EXPECT_EQ(add_embers(r, 250, kDay), 250u);
  EXPECT_EQ(r.weekly_ready, 246u);
  EXPECT_EQ(r.ember_x100, 250u);
  EXPECT_EQ(add_embers(r, 50, kDay), 300u);
  const std::uint64_t bank = r.chips;
  EXPECT_EQ(claim_weekly(r, kDay), 246u);
  EXPECT_EQ(r.chips, bank + 246);
  EXPECT_EQ(r.weekly_claimed, week);
  EXPECT_EQ(claim_weekly(r, kDay), 0u);

  // The bonus starts at exactly level 10.
  for (const auto& [level, ready] : {std::pair<std::uint32_t, std::uint64_t>{9, 0}, {10, 246}}) {
    SCOPED_TRACE(level);
    Record at = record_with(progress::xp_for_level(level));
    ASSERT_EQ(level_of(at), level);
    at.ember_week = week - 1;
    at.ember_week_x100 = 123'456;
    // Adding nothing still moves the record into the new week.
    add_embers(at, 0, kDay);
    EXPECT_EQ(at.weekly_ready, ready);
  }

  Record lapsed = record_with(progress::xp_for_level(30));
  // Two weeks back is not last week, so that total earns no bonus.
  lapsed.ember_week = week - 2;
  lapsed.ember_week_x100 = 999'999;
  lapsed.weekly_ready = 77;  // not claimed in time: replaced
  add_embers(lapsed, 1, kDay);
  EXPECT_EQ(lapsed.weekly_ready, 0u);
}

TEST(Achievements, GrantedOnceWithTheirXp) {
  Record r = record_with(0);
  ProgressTally t;
  grant_achievement("natural", r, t);
  grant_achievement("natural", r, t);
  // An unknown id is still listed in the tally, and the pending XP stays at 100.
  grant_achievement("no_such_id", r, t);
  EXPECT_EQ(t.achievements, (std::vector<std::string>{"natural", "no_such_id"}));
  EXPECT_EQ(t.pending_xp, 100u);
  EXPECT_TRUE(r.achievements.contains("natural"));
  EXPECT_EQ(ACHIEVEMENTS.size(), 39u);
  ASSERT_NE(achievement("capicua"), nullptr);
  EXPECT_EQ(achievement("capicua")->title, "¡Capicúa!");
}

TEST(Cosmetics, OwnedByRuleOrGift) {
  Record r = record_with(progress::xp_for_level(12));
  const Cosmetic* crimson = cosmetic("felt_crimson");
  const Cosmetic* gold_back = cosmetic("back_gold");
  const Cosmetic* aurora = cosmetic("back_aurora");
  ASSERT_TRUE(crimson && gold_back && aurora);
  EXPECT_TRUE(owns_cosmetic(*crimson, r));
  EXPECT_FALSE(owns_cosmetic(*cosmetic("frame_silver"), r));
  EXPECT_FALSE(owns_cosmetic(*gold_back, r));
  r.achievements.insert("royal");
  EXPECT_TRUE(owns_cosmetic(*gold_back, r));
  r.gifts.insert("back_aurora");
  // This looks at the unlock rule alone; owned_cosmetics below is what counts the gift.
  EXPECT_FALSE(owns_cosmetic(*aurora, r));
  const auto owned = owned_cosmetics(r);
  EXPECT_NE(std::find(owned.begin(), owned.end(), aurora), owned.end());
  // The entries are pointers into one table, so sorted pointers mean table order.
  EXPECT_TRUE(std::is_sorted(owned.begin(), owned.end()));  // table order
  EXPECT_EQ(cosmetic("nothing"), nullptr);
}

TEST(Cosmetics, UnlockTexts) {
  EXPECT_EQ(unlock_text(*cosmetic("back_ember")), "Yours from the start");
  EXPECT_EQ(unlock_text(*cosmetic("felt_crimson")), "Reach level 12");
  EXPECT_EQ(unlock_text(*cosmetic("frame_shark")), "Earn “Shark Hunter”");
  EXPECT_EQ(unlock_text(*cosmetic("frame_diamond")), "Only from a prize box or a Game Master");
  EXPECT_EQ(COSMETICS.size(), 35u);
}

}  // namespace
}  // namespace qev::poker::progress
