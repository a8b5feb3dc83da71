// The end of a hand, scripted: who shows and in what order, the uncalled bet,
// the main and side pots, the rake and the odd chips. Expected chips are
// worked out by hand.
#include <gtest/gtest.h>

#include "poker/game.hpp"
#include "poker/table_script.hpp"

namespace qev::poker {
namespace {

using testing::Lines;
using testing::rules;
using testing::Table;

TEST(Showdown, EveryoneFoldsToARaiseBeforeTheFlop) {
  Table t(rules(10, 20, 3), {{0, 1000}, {1, 1000}, {2, 1000}});
  t.game.set_rake(true);
  t.start({"2c 3d", "4c 5d", "6c 7d"}, "");
  t.act(0, Act::raise, 60);
  t.act(1, Act::fold);
  // No rake before the flop, even at a raked table.
  EXPECT_EQ(t.act(2, Act::fold),
            (Lines{"2 folds", "40 returned to 0", "pot 0: 0 wins 50", "hand 1 ends: 0=1030 1=990 2=980"}));
}

TEST(Showdown, RakeIsFivePercentUpToThreeBigBlinds) {
  const struct {
    std::uint64_t flop_bet;
    std::uint64_t rake;  // of a pot of 40 + 2 x flop_bet
  } cases[] = {{480, 50}, {2480, 60}, {0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flop_bet);
    Table t(rules(10, 20, 2), {{0, 10000}, {1, 10000}});
    t.game.set_rake(true);
    t.start({"Ah Ad", "2c 3d"}, "Ks Qs 7h 8d 9c");
    t.act(0, Act::call);
    t.act(1, Act::check);
    if (c.flop_bet) {
      t.act(1, Act::raise, c.flop_bet);
      t.act(0, Act::call);
    }
    const Lines last = t.check_down();
    const std::uint64_t pot = 40 + 2 * c.flop_bet;
    ASSERT_EQ(last.size(), 5u);
    EXPECT_EQ(last[3], "pot 0: 0 wins " + std::to_string(pot - c.rake) + " with Pair of Aces (Ah Ad Ks Qs 9c)");
    EXPECT_EQ(last[4], "hand 1 ends: 0=" + std::to_string(10000 + pot / 2 - c.rake) + " 1=" +
                           std::to_string(10000 - pot / 2) + ", rake " + std::to_string(c.rake));
  }
}

TEST(Showdown, APotOfNineteenIsNotRaked) {
  Table t(rules(1, 2, 3), {{0, 100}, {1, 100}, {2, 100}});
  t.game.set_rake(true);
  t.start({"4c 5d", "Ah Ad", "2c 3d"}, "Ks Qs 7h 8d 9c");  // dealing order 1 2 0
  t.act(0, Act::call);
  t.act(1, Act::fold);
  t.act(2, Act::check);
  t.act(2, Act::raise, 7);
  t.act(0, Act::call);
  EXPECT_EQ(t.check_down().back(), "hand 1 ends: 0=91 1=99 2=110");
}

TEST(Showdown, RakeEmptiesTheMainPotFirst) {
  // Seat 1 is all in for its small blind of 10: a main pot of 30 and a side
  // pot of 1,000. The rake of 51 takes all of the main pot and 21 of the side
  // pot; the empty main pot is not awarded.
  Table t(rules(10, 20, 3), {{0, 5000}, {1, 10}, {2, 5000}});
  t.game.set_rake(true);
  t.start({"Qh Qd", "Ah Ad", "Kc Kd"}, "2s 5c 8h 9d Jc");  // dealing order 1 2 0
  t.act(0, Act::call);
  t.act(2, Act::check);
  t.act(2, Act::raise, 490);
  t.act(0, Act::call);
  EXPECT_EQ(t.check_down(),
            (Lines{"0 checks", "2 shows Ah Ad: Pair of Aces", "0 shows Kc Kd: Pair of Kings",
                   "1 shows Qh Qd: Pair of Queens", "pot 1: 2 wins 979 with Pair of Aces (Ah Ad 8h 9d Jc)",
                   "hand 1 ends: 0=4490 1=0 2=5469, rake 51"}));
}

TEST(Showdown, ThreeAllInsMakeAMainAndASidePot) {
  // All in for 500, 100 and 300: 200 of the 500 goes back; the pots are 300
  // (all three) and 400 (the last two).
  Table t(rules(5, 10, 3), {{0, 500}, {1, 100}, {2, 300}});
  t.start({"Ah Ad", "Kh Kd", "2c 3d"}, "4s 8c 9h Jd 6c");  // dealing order 1 2 0
  t.act(0, Act::all_in);
  t.act(1, Act::all_in);
  const Lines last = t.act(2, Act::all_in);
  ASSERT_GE(last.size(), 5u);
  EXPECT_EQ(Lines(last.end() - 4, last.end()),
            (Lines{"200 returned to 0", "pot 0: 1 wins 300 with Pair of Aces (Ah Ad 8c 9h Jd)",
                   "pot 1: 2 wins 400 with Pair of Kings (Kh Kd 8c 9h Jd)", "hand 1 ends: 0=200 1=300 2=400"}));
}

TEST(Showdown, OddChipsGoFromTheButtonsLeft) {
  // Six seats, players on 0, 3 and 4; two quick hands move the button to 4.
  Table t(rules(20, 49, 6, Limit::no_limit, 1), {{0, 1000}, {3, 1000}, {4, 1000}});
  t.start({"2c 3d", "4c 5d", "6c 7d"}, "", 1);  // button 0
  t.act(0, Act::fold);
  t.act(3, Act::fold);
  t.start({"2c 3d", "4c 5d", "6c 7d"}, "", 2);  // button 3
  t.act(3, Act::fold);
  t.act(4, Act::fold);
  EXPECT_EQ(t.start({"2c 3d", "2d 3c", "4c 5c"}, "Ah Kh Qh Jh Th", 3)[0], "hand 3, button 4, seats 0 3 4");
  t.act(4, Act::fold);
  t.act(0, Act::call);
  t.act(3, Act::check);
  // Antes 3 and two bets of 49: 101, split between seats 0 and 3.
  const Lines last = t.check_down();
  ASSERT_GE(last.size(), 2u);
  EXPECT_EQ(last[last.size() - 2], "pot 0: 0 wins 51 3 wins 50 with Royal Flush (Ah Kh Qh Jh Th)");
}

TEST(Showdown, TheButtonAmongTheWinnersGetsItsShareLast) {
  // Three seats, button 0; the big blind folds to a raise, so 100 + 100 +
  // 49 = 249 is split between seat 1 and the button on seat 0.
  Table t(rules(20, 49, 3), {{0, 1000}, {1, 1000}, {2, 1000}});
  EXPECT_EQ(t.start({"2c 3d", "4c 5d", "2d 3c"}, "Ah Kh Qh Jh Th")[0], "hand 1, button 0, seats 1 2 0");
  t.act(0, Act::raise, 100);
  t.act(1, Act::call);
  t.act(2, Act::fold);
  const Lines last = t.check_down();
  ASSERT_GE(last.size(), 2u);
  EXPECT_EQ(last[last.size() - 2], "pot 0: 1 wins 125 0 wins 124 with Royal Flush (Ah Kh Qh Jh Th)");
}

TEST(Showdown, WhoShowsAndWhoMucks) {
  // Heads-up, checked down: seat 1 (left of the button) shows first; seat 0
  // shows only when it must (it can win or tie) or when it does not muck.
  const struct {
    const char* hole0;
    bool muck0;
    bool muck1;
    Lines shown;
  } cases[] = {
      {"2c 3d", true, false, {"1 shows Ah Ad: Pair of Aces", "0 mucks"}},
      {"2c 3d", false, false, {"1 shows Ah Ad: Pair of Aces", "0 shows 2c 3d: Queen High"}},
      {"As Ac", true, false, {"1 shows Ah Ad: Pair of Aces", "0 shows As Ac: Pair of Aces"}},  // a tie
      {"Kc Kd", true, true, {"1 shows Ah Ad: Pair of Aces", "0 mucks"}},  // the first always shows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hole0);
    Table t(rules(5, 10, 2), {{0, 100}, {1, 100}});
    t.game.seat(0)->muck = c.muck0;
    t.game.seat(1)->muck = c.muck1;
    t.start({c.hole0, "Ah Ad"}, "4s 7c 9h Jd Qc");
    t.act(0, Act::call);
    t.act(1, Act::check);
    const Lines last = t.check_down();
    ASSERT_GE(last.size(), 3u);
    EXPECT_EQ(Lines(last.begin() + 1, last.begin() + 3), c.shown);
  }
}

TEST(Showdown, TheLastAggressorShowsFirst) {
  // Seat 0 raised before the flop and the rest was checked: it shows first,
  // though seat 1 sits left of the button.
  Table t(rules(5, 10, 3), {{0, 100}, {1, 100}, {2, 100}});
  t.start({"2c 3d", "4c 5d", "Ah Ad"}, "Ks Qs 7h 8d 9c");  // dealing order 1 2 0
  t.act(0, Act::raise, 30);
  t.act(1, Act::call);
  t.act(2, Act::call);
  const Lines last = t.check_down();
  ASSERT_GE(last.size(), 4u);
  EXPECT_EQ(last[1], "0 shows Ah Ad: Pair of Aces");
  EXPECT_EQ(last[2], "1 shows 2c 3d: King High");
  EXPECT_EQ(last[3], "2 shows 4c 5d: King High");
}

// The blinds are all in on their antes, yet the others face the big blind:
// both fold, and what they put in above the blinds' all-ins is a pot that
// nobody still in may win. It goes back to them, as an uncalled bet does
// (it used to stop the program with a division by zero).
TEST(Showdown, APotThatNobodyStillInMayWinGoesBack) {
  Table t(rules(10, 20, 4, Limit::no_limit, 10), {{0, 1000}, {1, 8}, {2, 5}, {3, 1000}});
  t.start({"Ah Ad", "Kh Kd", "2c 3d", "4c 5d"}, "4s 8c 9h Jd 6c");  // dealing order 1 2 3 0
  t.act(3, Act::fold);
  const Lines last = t.act(0, Act::fold);
  ASSERT_GE(last.size(), 5u);
  EXPECT_EQ(Lines(last.end() - 5, last.end()),
            (Lines{"2 returned to 3", "2 returned to 0", "pot 0: 1 wins 20 with Pair of Aces (Ah Ad 8c 9h Jd)",
                   "pot 1: 1 wins 9", "hand 1 ends: 0=992 1=29 2=0 3=992"}));
}

TEST(Pots, AFoldedPlayersChipsStayButItWinsNothing) {
  Table t(rules(5, 10, 4), {{0, 100}, {1, 40}, {2, 100}, {3, 100}});
  t.start({"2c 3d", "4c 5d", "6c 7d", "8c 9d"}, "");  // dealing order 1 2 3 0
  t.act(3, Act::call);
  t.act(0, Act::raise, 60);
  t.act(1, Act::all_in);  // a call of its 35 more
  t.act(2, Act::fold);
  t.act(3, Act::call);
  ASSERT_TRUE(t.game.hand());
  // The folded big blind's 10 sits in the main pot, which caps at seat 1's 40.
  EXPECT_EQ(t.game.pots(), (std::vector<Pot>{{{1, 3, 0}, 130}, {{3, 0}, 40}}));
  EXPECT_EQ(t.game.pot_total(), 170u);
}

TEST(BestHandsOf, EachListedSeatsHandWithTheBoard) {
  Table t(rules(5, 10, 3), {{0, 1000}, {1, 1000}, {2, 1000}});
  // Dealing order: seats 1, 2, 0. Before the flop the hole cards alone.
  t.start({"Ah Ad", "Kc Qc", "2s 7d"}, "Ac Kd 3c");
  const auto best = game::best_hands_of(t.game, *t.game.hand(), std::vector<SeatIndex>{2, 1});
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[0].first, 2u);
  EXPECT_EQ(best[0].second, eval::best_holdem(testing::cards("Kc Qc")));
  EXPECT_EQ(best[1].first, 1u);
  EXPECT_EQ(best[1].second, eval::best_holdem(testing::cards("Ah Ad")));
}

}  // namespace
}  // namespace qev::poker
