/*
 * Tests a blackjack table that several seats share, from the deal to the results. The round tests
 * deal from a fixed seed, drive the table with act one seat at a time, and check the phase, the
 * hands and the log on the way. When insurance is offered, every seat has to answer it before play
 * starts. The bot tests skip the dealing and pass a made-up view straight to the functions that
 * pick a move.
 */
#include "poker/casino/bjtable.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "support/search.hpp"

namespace qev::poker::casino {
namespace {

using bjtable::BjTable;
using records::BjAction;
using testing::card;
using testing::kAce;
using testing::kTen;
using testing::pips;

// The bettors are listed out of seat order, so the tests see whether deal sorts them: seat 1 must
// come first and seat 4, with its 40, last.
const std::vector<std::pair<std::uint8_t, std::uint64_t>> kBettors = {{4, 40}, {1, 10}, {2, 20}};

// Tries seeds 1000, 1001 and so on and returns the first table that fits, so a rare deal is found
// by search and is the same on each run. nothing_found must not return, as there is no table to
// give back after it.
BjTable deal_until(const std::function<bool(const BjTable&)>& want) {
  for (std::uint64_t nonce = 0; nonce < test::kMostTries; ++nonce) {
    BjTable t = bjtable::deal(kBettors, FairStream(fair::test_seed(1000 + nonce)));
    if (want(t)) return t;
  }
  test::nothing_found("seeds");
}

TEST(BjTable, DealsEachSeatThenTheDealerTwice) {
  BjTable t = bjtable::deal(kBettors, FairStream(fair::test_seed(3)));
  FairStream stream(fair::test_seed(3));
  // A second stream from the same seed and a fresh six-deck shoe repeat the draws that deal made,
  // which gives the expected cards in order.
  Shoe shoe = Shoe::new_(6);
  std::vector<Card> order;
  for (int i = 0; i < 8; ++i) order.push_back(shoe.draw(stream));
  ASSERT_EQ(t.seats.size(), 3u);
  EXPECT_EQ(t.seats[0].seat, 1);
  EXPECT_EQ(t.seats[2].seat, 4);
  EXPECT_EQ(t.seats[2].base, 40u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.seats[i].hands[0].cards[0], order[i]);
    // The first pass uses draws 0 to 3, three seats and then the dealer, so the second pass starts
    // at draw 4 and ends with the dealer's draw 7.
    EXPECT_EQ(t.seats[i].hands[0].cards[1], order[4 + i]);
  }
  EXPECT_EQ(t.dealer[0], order[3]);
  EXPECT_EQ(t.dealer[1], order[7]);
}

TEST(BjTable, EverySeatAnswersInsuranceInOrderBeforeTheDealerLooks) {
  BjTable t = deal_until([](const BjTable& t) { return t.dealer[0].rank() == kAce; });
  EXPECT_EQ(t.phase, blackjack::kInsurance);
  // Neither refused call may leave a trace: the log ends with three entries, one for each accepted
  // answer.
  EXPECT_EQ(bjtable::act(t, 2, BjAction::insure).error(), "it isn't that seat's turn");
  EXPECT_EQ(bjtable::act(t, 1, BjAction::hit).error(), "Hit isn't something you can do now");
  EXPECT_EQ(bjtable::action_cost(t, BjAction::insure), 5u);
  ASSERT_TRUE(bjtable::act(t, 1, BjAction::insure).ok());
  ASSERT_TRUE(bjtable::act(t, 2, BjAction::no_insurance).ok());
  EXPECT_EQ(t.phase, blackjack::kInsurance);
  ASSERT_TRUE(bjtable::act(t, 4, BjAction::insure).ok());
  EXPECT_NE(t.phase, blackjack::kInsurance);
  EXPECT_EQ(t.seats[0].insurance, 5u);
  EXPECT_EQ(t.seats[1].insurance, 0u);
  EXPECT_EQ(t.seats[2].insurance, 20u);
  // insured records that the seat has answered, not that it bought: seat 2 declined, so its
  // insurance is 0 and the flag is still set.
  EXPECT_TRUE(t.seats[1].insured);
  EXPECT_EQ(t.log.size(), 3u);
}

TEST(BjTable, ADealerNaturalWithATenUpEndsTheRoundAtTheDeal) {
  // With a ten up no insurance is offered, so the dealer's 21 in two cards settles the round
  // inside deal and nobody gets a turn.
  BjTable t = deal_until([](const BjTable& t) {
    return blackjack::card_value(t.dealer[0]) == 10 && blackjack::hand_value(t.dealer).total == 21;
  });
  EXPECT_EQ(t.phase, blackjack::kOver);
  EXPECT_FALSE(bjtable::view(t).to_act.has_value());
  for (const auto& s : t.seats) {
    const bool natural = blackjack::is_natural(s.hands[0].cards);
    EXPECT_EQ(s.hands[0].result, natural ? HandResult::push : HandResult::lose);
  }
  EXPECT_EQ(bjtable::act(t, 1, BjAction::stand).error(), "it isn't that seat's turn");
}

// Plays a round with the chart, checking the turn order on the way: seat by
// seat, each seat's hands in order, naturals never in turn.
TEST(BjTable, SeatsPlayInSeatOrderAndTheResultsCarryEachSeatsMoves) {
  for (std::uint64_t nonce = 0; nonce < 200; ++nonce) {
    BjTable t = bjtable::deal(kBettors, FairStream(fair::test_seed(2000 + nonce)));
    std::vector<std::uint8_t> turns;
    for (int n = 0; t.phase != blackjack::kOver; ++n) {
      ASSERT_LT(n, 1'000) << "the round never ends";
      const auto v = bjtable::view(t);
      ASSERT_TRUE(v.to_act.has_value());
      if (v.phase == blackjack::kPlaying) {
        const auto& seat = t.seats[t.turn];
        EXPECT_FALSE(blackjack::hand_is_natural(seat.hands[seat.active]));
        turns.push_back(*v.to_act);
      }
      ASSERT_TRUE(bjtable::act(t, *v.to_act, bjtable::basic_move(v)).ok());
    }
    // Sorted but not strictly rising, as a seat appears once for each move it makes, for example
    // 1, 1, 2, 4.
    EXPECT_TRUE(std::is_sorted(turns.begin(), turns.end()));
    const auto results = bjtable::results(t);
    EXPECT_FALSE(bjtable::seat_hands(results, 3).has_value());
    std::size_t moves = 0;
    for (std::uint8_t seat : {1, 2, 4}) {
      const auto o = bjtable::seat_hands(results, seat);
      ASSERT_TRUE(o.has_value());
      moves += o->actions.size();
      // Insurance returns the stake plus two to one, so 5 chips come back as 15 on a dealer
      // blackjack and as nothing otherwise.
      std::uint64_t paid = o->dealer_blackjack ? 3 * o->insurance : 0;
      for (const BjHand& h : o->hands) paid += h.paid;
      EXPECT_EQ(o->paid, paid);
    }
    // The log also holds the insurance answers, so each seat's actions must include them for the
    // sums to agree.
    EXPECT_EQ(moves, t.log.size());
    const bool someone_live = std::any_of(t.seats.begin(), t.seats.end(), [](const auto& s) {
      return std::any_of(s.hands.begin(), s.hands.end(), blackjack::needs_dealer);
    });
    // The dealer draws only for a hand that still needs a total to compare with, and not on a
    // natural, so otherwise the first two cards are all there are.
    if (!someone_live || t.dealer_blackjack) {
      EXPECT_EQ(t.dealer.size(), 2u);
    }
  }
}

// Builds a view with one seat, a bet of 10 and only the dealer's up card. The allowed moves are
// the caller's, so a case can close a move that the cards alone would permit.
bjtable::View view_with(std::vector<Card> hand, unsigned up, std::vector<BjAction> allowed) {
  bjtable::View v;
  v.dealer = {card(up)};
  v.phase = blackjack::kPlaying;
  v.to_act = 1;
  v.seats = {bjtable::BjSeat{.seat = 1, .base = 10, .hands = {BjHand{.cards = std::move(hand), .bet = 10}}}};
  v.allowed = std::move(allowed);
  return v;
}

TEST(BjTable, BotStyles) {
  const std::vector<BjAction> pair_moves = {BjAction::hit, BjAction::stand, BjAction::double_, BjAction::split};
  const std::vector<BjAction> two_cards = {BjAction::hit, BjAction::stand, BjAction::double_};
  struct Case {
    const char* name;
    std::vector<Card> hand;
    unsigned up;
    std::vector<BjAction> allowed;
    std::uint8_t style;
    BjAction move;
  };
  const Case kCases[] = {
      {"style 4 stands on 8-8 against a 10", {card(pips(8)), card(pips(8), 1)}, kTen, pair_moves, 4, BjAction::stand},
      {"style 0 splits 8-8 against a 10", {card(pips(8)), card(pips(8), 1)}, kTen, pair_moves, 0, BjAction::split},
      {"style 3 splits 4-4 against anything",
       {card(pips(4)), card(pips(4), 1)},
       kAce,
       pair_moves,
       3,
       BjAction::split},
      {"style 3 never splits tens", {card(kTen), card(kTen, 1)}, pips(6), pair_moves, 3, BjAction::stand},
      {"style 3 doubles soft 13", {card(kAce), card(pips(2))}, kTen, two_cards, 3, BjAction::double_},
      {"style 2 stands on soft 17", {card(kAce), card(pips(6))}, pips(4), two_cards, 2, BjAction::stand},
      {"style 2 hits 16", {card(kTen), card(pips(6))}, pips(4), two_cards, 2, BjAction::hit},
      {"style 1 hits where the chart doubles", {card(pips(5)), card(pips(6))}, pips(6), two_cards, 1, BjAction::hit},
      {"style 1 stands on hard 12", {card(kTen), card(pips(2))}, kTen, two_cards, 1, BjAction::stand},
      {"the chart's double without double open hits",
       {card(pips(5)), card(pips(6))},
       pips(6),
       {BjAction::hit, BjAction::stand},
       0,
       BjAction::hit},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bjtable::bot_action(view_with(c.hand, c.up, c.allowed), c.style), c.move);
  }
  // view_with sets the playing phase, so it has to be changed before the view counts as an
  // insurance offer.
  bjtable::View offer = view_with({card(kTen), card(pips(9))}, kAce, {BjAction::insure, BjAction::no_insurance});
  offer.phase = blackjack::kInsurance;
  EXPECT_EQ(bjtable::bot_action(offer, 4), BjAction::insure);
  EXPECT_EQ(bjtable::bot_action(offer, 0), BjAction::no_insurance);
  EXPECT_EQ(bjtable::basic_move(offer), BjAction::no_insurance);
}

TEST(BjTable, OpeningHandsPairTheTwoPassesBySeat) {
  const std::vector<std::pair<std::uint8_t, std::uint64_t>> bettors = {{2, 50}, {5, 80}};
  const std::vector<Card> first = {Card{1}, Card{2}, Card{3}}, second = {Card{11}, Card{12}, Card{13}};
  // With 1 as the last argument the bettors' cards start at index 1 of each pass, so seat 2 gets
  // cards 2 and 12, and cards 1 and 11 go to neither seat.
  const std::vector<bjtable::BjSeat> seats = bjtable::opening_hands(bettors, first, second, 1);
  ASSERT_EQ(seats.size(), 2u);
  EXPECT_EQ(seats[0].seat, 2u);
  EXPECT_EQ(seats[0].base, 50u);
  ASSERT_EQ(seats[0].hands.size(), 1u);
  EXPECT_EQ(seats[0].hands[0].cards, (std::vector<Card>{Card{2}, Card{12}}));
  EXPECT_EQ(seats[0].hands[0].bet, 50u);
  EXPECT_EQ(seats[1].hands[0].cards, (std::vector<Card>{Card{3}, Card{13}}));
  EXPECT_EQ(seats[1].hands[0].bet, 80u);
}

}  // namespace
}  // namespace qev::poker::casino
