// Scripted hands: the expected lines and chip counts are worked out by hand
// from the table rules (blinds, antes, straddle, betting options, streets).
#include "poker/game.hpp"

#include <gtest/gtest.h>

#include "poker/chips.hpp"
#include "poker/table_script.hpp"

namespace qev::poker {
namespace {

using testing::Lines;
using testing::rules;
using testing::Table;

TEST(Rules, Validate) {
  const struct {
    Rules rules;
    const char* error;  // "" when valid
  } cases[] = {
      {rules(1, 2, 2), ""},
      {rules(50, 100, 9, Limit::no_limit, 100), ""},
      {rules(1, 2, 1), "a table has 2 to 9 seats"},
      {rules(1, 2, 10), "a table has 2 to 9 seats"},
      {rules(0, 2, 10), "a table has 2 to 9 seats"},  // the seats are tested first
      {rules(0, 2, 6), "the blinds have to be more than nothing, and the small one no bigger than the big one"},
      {rules(3, 2, 6), "the blinds have to be more than nothing, and the small one no bigger than the big one"},
      {rules(2, 2, 6, Limit::pot_limit, 3), "the ante can't be more than the big blind"},
      {rules(1, kMaxTableChips, 6), ""},
      {rules(1, kMaxTableChips + 1, 6), "the big blind can't be more than 1000000000000000000 chips"},
      {rules(kMaxU64, kMaxU64, 6), "the big blind can't be more than 1000000000000000000 chips"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto valid = validate(c.rules);
    EXPECT_EQ(valid.ok() ? "" : valid.error(), c.error);
  }
}

TEST(Seating, RefusalsAndQueries) {
  Game game(rules(1, 2, 3));
  EXPECT_EQ(game.sit(3, "a", "A", 10).error(), "there's no such seat");
  ASSERT_TRUE(game.sit(1, "a", "A", 10).ok());
  EXPECT_EQ(game.sit(1, "b", "B", 10).error(), "that seat is taken");
  EXPECT_EQ(game.sit(2, "a", "A again", 10).error(), "you're already at this table");
  ASSERT_TRUE(game.sit(0, "b", "B", 0).ok());  // no chips: seated, not dealt in
  EXPECT_EQ(game.seat_of_name("b"), 0u);
  EXPECT_EQ(game.seat_of_name("c"), std::nullopt);
  EXPECT_EQ(game.playable_seats(), std::vector<SeatIndex>{1});
  EXPECT_EQ(game.chips_behind(1), 10u);
  EXPECT_EQ(game.chips_behind(2), 0u);
  game.seat(1)->sitting_out = true;
  EXPECT_EQ(game.playable_seats(), std::vector<SeatIndex>{});
  EXPECT_EQ(game.take_seat_record(0)->name, "b");
  EXPECT_EQ(game.take_seat_record(0), std::nullopt);
  EXPECT_EQ(game.take_seat_record(7), std::nullopt);
}

TEST(Seating, ATableHoldsAtMostItsCeilingOfChips) {
  Game game(rules(1, 2, 3));
  ASSERT_TRUE(game.sit(0, "a", "A", kMaxTableChips - 10).ok());
  EXPECT_EQ(game.sit(1, "b", "B", 11).error(), "that's more chips than a table can hold");
  EXPECT_EQ(game.sit(1, "b", "B", kMaxU64).error(), "that's more chips than a table can hold");
  ASSERT_TRUE(game.sit(1, "b", "B", 10).ok());
  EXPECT_EQ(game.add_chips(1, 1).error(), "that's more chips than a table can hold");
  EXPECT_EQ(game.add_chips(2, 1).error(), "there's no such seat");
  ASSERT_TRUE(game.add_chips(0, 0).ok());
}

TEST(Seating, ASeatLeftDuringAHandStaysClosedUntilItIsSettled) {
  Table t(rules(5, 10, 3), {{0, 100}, {1, 100}, {2, 100}});
  t.start({"2c 3d", "4c 5d", "Ah Ad"}, "Ks Qs 7h 8d 9c");  // dealing order 1 2 0
  // Seat 0 (button) acts first; the blinds have a stake in the hand.
  EXPECT_EQ(t.game.take_seat_record(1), std::nullopt);  // still in the hand
  t.act(0, Act::raise, 30);
  t.act(1, Act::fold);
  EXPECT_EQ(t.game.chips_behind(1), 95u);
  const std::optional<Seat> left = t.game.take_seat_record(1);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->stack, 100u);  // the stored stack, with the 5 still in the pot
  EXPECT_EQ(t.game.sit(1, "newcomer", "N", 50).error(), "that seat is taken");
  EXPECT_EQ(t.game.add_chips(0, 10).error(), "you can add chips between hands");
  t.act(2, Act::fold);
  EXPECT_EQ(t.stack(0), 115u);  // 20 of its 30 back, and the blinds' 15 won
  EXPECT_EQ(t.game.seat(1), nullptr);
  EXPECT_TRUE(t.game.sit(1, "newcomer", "N", 50).ok());
  EXPECT_TRUE(t.game.add_chips(0, 10).ok());
}

TEST(StartHand, Refusals) {
  Game one(rules(1, 2, 3));
  ASSERT_TRUE(one.sit(0, "a", "A", 10).ok());
  EXPECT_EQ(one.start_hand(1, std::vector<Card>(51)).error(), "it takes two players");
  ASSERT_TRUE(one.sit(2, "b", "B", 10).ok());
  EXPECT_EQ(one.start_hand(1, std::vector<Card>(51)).error(), "that isn't a deck");
  EXPECT_EQ(one.start_hand(1, std::vector<Card>(53)).error(), "that isn't a deck");
  EXPECT_EQ(one.hands(), 0u);
  EXPECT_EQ(one.button(), std::nullopt);
  ASSERT_TRUE(one.start_hand(1, testing::stacked_deck({"2c 3c", "4c 5c"}, "")).ok());
  EXPECT_EQ(one.start_hand(2, std::vector<Card>(7)).error(), "a hand is already being played");
  EXPECT_EQ(one.hands(), 1u);
}

TEST(Act, RefusalsChangeNothing) {
  Game empty(rules(1, 2, 2));
  EXPECT_EQ(empty.act(0, Act::fold).error().message(), "no hand is being played");

  Table t(rules(50, 100, 3), {{0, 1000}, {1, 1000}, {2, 1000}});
  t.start({"2c 3d", "4c 5d", "6c 7d"}, "");
  // Seat 0 (the button) is first to act: call 100, raise 200..1000.
  EXPECT_EQ(t.refusal(1, Act::fold), "it isn't your turn");
  EXPECT_EQ(t.refusal(0, Act::check), "there's a bet to call");
  EXPECT_EQ(t.refusal(0, Act::raise, 1001), "you can raise to 1000 at most");
  EXPECT_EQ(t.refusal(0, Act::raise, 199), "a raise has to be to 200 at least");
  // Raising to the bet already made is below the least raise.
  EXPECT_EQ(t.refusal(0, Act::raise, 100), "a raise has to be to 200 at least");
  EXPECT_EQ(t.game.hand()->actions.size(), 0u);
  EXPECT_EQ(t.act(0, Act::raise, 1000), (Lines{"0 raises to 1000: 1000 in, 0 behind", "to act 1: call 950"}));
  // Seat 1 has just enough to call, so it can't raise.
  EXPECT_EQ(t.refusal(1, Act::raise, 1000), "you can't raise now");
}

TEST(ScriptedHand, HeadsUp) {
  // The button posts the small blind and acts first before the flop; the big
  // blind acts first after it.
  Table t(rules(50, 100, 2), {{0, 1000}, {1, 1000}});
  EXPECT_EQ(t.start({"Ah Kh", "2c 7d"}, "Qs 9s 3d 4c 5h"),
            (Lines{"hand 1, button 0, seats 0 1", "0 posts small_blind 50", "1 posts big_blind 100",
                   "face down to 0 1, 2 each", "to act 0: call 50, raise 200..1000"}));
  EXPECT_EQ(t.act(0, Act::call), (Lines{"0 calls 50 in, 900 behind", "to act 1: check, raise 200..1000"}));
  // "call" with nothing owed is a check.
  EXPECT_EQ(t.act(1, Act::call), (Lines{"1 checks", "flop Qs 9s 3d (Qs 9s 3d)", "to act 1: check, bet 100..900"}));
  EXPECT_EQ(t.act(1, Act::check), (Lines{"1 checks", "to act 0: check, bet 100..900"}));
  EXPECT_EQ(t.act(0, Act::raise, 100), (Lines{"0 raises to 100: 100 in, 800 behind", "to act 1: call 100, raise 200..900"}));
  EXPECT_EQ(t.act(1, Act::fold), (Lines{"1 folds", "100 returned to 0", "pot 0: 0 wins 200", "hand 1 ends: 0=1100 1=900"}));
  EXPECT_FALSE(t.game.hand());

  // The next hand moves the button to seat 1.
  EXPECT_EQ(t.start({"Ah Kh", "2c 7d"}, "", 2)[0], "hand 2, button 1, seats 1 0");
}

TEST(ScriptedHand, Straddle) {
  // Three players, the straddle on the button: it posts two big blinds, the
  // least raise is to four, and the small blind acts first.
  Table t(rules(50, 100, 3), {{0, 1000}, {1, 1000}, {2, 1000}});
  t.game.seat(0)->straddle = true;
  EXPECT_EQ(t.start({"2c 3d", "4c 5d", "6c 7d"}, ""),
            (Lines{"hand 1, button 0, seats 1 2 0", "1 posts small_blind 50", "2 posts big_blind 100",
                   "0 posts straddle 200", "face down to 1 2 0, 2 each", "to act 1: call 150, raise 400..1000"}));
  EXPECT_EQ(t.game.hand()->raises, 2u);
  EXPECT_EQ(t.game.hand()->min_raise, 200u);
}

TEST(ScriptedHand, NoStraddleHeadsUpOrWithExactlyTwoBigBlinds) {
  Table heads_up(rules(50, 100, 2), {{0, 1000}, {1, 1000}});
  heads_up.game.seat(0)->straddle = heads_up.game.seat(1)->straddle = true;
  EXPECT_EQ(heads_up.start({"2c 3d", "4c 5d"}, "").back(), "to act 0: call 50, raise 200..1000");

  Table exact(rules(50, 100, 3), {{0, 200}, {1, 1000}, {2, 1000}});
  exact.game.seat(0)->straddle = true;
  EXPECT_EQ(exact.start({"2c 3d", "4c 5d", "6c 7d"}, "").back(), "to act 0: call 100, raise 200..200");
}

TEST(ScriptedHand, BigBlindAllInForLessAndTheRunOut) {
  // The big blind is all in for 60: the bet to match stays 100. Once called,
  // nobody can bet: both hands are shown at the flop and the board is run out.
  Table t(rules(50, 100, 2), {{0, 1000}, {1, 60}});
  EXPECT_EQ(t.start({"Ah Ad", "Kc Kd"}, "2c 7h 9s Jd 3c"),
            (Lines{"hand 1, button 0, seats 0 1", "0 posts small_blind 50", "1 posts big_blind 60",
                   "face down to 0 1, 2 each", "to act 0: call 50"}));
  EXPECT_EQ(t.act(0, Act::call),
            (Lines{"0 calls 50 in, 900 behind", "flop 2c 7h 9s (2c 7h 9s)", "0 shows Ah Ad: Pair of Aces",
                   "1 shows Kc Kd: Pair of Kings", "turn Jd (2c 7h 9s Jd)", "river 3c (2c 7h 9s Jd 3c)",
                   "40 returned to 0", "pot 0: 0 wins 120 with Pair of Aces (Ah Ad 7h 9s Jd)",
                   "hand 1 ends: 0=1060 1=0"}));
  // A seat without chips is no longer dealt in.
  EXPECT_EQ(t.game.playable_seats(), std::vector<SeatIndex>{0});
}

TEST(ScriptedHand, AnteAboveTheChipsAndSidePots) {
  // Seat 2 has 80: its ante puts it all in, and its big blind posts 0.
  Table t(rules(50, 100, 3, Limit::no_limit, 100), {{0, 1000}, {1, 1000}, {2, 80}});
  EXPECT_EQ(t.start({"Kh Kd", "Ah Ad", "2c 7d"}, "3s 8c 9h Js 4d"),
            (Lines{"hand 1, button 0, seats 1 2 0", "1 posts ante 100", "2 posts ante 80", "0 posts ante 100",
                   "1 posts small_blind 50", "2 posts big_blind 0", "face down to 1 2 0, 2 each",
                   "to act 0: call 100, raise 200..900"}));
  EXPECT_EQ(t.act(0, Act::call), (Lines{"0 calls 100 in, 800 behind", "to act 1: call 50, raise 200..900"}));
  EXPECT_EQ(t.act(1, Act::call),
            (Lines{"1 calls 50 in, 800 behind", "flop 3s 8c 9h (3s 8c 9h)", "to act 1: check, bet 100..800"}));
  // Nobody bet: seat 1, left of the button, shows first. Seat 0 can win
  // nothing but does not muck, so it shows too.
  EXPECT_EQ(t.check_down(),
            (Lines{"0 checks", "1 shows Kh Kd: Pair of Kings", "2 shows Ah Ad: Pair of Aces",
                   "0 shows 2c 7d: Jack High", "pot 0: 2 wins 240 with Pair of Aces (Ah Ad 8c 9h Js)",
                   "pot 1: 1 wins 240 with Pair of Kings (Kh Kd 8c 9h Js)", "hand 1 ends: 0=800 1=1040 2=240"}));
}

TEST(ScriptedHand, AnAllInBelowAFullRaiseDoesNotReopenTheBetting) {
  // Big blind 100; seat 3 raises to 300 (a raise of 200), seat 0 goes all in
  // to 450 (150 more, not a full raise).
  Table t(rules(50, 100, 4), {{0, 450}, {1, 1000}, {2, 1000}, {3, 1000}});
  EXPECT_EQ(t.start({"2c 3d", "4c 5d", "6c 7d", "8c 9d"}, "").back(), "to act 3: call 100, raise 200..1000");
  EXPECT_EQ(t.act(3, Act::raise, 300), (Lines{"3 raises to 300: 300 in, 700 behind", "to act 0: call 300, raise 450..450"}));
  EXPECT_EQ(t.act(0, Act::all_in), (Lines{"0 raises to 450: 450 in, 0 behind", "to act 1: call 400, raise 650..1000"}));
  EXPECT_EQ(t.act(1, Act::fold), (Lines{"1 folds", "to act 2: call 350, raise 650..1000"}));
  EXPECT_EQ(t.act(2, Act::fold), (Lines{"2 folds", "to act 3: call 150"}));
  EXPECT_EQ(t.refusal(3, Act::raise, 700), "you can't raise now");
  const Lines last = t.act(3, Act::call);
  ASSERT_GE(last.size(), 3u);
  EXPECT_EQ(last[0], "3 calls 150 in, 550 behind");
  EXPECT_EQ(last[1], "flop 2h 2s 3c (2h 2s 3c)");  // the run-out starts at once
  EXPECT_EQ(t.stack(1), 950u);
  EXPECT_EQ(t.stack(2), 900u);
  EXPECT_EQ(t.stack(0) + t.stack(3), 450u + 1000u + 150u);
}

TEST(ScriptedHand, AnIncompleteAllInDoesNotReopenTheBettingWhileOthersCanStillAct) {
  // As above, but the two players behind call the all-in: they may still
  // act afterwards, so only the raiser's own mark keeps it from raising again.
  Table t(rules(50, 100, 4), {{0, 450}, {1, 1000}, {2, 1000}, {3, 1000}});
  t.start({"2c 3d", "4c 5d", "6c 7d", "8c 9d"}, "");
  t.act(3, Act::raise, 300);
  EXPECT_EQ(t.act(0, Act::all_in).back(), "to act 1: call 400, raise 650..1000");
  EXPECT_EQ(t.act(1, Act::call), (Lines{"1 calls 400 in, 550 behind", "to act 2: call 350, raise 650..1000"}));
  EXPECT_EQ(t.act(2, Act::call), (Lines{"2 calls 350 in, 550 behind", "to act 3: call 150"}));
  EXPECT_EQ(t.refusal(3, Act::raise, 700), "you can't raise now");
  EXPECT_EQ(t.act(3, Act::all_in)[0], "3 calls 150 in, 550 behind");
}

TEST(ScriptedHand, PotLimitAndFixedLimit) {
  Table pot(rules(50, 100, 3, Limit::pot_limit), {{0, 1000}, {1, 1000}, {2, 1000}});
  // The pot of 150, the bet of 100 and the call of 100.
  EXPECT_EQ(pot.start({"2c 3d", "4c 5d", "6c 7d"}, "").back(), "to act 0: call 100, raise 200..350");

  Table fixed(rules(50, 100, 3, Limit::fixed_limit), {{0, 10000}, {1, 10000}, {2, 10000}});
  EXPECT_EQ(fixed.start({"2c 3d", "4c 5d", "6c 7d"}, "").back(), "to act 0: call 100, raise 200..200");
  EXPECT_EQ(fixed.act(0, Act::raise, 200).back(), "to act 1: call 150, raise 300..300");
  EXPECT_EQ(fixed.act(1, Act::raise, 300).back(), "to act 2: call 200, raise 400..400");
  // The big blind and three raises: no more raising on this street.
  EXPECT_EQ(fixed.act(2, Act::raise, 400).back(), "to act 0: call 200");
  EXPECT_EQ(fixed.act(0, Act::call).back(), "to act 1: call 100");
  EXPECT_EQ(fixed.act(1, Act::call).back(), "to act 1: check, bet 100..100");
  fixed.act(1, Act::check);
  fixed.act(2, Act::check);
  // On the turn a bet is two big blinds.
  EXPECT_EQ(fixed.act(0, Act::check).back(), "to act 1: check, bet 200..200");
}

TEST(ScriptedHand, AllInThatCannotRaiseIsACallOfEverything) {
  Table t(rules(50, 100, 2), {{0, 1000}, {1, 300}});
  t.start({"2c 3d", "4c 5d"}, "Ah Kh Qh Jh Th");
  EXPECT_EQ(t.act(0, Act::raise, 1000).back(), "to act 1: call 200");
  EXPECT_EQ(t.act(1, Act::all_in)[0], "1 calls 200 in, 0 behind");
}

TEST(ScriptedHand, RunOutAfterTheFlopSkipsTheTurnOfAction) {
  // On the flop seat 0 is all in and called: the turn is dealt, both hands
  // are shown, the river is dealt and the hand ends; nobody is asked to act.
  Table t(rules(5, 10, 2), {{0, 100}, {1, 500}});
  t.start({"Ah Kh", "Qc Qd"}, "2h 7h 9c 3s Kd");
  t.act(0, Act::call);
  t.act(1, Act::check);
  EXPECT_EQ(t.act(1, Act::check).back(), "to act 0: check, bet 10..90");
  t.act(0, Act::all_in);
  EXPECT_EQ(t.act(1, Act::call),
            (Lines{"1 calls 90 in, 400 behind", "turn 3s (2h 7h 9c 3s)", "0 shows Ah Kh: Ace High",
                   "1 shows Qc Qd: Pair of Queens", "river Kd (2h 7h 9c 3s Kd)",
                   "pot 0: 0 wins 200 with Pair of Kings (Ah Kh 7h 9c Kd)", "hand 1 ends: 0=200 1=400"}));
}

TEST(ScriptedHand, EveryoneAllInFromTheBlindsRunsOutAtTheStart) {
  Table t(rules(50, 100, 2), {{0, 40}, {1, 100}});
  const Lines lines = t.start({"Ah Kh", "Qc Qd"}, "2h 7h 9c 3s 4d");
  // Seat 0 (small blind) is all in for 40; seat 1's 60 over it goes back.
  EXPECT_EQ(lines, (Lines{"hand 1, button 0, seats 0 1", "0 posts small_blind 40", "1 posts big_blind 100",
                          "face down to 0 1, 2 each", "flop 2h 7h 9c (2h 7h 9c)", "0 shows Ah Kh: Ace High",
                          "1 shows Qc Qd: Pair of Queens", "turn 3s (2h 7h 9c 3s)", "river 4d (2h 7h 9c 3s 4d)",
                          "60 returned to 1", "pot 0: 1 wins 80 with Pair of Queens (Qc Qd 7h 9c 4d)",
                          "hand 1 ends: 0=0 1=140"}));
}

TEST(ScriptedHand, OmahaDealsFourCardsAPass) {
  Table t(rules(1, 2, 3, Limit::pot_limit, 0, Variant::omaha), {{0, 100}, {1, 100}, {2, 100}});
  t.start({"Ac Kc Qc Jc", "2d 3d 4d 5d", "6h 7h 8h 9h"}, "");
  // Dealing order 1 2 0, one card each per pass: seat 1 takes deck cards 0, 3, 6, 9.
  EXPECT_EQ(testing::text(t.game.player_at(1)->hole), "Ac Kc Qc Jc");
  EXPECT_EQ(t.game.hand()->deck_pos, 12u);
}

}  // namespace
}  // namespace qev::poker
