/*
 * Feeds finished casino rounds into a record and checks the statistics per game, the XP for the
 * wager, the embers, the achievements and the mission count. The XP rule is chosen by the position
 * of the game in the outcome type, and wager XP and achievement XP are added in tenths before
 * whole points are taken. A record's first round also grants an achievement worth 50 XP, so tests
 * that look at plain round XP play one round beforehand or mark it as granted.
 */
#include "poker/progress/rounds.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "poker/casino/round.hpp"
#include "poker/progress/claims.hpp"

namespace qev::poker::progress {
namespace {

using testing::kDay;
namespace outcome = casino::outcome;
using testing::record_with;

TEST(RecordRound, WagerXpMatchesTheReference) {
  // The results are joined in this order into one text per rule, so the list must keep its values
  // and its order to match the references. It runs from no wager to the largest number, where a
  // plain product would overflow.
  const std::uint64_t wagers[] = {0,     1,      5,      10,        20,         99,          1000,      5000,
                                  25000, 100000, 175000, 1'000'000, 10'000'000, 500'000'000, UINT64_MAX};
  for (const auto& ref : testing::references("wager_tenths")) {
    const XpRule& rule = XP_RULES[testing::param(ref.params, "rule")];
    std::vector<std::uint64_t> tenths;
    for (std::uint64_t w : wagers) tenths.push_back(wager_tenths(rule, w));
    EXPECT_EQ(testing::joined(tenths), ref.value) << ref.params;
  }
}

TEST(RecordRound, StatisticsXpAndEmbers) {
  Record r = record_with(progress::xp_for_level(20));  // Flame: 1,000 basis points back
  const outcome::Dice dice{.chips = 10'000, .chance = 4'950, .won = true, .paid = 20'000};
  const ProgressTally t = record_round(r, dice, kDay);
  const stored::CasinoStats& s = r.casino.at("dice");
  EXPECT_EQ(s.rounds, 1u);
  EXPECT_EQ(s.wagered, 10'000u);
  EXPECT_EQ(s.paid, 20'000u);
  // The best win is net of the stake, 20,000 - 10,000, while the multiple uses the full payout:
  // 20,000 / 10,000 = 2.00, kept as 200.
  EXPECT_EQ(s.best_win, 10'000u);
  EXPECT_EQ(s.best_multiple_x100, 200u);
  // 10,000 x 100 x 1,000 / 1,000,000 = 1,000 hundredths.
  EXPECT_EQ(r.ember_x100, 1'000u);
  EXPECT_EQ(t.achievements, std::vector<std::string>{"casino_first"});
  // The 500 tenths are the 50 XP of the first round's achievement. They are added before the
  // division, so the leftover tenths of the wager XP are dropped only once.
  EXPECT_EQ(t.xp, (wager_tenths(XP_RULES[5], 10'000) + 500) / 10);
}

TEST(RecordRound, ARoundOfNothingEarnsTheBaseXpAndNoEmbers) {
  Record r = record_with(0);
  // Uses up the first round's achievement, so the tally below shows the XP of the round alone.
  record_round(r, outcome::Slots{.line_bet = 10, .paid = 0, .cost = 0}, kDay);
  ProgressTally t = record_round(r, outcome::Slots{.line_bet = 10, .paid = 5'000, .cost = 0}, kDay);
  EXPECT_EQ(r.ember_x100, 0u);
  EXPECT_EQ(t.xp, 1u);
  EXPECT_TRUE(t.achievements.empty());  // "big_win" needs a wager
  // With nothing wagered there is no multiple to work out, and the payout of 5,000 must not lead
  // to a division by zero.
  EXPECT_EQ(r.casino.at("slots").best_multiple_x100, 0u);
}

TEST(RecordRound, SlotXpScales) {
  Record r = record_with(0);
  record_round(r, outcome::Slots{.line_bet = 1, .cost = 1}, kDay);  // casino_first: 50 XP on top
  ProgressTally one = record_round(r, outcome::Slots{.line_bet = 1, .cost = 1}, kDay);
  EXPECT_EQ(one.xp, 1u);
  // Without a `cost`, the wager follows from the line bet: 500 x 20 = 10,000. A `cost` of 0, as in
  // the test above, counts as no wager at all.
  ProgressTally most = record_round(r, outcome::Slots{.line_bet = 500}, kDay);  // 10,000 wagered
  EXPECT_EQ(most.xp, 1u);
  // The tenths that made no whole XP stay in the record for later rounds.
  EXPECT_EQ(r.xp_tenths, 5u);
}

TEST(RecordRound, CrapsCountsWhatStaysUpAsPaid) {
  Record r = record_with(0);
  record_round(r, outcome::Craps{.wagered = 100, .paid = 90, .kept = 10}, kDay);
  // The 10 still on the table belong to the player, so 90 + 10 = 100 is counted, and the round
  // shows no loss.
  EXPECT_EQ(r.casino.at("craps").paid, 100u);
}

TEST(RecordRound, AchievementsOfEveryRoundAndOfEachGame) {
  struct Case {
    const char* name;
    casino::Outcome outcome;
    std::vector<std::string> granted;  // after casino_first
  };
  // With 16 rows the buckets run from 0 to 16, so 16 is the outermost and 15 lies just inside it.
  outcome::Plinko edge{.chips = 10, .rows = 16, .bucket = 16, .paid = 0};
  outcome::Plinko near{.chips = 10, .rows = 16, .bucket = 15, .paid = 0};
  // Has more steps than the two rounds below, yet earns neither of their achievements: a long
  // chain counts only on certain machines.
  outcome::Remaster machine0{.machine = 0,
                             .cost = 100,
                             .steps = std::vector<casino::RemasterStep>(12),
                             .bonus = casino::RowBonus{.game = casino::rowgame::Ladder{.top = true}},
                             .bombs = 100};
  // This round and the next both have 11 steps. The machine number alone decides which achievement
  // they earn.
  outcome::Remaster tumbles{.machine = 2, .cost = 100, .steps = std::vector<casino::RemasterStep>(11)};
  outcome::Remaster frozen{.machine = 7, .cost = 100, .steps = std::vector<casino::RemasterStep>(11)};
  outcome::Remaster grand{.machine = 4, .cost = 100, .hold = casino::HoldRound{.grand = true}};
  // Both hands of the split have to win for the sweep.
  outcome::Blackjack split{
      .hands = {casino::BjHand{.result = casino::HandResult::win}, casino::BjHand{.result = casino::HandResult::win}},
      .wagered = 20};
  outcome::Blackjack natural{
      .hands = {casino::BjHand{.result = casino::HandResult::blackjack}}, .wagered = 10, .paid = 25};
  // Pays 36 for 1, which does not count as a big win. The dice case in the table, at 1,250,000 /
  // 25,000 = 50 times, does.
  outcome::Roulette straight{
      .number = 5, .chips = {casino::Chip{requests::spot::Straight{5}, 1}}, .returns = {36}, .paid = 36};
  outcome::Dragon elder{.bet = 20, .growth = 120, .growth_after = 125};
  outcome::Dragon full{.bet = 20, .respins = casino::EmberRespins{.full = true}};
  outcome::Reels upgrade{.bet = 20, .bonus = casino::WheelBonus{.inner = 2}};
  // The lists are exact and ordered. The first dice case has a lower chance than the long shot but
  // leaves `won` unset, so no long shot is expected. The two domino cases carry the same text and
  // multiplier, which shows that a lost hand earns nothing for them.
  const Case kCases[] = {
      {"whale and big win",
       outcome::Dice{.chips = 25'000, .chance = 200, .over = true, .paid = 1'250'000},
       {"whale", "big_win"}},
      {"a plinko edge", edge, {"edge_of_the_board"}},
      {"next to the edge", near, {}},
      {"long shot", outcome::Dice{.chips = 10, .chance = 500, .won = true, .paid = 198}, {"long_shot"}},
      {"seer", outcome::Keno{.chips = 1, .hits = {1, 2, 3, 4, 5, 6, 7}}, {"seer"}},
      {"machine 0: sweep and kaboom only", machine0, {"clean_sweep", "kaboom"}},
      {"tumbles", tumbles, {"chain_reaction"}},
      {"wild respins", frozen, {"wild_ride"}},
      {"the grand", grand, {"grand"}},
      {"split sweep", split, {"split_sweep"}},
      {"natural", natural, {"natural"}},
      {"straight up", straight, {"straight_up"}},
      {"dead heat",
       outcome::Baccarat{.bets = {.tie = 5}, .winner = casino::BacWinner::tie, .paid = 45},
       {"dead_heat"}},
      {"hot shooter", outcome::Craps{.wagered = 5, .streak = 4}, {"hot_shooter"}},
      {"elder", elder, {"elder"}},
      {"a full board", full, {"full_board", "dragon_jackpot"}},
      {"upgrade", upgrade, {"upgrade"}},
      {"a lost domino hand", outcome::Domino{.wagered = 10, .how = "¡Capicúa!", .mult = 8}, {}},
      {"a won domino hand",
       outcome::Domino{.wagered = 10, .paid = 100, .won = true, .how = "¡Capicúa!", .mult = 8},
       {"capicua", "all_the_way"}},
      {"the slot jackpot",
       outcome::Slots{.line_bet = 1, .spins = std::vector<casino::SlotSpin>(2), .jackpot_won = 9},
       {"free_spins", "jackpot"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Record r = record_with(0);
    // Marked as granted beforehand, so it appears in neither the lists nor the XP.
    r.achievements.insert("casino_first");
    const ProgressTally t = record_round(r, c.outcome, kDay);
    EXPECT_EQ(t.achievements, c.granted);
    std::uint64_t xp = 0;
    for (const auto& id : c.granted) xp += achievement(id)->xp;
    // Takes the rule by the index of the game in the variant, so the rule table must keep the same
    // order as the variant's alternatives.
    const auto rule = XP_RULES[c.outcome.index()];
    EXPECT_EQ(t.xp, (wager_tenths(rule, casino::wagered(c.outcome)) + 10 * xp) / 10);
    // The same outcome on the same record grants nothing more. Without the stored set of
    // achievements, each repeat would pay again.
    EXPECT_TRUE(record_round(r, c.outcome, kDay).achievements.empty());  // once in a lifetime
  }
}

TEST(RecordRound, RoundsCountTowardsTheDaysMissions) {
  Record r = record_with(progress::xp_for_level(50));  // far from the next level
  // The results of these 14 rounds are dropped, including the first round's achievement. The
  // fifteenth must finish the mission.
  for (int i = 0; i < 14; ++i) record_round(r, outcome::Baccarat{.bets = {.banker = 10}}, kDay);
  const ProgressTally t = record_round(r, outcome::Baccarat{.bets = {.banker = 10}}, kDay);
  EXPECT_EQ(t.missions, std::vector<std::uint64_t>{5});  // "Play 15 coups of baccarat" on day 20,800
  // Only the mission's own pay: a single finished mission brings no bonus for all three.
  EXPECT_EQ(t.chips, 5'000u);
}

}  // namespace
}  // namespace qev::poker::progress
