/*
 * Tests a one-player blackjack round: the deal, the moves open to a hand, settling, the feed texts
 * and the strategy chart. A round is reached in three ways: played through against the reference,
 * found by searching nonces for a wanted deal, or built directly from chosen cards. From there act
 * moves the phase on until it is kOver, and outcome gives the stakes and payouts to compare.
 * Amounts paid include the returned stake, so a push on 15 pays 15.
 */
#include "poker/casino/blackjack.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "support/search.hpp"

namespace qev::poker::casino {
namespace {

using blackjack::BlackjackGame;
using records::BjAction;
using testing::card;
using testing::kAce;
using testing::kKing;
using testing::kTen;
using testing::number;
using testing::pips;

// The names stand in the order of HandResult's values, which index the array, so reordering the
// enum would mislabel results. A hand with no result yet prints a dash.
const char* result_name(const std::optional<HandResult>& r) {
  static constexpr const char* kNames[] = {"blackjack", "win", "push", "lose", "bust"};
  return r ? kNames[static_cast<int>(*r)] : "-";
}

// Puts the whole outcome on one line to compare with the reference. Moves appear as their enum
// numbers, so renumbering BjAction would break the match.
std::string text_of(const BlackjackGame& g) {
  const auto o = blackjack::outcome(g);
  std::vector<std::string> hands;
  for (const BjHand& h : o.hands)
    hands.push_back(fmt::format("{}:{}:{}:{}", testing::codes(h.cards), h.bet, result_name(h.result), h.paid));
  std::vector<int> moves;
  for (BjAction a : o.actions) moves.push_back(static_cast<int>(a));
  return fmt::format("dealer={} hands={} insurance={} dbj={} moves={} paid={}", testing::codes(o.dealer),
                     testing::joined(hands, ";"), o.insurance, testing::bit(o.dealer_blackjack),
                     testing::joined(moves), o.paid);
}

// The reference's player: insures on an even base, splits what it may,
// doubles on 10 and 11, hits below 17.
void play_out(BlackjackGame& g) {
  for (int n = 0; g.phase != blackjack::kOver; ++n) {
    ASSERT_LT(n, 100) << "the hand never ends";
    if (g.phase == blackjack::kInsurance) {
      // The condition is a multiple of 20: a base of 40 buys insurance, while 30 declines it.
      ASSERT_TRUE(blackjack::act(g, g.base % 20 == 0 ? BjAction::insure : BjAction::no_insurance).ok());
      continue;
    }
    const auto open = blackjack::allowed_moves(g);
    const auto has = [&open](BjAction a) { return std::find(open.begin(), open.end(), a) != open.end(); };
    const unsigned total = blackjack::hand_total(g.hands[g.active]).total;
    BjAction move = BjAction::stand;
    // Split is tried first, so a pair of fives is split rather than doubled on its total of 10.
    // The hit below 17 applies only when neither of the others fits.
    if (has(BjAction::split))
      move = BjAction::split;
    else if (has(BjAction::double_) && (total == 10 || total == 11))
      move = BjAction::double_;
    else if (total < 17)
      move = BjAction::hit;
    ASSERT_TRUE(blackjack::act(g, move).ok());
  }
}

TEST(Blackjack, RoundsMatchTheReference) {
  testing::expect_references("blackjack", [](const auto& p) {
    BlackjackGame g =
        blackjack::start(number(p, "base"), testing::stream_for(CasinoGame::blackjack, number(p, "nonce")));
    play_out(g);
    return text_of(g);
  });
}

// The first nonce whose fresh round satisfies `want`.
BlackjackGame deal_until(std::uint64_t chips, const std::function<bool(const BlackjackGame&)>& want) {
  for (std::uint64_t nonce = 0; nonce < test::kMostTries; ++nonce) {
    BlackjackGame g = blackjack::start(chips, testing::stream_for(CasinoGame::blackjack, nonce));
    if (want(g)) return g;
  }
  test::nothing_found("nonces");
}

TEST(Blackjack, AnAceUpOffersInsuranceFirst) {
  BlackjackGame g = deal_until(25, [](const BlackjackGame& g) { return g.dealer[0].rank() == kAce; });
  EXPECT_EQ(g.phase, blackjack::kInsurance);
  EXPECT_EQ(blackjack::allowed_moves(g), (std::vector{BjAction::insure, BjAction::no_insurance}));
  const Check hit = blackjack::act(g, BjAction::hit);
  EXPECT_EQ(hit.error(), "Hit isn't something you can do now");
  // A refused move must not be recorded, or the outcome would report an action that never
  // happened.
  EXPECT_TRUE(g.moves.empty());
  // Insurance costs half the bet rounded down, so 25 gives 12, and the total wagered becomes 25 +
  // 12 = 37.
  EXPECT_EQ(blackjack::extra_stake(g, BjAction::insure), 12u);
  ASSERT_TRUE(blackjack::act(g, BjAction::insure).ok());
  EXPECT_EQ(g.insurance, 12u);
  EXPECT_EQ(blackjack::outcome(g).wagered, 37u);
}

TEST(Blackjack, InsurancePaysTwoToOneOnADealerNatural) {
  // A natural for the player is ruled out because it would push and return the 25 as well. Without
  // it the 36 paid is insurance alone: 12 back plus 24 won.
  BlackjackGame g = deal_until(25, [](const BlackjackGame& g) {
    return g.dealer[0].rank() == kAce && blackjack::hand_value(g.dealer).total == 21 &&
           !blackjack::is_natural(g.hands[0].cards);
  });
  ASSERT_TRUE(blackjack::act(g, BjAction::insure).ok());
  EXPECT_EQ(g.phase, blackjack::kOver);
  EXPECT_TRUE(g.dealer_blackjack);
  EXPECT_EQ(g.hands[0].result, HandResult::lose);
  EXPECT_EQ(blackjack::outcome(g).paid, 36u);
}

TEST(Blackjack, NaturalsEndTheRoundAtTheDeal) {
  // A ten up could hide a dealer natural and turn the win into a push, so the up card has to be
  // worth 9 or less. The bet of 15 then pays 15 + 22 = 37, with the half chip dropped.
  BlackjackGame mine = deal_until(15, [](const BlackjackGame& g) {
    return blackjack::is_natural(g.hands[0].cards) && blackjack::card_value(g.dealer[0]) <= 9;
  });
  EXPECT_EQ(mine.phase, blackjack::kOver);
  EXPECT_EQ(mine.hands[0].result, HandResult::blackjack);
  EXPECT_EQ(blackjack::outcome(mine).paid, 37u);
  EXPECT_EQ(blackjack::describe(blackjack::outcome(mine)), "Blackjack!");

  BlackjackGame theirs = deal_until(10, [](const BlackjackGame& g) {
    return blackjack::card_value(g.dealer[0]) == 10 && blackjack::hand_value(g.dealer).total == 21;
  });
  EXPECT_EQ(theirs.phase, blackjack::kOver);
  EXPECT_TRUE(theirs.dealer_blackjack);
  EXPECT_EQ(theirs.dealer.size(), 2u);
  EXPECT_EQ(theirs.hands[0].result,
            blackjack::is_natural(theirs.hands[0].cards) ? HandResult::push : HandResult::lose);
}

// A round in play with the member's two cards and the dealer's two.
BlackjackGame round_of(std::vector<Card> mine, std::vector<Card> dealer, std::uint64_t bet = 10) {
  // Setting the phase by hand skips the insurance offer and the settling of naturals at the deal.
  // The shoe is a fresh one from which the given cards are not taken, and the fixed seed makes
  // later draws repeatable.
  BlackjackGame g{.shoe = Shoe::new_(6), .stream = FairStream(fair::test_seed(77))};
  g.dealer = std::move(dealer);
  g.hands.push_back(BjHand{.cards = std::move(mine), .bet = bet});
  g.base = bet;
  g.phase = blackjack::kPlaying;
  return g;
}

TEST(Blackjack, SplitAcesTakeOneCardEachAndNoMore) {
  BlackjackGame g = round_of({card(kAce, 0), card(kAce, 1)}, {card(pips(9)), card(pips(8))});
  EXPECT_EQ(blackjack::extra_stake(g, BjAction::split), 10u);
  ASSERT_TRUE(blackjack::act(g, BjAction::split).ok());
  ASSERT_EQ(g.hands.size(), 2u);
  // The split itself closes both hands, each with its ace and one drawn card, so the round ends
  // without another act.
  for (const BjHand& h : g.hands) {
    EXPECT_EQ(h.cards.size(), 2u);
    EXPECT_EQ(h.cards[0].rank(), kAce);
    EXPECT_TRUE(h.split_aces);
    EXPECT_TRUE(h.done);
    EXPECT_NE(h.result, HandResult::blackjack);  // 21 after a split is no natural
  }
  EXPECT_EQ(g.phase, blackjack::kOver);
}

TEST(Blackjack, SplitAcesCanNeitherBeSplitNorDoubled) {
  // A single hand with two aces is below the limit of four and would otherwise be a pair to split,
  // so it is the flags that remove split and double here.
  std::vector<BjHand> hands = {
      BjHand{.cards = {card(kAce), card(kAce, 2)}, .bet = 10, .from_split = true, .split_aces = true}};
  EXPECT_EQ(blackjack::hand_moves(hands, 0), (std::vector{BjAction::hit, BjAction::stand}));
}

TEST(Blackjack, TenAndKingSplitUpToFourHands) {
  // Ten and king differ in rank but both count 10, and equal value is enough for a split.
  BlackjackGame g = round_of({card(kTen), card(kKing)}, {card(pips(6)), card(kTen, 1)});
  EXPECT_EQ(blackjack::allowed_moves(g),
            (std::vector{BjAction::hit, BjAction::stand, BjAction::double_, BjAction::split}));
  std::vector<BjHand> four(4, BjHand{.cards = {card(pips(8)), card(pips(8), 1)}, .bet = 10});
  // The number of hands decides whether split is offered: with four it is gone, while with three
  // it is still there as the last entry of the list.
  EXPECT_EQ(blackjack::hand_moves(four, 0), (std::vector{BjAction::hit, BjAction::stand, BjAction::double_}));
  std::vector<BjHand> three(3, four[0]);
  EXPECT_EQ(blackjack::hand_moves(three, 0).back(), BjAction::split);
}

TEST(Blackjack, DoubleTakesOneCardAndDoublesTheBet) {
  // No single card can bust 11, so it is the double that closes the hand and not its total. The
  // bet itself grows from 40 to 80, and wagered must not add the extra stake a second time.
  BlackjackGame g = round_of({card(pips(5)), card(pips(6))}, {card(pips(7)), card(kTen)}, 40);
  EXPECT_EQ(blackjack::extra_stake(g, BjAction::double_), 40u);
  ASSERT_TRUE(blackjack::act(g, BjAction::double_).ok());
  EXPECT_EQ(g.hands[0].bet, 80u);
  EXPECT_TRUE(g.hands[0].doubled);
  EXPECT_EQ(g.hands[0].cards.size(), 3u);
  EXPECT_EQ(g.phase, blackjack::kOver);
  EXPECT_EQ(blackjack::outcome(g).wagered, 80u);
}

TEST(Blackjack, WhenEveryHandIsBustTheDealerDrawsNothing) {
  // From 20 any card but an ace busts. The dealer's 5 would need more cards if it were played out,
  // so a dealer hand of two cards shows that it wasn't.
  BlackjackGame g = round_of({card(kTen), card(kKing)}, {card(pips(2)), card(pips(3))});
  while (g.phase != blackjack::kOver) ASSERT_TRUE(blackjack::act(g, BjAction::hit).ok());
  EXPECT_EQ(g.hands[0].result, HandResult::bust);
  EXPECT_EQ(g.dealer.size(), 2u);
  EXPECT_EQ(blackjack::describe(blackjack::outcome(g)),
            fmt::format("Bust with {}", blackjack::hand_total(g.hands[0]).total));
}

TEST(Blackjack, TheDealerStandsOnSoftSeventeen) {
  std::vector<Card> dealer = {card(kAce), card(pips(6))};
  // The shoe and stream are ready to draw from, so a dealer that hit soft 17 would show a third
  // card.
  Shoe shoe = Shoe::new_(6);
  FairStream stream(fair::test_seed(1));
  blackjack::dealer_play(dealer, shoe, stream);
  EXPECT_EQ(dealer.size(), 2u);
  const blackjack::Total t = blackjack::hand_value(dealer);
  EXPECT_EQ(t.total, 17);
  EXPECT_TRUE(t.soft);
}

TEST(Blackjack, HandsSettleByTheTable) {
  struct Case {
    const char* name;
    std::vector<Card> hand, dealer;
    bool dealer_natural;
    HandResult result;
    std::uint64_t paid;  // on a bet of 15
  };
  // A hand of only 5 wins when the dealer busts at 26. The odd bet makes the rounding visible: a
  // natural on 15 returns 15 + 22 = 37.
  const Case kCases[] = {
      {"bust", {card(kTen), card(kKing), card(pips(2))}, {card(kTen), card(pips(7))}, false, HandResult::bust, 0},
      {"natural against natural", {card(kAce), card(kKing)}, {card(kAce, 1), card(kTen)}, true, HandResult::push, 15},
      {"anything else against a natural",
       {card(kTen), card(kKing)},
       {card(kAce, 1), card(kTen)},
       true,
       HandResult::lose,
       0},
      {"a natural pays 3:2 rounded down",
       {card(kAce), card(kKing)},
       {card(kTen), card(pips(9))},
       false,
       HandResult::blackjack,
       37},
      {"dealer bust",
       {card(pips(2)), card(pips(3))},
       {card(kTen), card(pips(6)), card(kKing)},
       false,
       HandResult::win,
       30},
      {"higher total", {card(kTen), card(pips(9))}, {card(kTen), card(pips(8))}, false, HandResult::win, 30},
      {"equal totals", {card(kTen), card(pips(8))}, {card(kTen), card(pips(8))}, false, HandResult::push, 15},
      {"lower total", {card(kTen), card(pips(7))}, {card(kTen), card(pips(8))}, false, HandResult::lose, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BjHand h{.cards = c.hand, .bet = 15};
    blackjack::settle_hand(h, c.dealer, c.dealer_natural);
    EXPECT_EQ(h.result, c.result);
    EXPECT_EQ(h.paid, c.paid);
    EXPECT_TRUE(h.done);
  }
}

TEST(Blackjack, FeedTextsOfSeveralHands) {
  outcome::Blackjack o;
  // A win and a blackjack both count as won, hence 2 of 3. A lone hand without a result gets the
  // neutral text instead.
  o.hands = {BjHand{.result = HandResult::win}, BjHand{.result = HandResult::blackjack},
             BjHand{.result = HandResult::lose}};
  EXPECT_EQ(blackjack::describe(o), "won 2 of 3 hands");
  o.hands = {BjHand{.cards = {card(kTen), card(pips(7))}}};
  EXPECT_EQ(blackjack::describe(o), "a hand");
}

TEST(Blackjack, TheBasicStrategyChart) {
  struct Case {
    std::vector<Card> hand;
    unsigned up;  // rank
    // Permits a split without forcing one: two aces against a 5 give P::P when it is true and P::D
    // when it is false, while 9-9 against a 7 gives P::S even when it is true.
    bool split_open;
    blackjack::Play play;
  };
  using P = blackjack::Play;
  const Case kCases[] = {
      {{card(pips(3)), card(pips(5))}, pips(6), false, P::H},  // hard 8
      {{card(pips(4)), card(pips(5))}, pips(3), false, P::D},  // hard 9 against 3
      {{card(pips(4)), card(pips(6))}, kTen, false, P::H},     // hard 10 against 10
      {{card(pips(5)), card(pips(6))}, kTen, false, P::D},     // hard 11 against 10
      {{card(kTen), card(pips(2))}, pips(4), false, P::S},     // hard 12 against 4
      {{card(kTen), card(pips(6))}, pips(7), false, P::H},     // hard 16 against 7
      {{card(kAce), card(pips(2))}, pips(5), false, P::D},     // soft 13 against 5
      {{card(kAce), card(pips(7))}, pips(3), false, P::Ds},    // soft 18 against 3
      {{card(kAce), card(pips(7))}, pips(9), false, P::H},     // soft 18 against 9
      {{card(kAce), card(kAce, 1)}, pips(5), false, P::D},     // two Aces not split: soft 12
      {{card(kAce), card(kAce, 1)}, pips(5), true, P::P},
      {{card(pips(9)), card(pips(9), 1)}, pips(7), true, P::S},
      {{card(pips(5)), card(pips(5), 1)}, pips(9), true, P::D},
      {{card(pips(8)), card(pips(8), 1)}, kAce, true, P::P},
      {{card(kTen), card(kKing)}, pips(6), true, P::S},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::codes(c.hand) + " against rank " + std::to_string(c.up));
    EXPECT_EQ(blackjack::basic_strategy(c.hand, card(c.up), c.split_open), c.play);
  }
}

}  // namespace
}  // namespace qev::poker::casino
