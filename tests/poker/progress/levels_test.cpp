/*
 * Checks the arithmetic that turns XP into levels, stars, tiers and chips, the move from the old
 * curve to the current one, and the daily missions. Whole curves and mission rolls are compared
 * with stored reference values, while boundaries are written out by hand, often as the last value
 * before a change and the first one after it. The mission tests feed events one at a time to a
 * single stored state, so each expectation depends on the calls before it.
 */
#include "poker/progress/levels.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/search.hpp"

namespace qev::poker {
namespace {

using progress::testing::joined;
using progress::testing::param;
using progress::testing::record_with;
using progress::testing::references;

TEST(Levels, TheCurvesMatchTheReference) {
  std::vector<std::uint64_t> steps, totals, thresholds, chips;
  // Step i leads from level i to level i + 1, so 100 levels have 99 steps.
  for (unsigned i = 1; i < 100; ++i) steps.push_back(levels::step(i));
  for (unsigned n = 1; n <= 100; ++n) totals.push_back(progress::xp_for_level(n));
  // `old_threshold(n)` is where old level n + 1 begins. The old curve ends at level 200, hence 199
  // thresholds.
  for (unsigned n = 1; n < 200; ++n) thresholds.push_back(levels::old_threshold(n));
  for (unsigned n = 0; n <= 100; ++n) chips.push_back(levels::level_up_chips(n));
  // Each list is joined into one text, so a missing, extra or reordered value fails as well as a
  // wrong one.
  EXPECT_EQ(joined(steps), references("steps").at(0).value);
  EXPECT_EQ(joined(totals), references("totals").at(0).value);
  EXPECT_EQ(joined(thresholds), references("old_thresholds").at(0).value);
  EXPECT_EQ(joined(chips), references("level_up_chips").at(0).value);
}

TEST(Levels, LevelsAndStarsAtTheirBoundaries) {
  struct Case {
    std::uint64_t xp;
    std::uint32_t level;
    std::uint64_t stars;
  };
  // Level 2 starts at 80 XP and level 3 at 170, a step of 90. Stars begin only after level 100 is
  // reached at 359,560: the first needs 10,000 XP more, which is 369,560. The last case shows that
  // levels stop at 100 while stars keep counting up to the largest XP a record can hold.
  constexpr Case kCases[] = {{0, 1, 0},
                             {79, 1, 0},
                             {80, 2, 0},
                             {169, 2, 0},
                             {170, 3, 0},
                             {1'330, 10, 0},
                             {359'559, 99, 0},
                             {359'560, 100, 0},
                             {369'559, 100, 0},
                             {369'560, 100, 1},
                             {UINT64_MAX, 100, (UINT64_MAX - 359'560) / 10'000}};
  for (const Case& c : kCases) {
    EXPECT_EQ(progress::level_of(record_with(c.xp)), c.level) << c.xp;
    EXPECT_EQ(levels::stars(c.xp), c.stars) << c.xp;
  }
  // Levels outside 1 to 100 are clamped: 0 needs no XP, like level 1, and 250 needs what level 100
  // does.
  EXPECT_EQ(progress::xp_for_level(0), 0u);
  EXPECT_EQ(progress::xp_for_level(1), 0u);
  EXPECT_EQ(progress::xp_for_level(250), 359'560u);
}

TEST(Levels, TheOldCurve) {
  stored::Record r;
  // `level_of` picks the curve from the record, so the same XP can mean another level: 250 XP is
  // level 2 here but past level 3 on the current curve.
  r.curve = 1;
  const std::pair<std::uint64_t, std::uint32_t> kCases[] = {
      {249, 1}, {250, 2}, {682, 2}, {683, 3}, {538'612, 199}, {538'613, 200}, {UINT64_MAX, 200}};
  for (const auto& [xp, level] : kCases) {
    r.xp = xp;
    EXPECT_EQ(progress::level_of(r), level) << xp;
  }
}

TEST(Levels, Tiers) {
  // A tier spans ten levels up to level 79. Tier 8 then covers 80 to 99, so level 90 opens no new
  // tier, and tier 9 starts at 100 and also takes levels beyond it.
  const std::pair<unsigned, unsigned> kCases[] = {{0, 0},  {1, 0},  {9, 0},  {10, 1}, {19, 1},  {20, 2},
                                                  {79, 7}, {80, 8}, {90, 8}, {99, 8}, {100, 9}, {200, 9}};
  for (const auto& [level, tier] : kCases) EXPECT_EQ(levels::tier(level), tier) << level;
}

TEST(Levels, LevelUpChips) {
  // The chips do not rise steadily: level 5 pays more than three times level 4, and level 89 pays
  // far less than level 80. An interpolated value would therefore be wrong.
  const std::pair<unsigned, std::uint64_t> kCases[] = {{2, 1'800},    {4, 2'600},   {5, 9'000},    {10, 115'000},
                                                       {80, 199'000}, {89, 36'600}, {90, 111'000}, {100, 223'000}};
  for (const auto& [level, chips] : kCases) EXPECT_EQ(levels::level_up_chips(level), chips) << level;
  std::uint64_t all = 0;
  // Starts at 2, since nobody climbs to level 1. The exact total also catches a change at a level
  // the table above leaves out.
  for (unsigned n = 2; n <= 100; ++n) all += levels::level_up_chips(n);
  EXPECT_EQ(all, 3'898'600u);
}

TEST(Levels, DaysAndWeeks) {
  // Times are in milliseconds, and a day has 86,400,000 of them.
  EXPECT_EQ(levels::day_of(86'399'999), 0u);
  EXPECT_EQ(levels::day_of(86'400'000), 1u);
  // Day 0 was a Thursday, so the first Monday is day 4. Weeks turn over there and every seven days
  // after it: days 4 to 10 are week 1 and day 11 opens week 2.
  EXPECT_EQ(levels::week_of_day(3), 0u);  // Sunday 1970-01-04
  EXPECT_EQ(levels::week_of_day(4), 1u);  // Monday 1970-01-05
  EXPECT_EQ(levels::week_of_day(10), 1u);
  EXPECT_EQ(levels::week_of_day(11), 2u);
}

TEST(Levels, MissionsRollByTheDay) {
  for (const auto& ref : references("missions")) {
    // A new state for each reference, so the rows follow from the day alone and not from an
    // earlier roll.
    stored::Missions m;
    levels::roll_missions(m, param(ref.params, "day"));
    EXPECT_EQ(joined(m.ids), ref.value) << ref.params;
    EXPECT_EQ(m.progress, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(m.done, (std::vector<bool>{false, false, false}));
  }
  stored::Missions m;
  // Pins the rows of day 20,800, which are 2, 5 and 7. Other tests count events on this day and
  // rely on these three missions.
  levels::roll_missions(m, 20'800);
  EXPECT_EQ(levels::MISSIONS[m.ids[0]].text, "Win 2 showdowns");
  EXPECT_EQ(levels::MISSIONS[m.ids[1]].text, "Play 15 coups of baccarat");
  EXPECT_EQ(levels::MISSIONS[m.ids[2]].text, "Spin any slot 50 times");
}

TEST(Levels, StoredMissionsThatCannotBeCountedAreMended) {
  // The day matches and the rows are valid, so the roll keeps them. The short lists are only
  // filled up to three entries, and the progress of 4 survives.
  stored::Missions short_lists{.day = 9, .ids = {0, 3, 7}, .progress = {4}, .done = {}};
  levels::roll_missions(short_lists, 9);
  EXPECT_EQ(short_lists.ids, (std::vector<std::uint64_t>{0, 3, 7}));
  EXPECT_EQ(short_lists.progress, (std::vector<std::uint32_t>{4, 0, 0}));
  EXPECT_EQ(short_lists.done.size(), 3u);
  // Row 12 lies past the twelve missions, numbered 0 to 11, and would index outside the table. The
  // set is rolled again and its progress cleared, even for the two rows that were valid.
  stored::Missions bad_row{.day = 9, .ids = {0, 3, 12}, .progress = {1, 1, 1}, .done = {false, false, false}};
  levels::roll_missions(bad_row, 9);
  // Only asks for a valid row, so this check does not depend on what day 9 rolls.
  EXPECT_LT(bad_row.ids[2], 12u);
  EXPECT_EQ(bad_row.progress, (std::vector<std::uint32_t>{0, 0, 0}));
}

// `multiple` is in hundredths of the stake: 1,000 means ten times.
levels::MissionEvent casino_round(std::uint8_t game, bool won = false, std::uint64_t multiple = 0) {
  return {.casino = true, .game = game, .won = won, .multiple_x100 = multiple};
}

TEST(Levels, CountingEvents) {
  // Day 20,800: "Win 2 showdowns" (2), "Play 15 coups of baccarat" (5),
  // "Spin any slot 50 times" (7).
  stored::Missions m;
  const levels::MissionEvent showdown{.casino = false, .game = 1, .won = true};
  // The state is still empty here: `count_event` rolls the day's missions itself before it counts.
  EXPECT_TRUE(levels::count_event(m, 20'800, showdown).finished.empty());
  EXPECT_EQ(levels::count_event(m, 20'800, showdown).finished, std::vector<std::uint64_t>{2});
  EXPECT_TRUE(levels::count_event(m, 20'800, showdown).finished.empty());  // done: not counted again
  EXPECT_EQ(m.progress[0], 2u);
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(levels::count_event(m, 20'800, casino_round(3)).finished.empty());
  EXPECT_EQ(levels::count_event(m, 20'800, casino_round(3)).finished, std::vector<std::uint64_t>{5});
  // Alternates between games 8 and 7, and the fiftieth spin below is game 0. All three count as
  // slots for this mission.
  for (int i = 0; i < 49; ++i) levels::count_event(m, 20'800, casino_round(i % 2 ? 7 : 8));
  const auto last = levels::count_event(m, 20'800, casino_round(0));
  EXPECT_EQ(last.finished, std::vector<std::uint64_t>{7});
  // True only for the event that completes the last open mission. The next spin reports false, so
  // the bonus for all three cannot be earned twice in a day.
  EXPECT_TRUE(last.all_finished_now);
  EXPECT_FALSE(levels::count_event(m, 20'800, casino_round(0)).all_finished_now);

  // The next day starts over, even on the same rows.
  levels::count_event(m, 20'801, casino_round(0));
  // An event of another day replaces the finished set, and the mark that all three were paid is
  // cleared with it.
  EXPECT_EQ(m.day, 20'801u);
  EXPECT_FALSE(m.all_paid);
}

TEST(Levels, ASlotWinOfTenTimesFinishesItsMissionAtOnce) {
  // Find a day that rolls "Land a 10× win on a slot" (row 8) in slot 3.
  std::uint64_t day = 0;
  // Searches for a suitable day instead of fixing one, and reports a failure once the allowed
  // number of tries is used up.
  for (;; ++day) {
    if (day == test::kMostTries) test::nothing_found("days");
    stored::Missions rolled;
    levels::roll_missions(rolled, day);
    if (rolled.ids[2] == 8) break;
  }
  stored::Missions m;
  // 9.99 times the stake is just short and leaves the mission open. At 10.00 times, a single win
  // is enough.
  EXPECT_TRUE(levels::count_event(m, day, casino_round(7, true, 999)).finished.empty());
  EXPECT_EQ(levels::count_event(m, day, casino_round(8, true, 1'000)).finished, std::vector<std::uint64_t>{8});
}

TEST(Levels, PredicatesOfTheTwelveMissions) {
  const levels::MissionEvent hand{.casino = false};
  // Differs from `hand` only in `game`. For an event outside the casino, that value separates the
  // hands row 1 counts from those it ignores.
  const levels::MissionEvent pot{.casino = false, .game = 1};
  EXPECT_TRUE(levels::MISSIONS[0].counts(hand));
  EXPECT_FALSE(levels::MISSIONS[1].counts(hand));
  EXPECT_TRUE(levels::MISSIONS[1].counts(pot));
  // The casino flag comes first: a casino round never counts as a hand played.
  EXPECT_FALSE(levels::MISSIONS[0].counts(casino_round(1)));
  // Comparing the two truth values checks both directions: the right games count and the others
  // among 0 to 10 do not.
  for (std::uint8_t g = 0; g < 11; ++g) {
    EXPECT_EQ(levels::MISSIONS[3].counts(casino_round(g)), g == 1);
    EXPECT_EQ(levels::MISSIONS[6].counts(casino_round(g)), g == 4);
    EXPECT_EQ(levels::MISSIONS[7].counts(casino_round(g)), g == 0 || g == 7 || g == 8);
    EXPECT_EQ(levels::MISSIONS[9].counts(casino_round(g)), g == 6);
    EXPECT_EQ(levels::MISSIONS[10].counts(casino_round(g)), g == 5);
  }
  // The same game twice, so only the win decides.
  EXPECT_TRUE(levels::MISSIONS[11].counts(casino_round(9, true)));
  EXPECT_FALSE(levels::MISSIONS[11].counts(casino_round(9, false)));
}

TEST(Levels, MovingToTheCurrentCurve) {
  for (const auto& ref : references("migrate")) {
    stored::Record r;
    r.xp = param(ref.params, "xp");
    r.curve = 0;
    progress::migrate_curve(r);
    EXPECT_EQ(std::to_string(r.xp), ref.value) << ref.params;
    EXPECT_EQ(r.curve, 2);
  }
  stored::Record r;
  // The share of the level already covered is kept: 799/897 of old level 8 becomes the same part
  // of the current level 8, rounded down.
  r.xp = 5'000;  // old level 8, 799 of 897 through it
  r.curve = 1;
  progress::migrate_curve(r);
  EXPECT_EQ(progress::level_of(r), 8u);
  EXPECT_EQ(r.xp, progress::xp_for_level(8) + 799 * levels::step(8) / 897);
  const std::uint64_t moved = r.xp;
  // The record is now marked as curve 2. Without that mark, a second call would read the new,
  // smaller XP as old XP and shrink it again.
  progress::migrate_curve(r);  // once only
  EXPECT_EQ(r.xp, moved);

  stored::Record old150;
  old150.xp = levels::old_threshold(149);
  progress::migrate_curve(old150);
  // Old levels above 100 end at level 100. No stars means the XP lands between 359,560 and
  // 369,559, so the move hands out none.
  EXPECT_EQ(progress::level_of(old150), 100u);
  EXPECT_EQ(levels::stars(old150.xp), 0u);
}

}  // namespace
}  // namespace qev::poker
