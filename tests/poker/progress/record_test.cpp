/*
 * Checks how XP is added to a record and what it sets off: the daily halving, chips for levels and
 * stars, the move to the current curve, and mission pay. Each call changes the record and adds to
 * a tally that can span several calls, so a test that wants the effect of one step passes a fresh
 * tally. The leftover tenths and the day's total live in the record and shape the next award.
 */
#include "poker/progress/record.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::progress {
namespace {

using testing::kDay;
using testing::record_with;

TEST(AwardXp, TenthsCarryAndTheTallyCounts) {
  Record r = record_with(0);
  ProgressTally t;
  // Awards are given in tenths. 15 is 1 XP with 5 tenths kept, and the next 15 + 5 = 20 gives 2 XP
  // with nothing left.
  EXPECT_EQ(award_xp(r, 15, t, kDay), 1u);
  EXPECT_EQ(r.xp_tenths, 5u);
  EXPECT_EQ(award_xp(r, 15, t, kDay), 2u);
  EXPECT_EQ(r.xp, 3u);
  EXPECT_EQ(r.xp_tenths, 0u);
  EXPECT_EQ(t.xp, 3u);
  EXPECT_EQ(r.xp_day, kDay);
  EXPECT_EQ(r.xp_today, 3u);
}

TEST(AwardXp, TheWholeAwardIsHalvedOnce4000WereTakenToday) {
  Record r = record_with(1'000'000);
  r.xp_day = kDay;
  // The total is tested before the award is added. At 3,999 the whole 100 XP still count in full,
  // although they pass 4,000. At 4,099 the next 100 are halved to 50.
  r.xp_today = 3'999;
  ProgressTally t;
  EXPECT_EQ(award_xp(r, 1'000, t, kDay), 100u);
  EXPECT_EQ(r.xp_today, 4'099u);
  EXPECT_EQ(award_xp(r, 1'000, t, kDay), 50u);
  // A new day counts afresh.
  EXPECT_EQ(award_xp(r, 1'000, t, kDay + 1), 100u);
  EXPECT_EQ(r.xp_today, 100u);
}

TEST(AwardXp, ClimbingLevelsPaysEachAndNotesTheTier) {
  Record r = record_with(progress::xp_for_level(9));
  ProgressTally t;
  // One award crosses two levels. The tally keeps the highest, while both are paid: 115,000 chips
  // for level 10 and 5,400 for level 11.
  const std::uint64_t to_11 = progress::xp_for_level(11) - r.xp;
  award_xp(r, to_11 * 10, t, kDay);
  EXPECT_EQ(t.level_up, 11u);
  // The level at which the new tier began, not the number of the tier.
  EXPECT_EQ(t.tier_up, 10u);
  EXPECT_EQ(t.chips, 115'000u + 5'400u);
  EXPECT_EQ(r.chips, 120'400u);
}

TEST(AwardXp, StarsArePaidOnce) {
  Record r = record_with(369'559);  // just short of the first star
  ProgressTally t;
  // 379,560 is 359,560 + 2 x 10,000, so the award crosses two stars at 25,000 chips each.
  award_xp(r, (379'560 - 369'559) * 10, t, kDay);
  EXPECT_EQ(t.star, 2u);
  EXPECT_EQ(t.chips, 50'000u);
  EXPECT_EQ(r.stars_paid, 2u);

  Record paid = record_with(369'559);
  // The same climb with both stars already marked as paid. The mark decides, not the XP crossed.
  paid.stars_paid = 2;
  ProgressTally none;
  award_xp(paid, (379'560 - 369'559) * 10, none, kDay);
  EXPECT_FALSE(none.star.has_value());
  EXPECT_EQ(none.chips, 0u);
}

// Stars past what 32 bits hold: the count paid stays at its largest and no
// star is paid twice.
TEST(AwardXp, StarCountsPastThirtyTwoBitsNeitherWrapNorPayTwice) {
  const std::uint64_t stars = std::uint64_t{UINT32_MAX} + 10;
  Record r = record_with(359'560 + stars * 10'000);
  // The true count is already higher than this field can hold, so it cannot tell alone which stars
  // were paid. Still, exactly the one new star earns its 25,000 chips.
  r.stars_paid = UINT32_MAX;
  r.chips = 7;
  ProgressTally t;
  award_xp(r, 10'000 * 10, t, kDay);  // one star more
  EXPECT_EQ(t.chips, 25'000u);
  EXPECT_EQ(r.stars_paid, UINT32_MAX);
  EXPECT_EQ(t.star, UINT32_MAX);
  award_xp(r, 10, t, kDay);  // one XP more: no new star
  EXPECT_EQ(t.chips, 25'000u);
}

TEST(AwardXp, NothingWraps) {
  // Both sums start at or next to their limit, so adding must stop there. A wrap would leave a top
  // player with almost nothing.
  Record r = record_with(UINT64_MAX - 1);
  r.xp_tenths = 9;
  r.chips = UINT64_MAX;
  ProgressTally t;
  award_xp(r, UINT64_MAX, t, kDay);
  EXPECT_EQ(r.xp, UINT64_MAX);
  EXPECT_EQ(r.chips, UINT64_MAX);
}

TEST(AwardXp, AnOldRecordMovesFirst) {
  Record r;
  r.xp = 5'000;
  r.curve = 0;
  ProgressTally t;
  // An award of 0 is enough to trigger the move, which has to come before any XP is added on the
  // current curve.
  award_xp(r, 0, t, kDay);
  EXPECT_EQ(r.curve, 2);
  EXPECT_EQ(r.xp, 1'057u);
}

TEST(CountMissions, PaysEachMissionAndTheBonusForAllThree) {
  // The next star would come at 1,009,560 XP, out of reach here, so no star is earned along the
  // way.
  Record r = record_with(1'000'000);
  r.xp_day = kDay;
  r.xp_today = 5'000;  // the missions' XP is halved like any other
  ProgressTally t;
  const levels::MissionEvent showdown{.casino = false, .game = 1, .won = true};
  const levels::MissionEvent coup{.casino = true, .game = 3};
  const levels::MissionEvent spin{.casino = true, .game = 7};
  for (int i = 0; i < 2; ++i) count_missions(r, showdown, t, kDay);
  for (int i = 0; i < 15; ++i) count_missions(r, coup, t, kDay);
  for (int i = 0; i < 49; ++i) count_missions(r, spin, t, kDay);
  EXPECT_FALSE(t.all_missions);
  const std::uint64_t chips_before = r.chips;
  // Takes only the last spin's pay: 5,000 chips for its mission and 25,000 for completing all
  // three.
  ProgressTally last;
  count_missions(r, spin, last, kDay);
  EXPECT_EQ(last.missions, std::vector<std::uint64_t>{7});
  EXPECT_TRUE(last.all_missions);
  EXPECT_EQ(last.chips, 5'000u + 25'000u);
  EXPECT_EQ(r.chips, chips_before + 30'000);
  EXPECT_EQ(last.xp, (200 + 500) / 2);
  EXPECT_EQ(t.missions, (std::vector<std::uint64_t>{2, 5}));
}

TEST(Delta, ViewOfATally) {
  ProgressTally t{.achievements = {"casino_first"}, .missions = {2, 11}, .level_up = 4, .xp = 12, .chips = 9};
  // The net result is passed in separately, as the tally does not hold it. Mission rows become
  // their texts: 2 and 11 are looked up in the mission table.
  const ProgressDelta d = delta_view(t, -40);
  EXPECT_EQ(d.xp, 12u);
  EXPECT_EQ(d.net, -40);
  EXPECT_EQ(d.level_up, 4u);
  EXPECT_EQ(d.missions, (std::vector<std::string>{"Win 2 showdowns", "Win 10 rounds in the casino"}));
  EXPECT_EQ(d.achievements, std::vector<std::string>{"casino_first"});
}

}  // namespace
}  // namespace qev::poker::progress
