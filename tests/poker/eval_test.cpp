#include "poker/eval.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "poker/card_text.hpp"
#include "poker/reference_eval.hpp"

namespace qev::poker {
namespace {

using testing::cards;
using testing::reference_value;

HandValue value_of(std::string_view hand) { return eval::evaluate_cards(cards(hand)); }

// A random hand of `n` distinct cards.
std::vector<Card> deal(std::mt19937_64& rng, std::size_t n) {
  std::array<Card, 52> deck;
  for (std::uint8_t i = 0; i < 52; ++i) deck[i] = Card{i};
  for (std::size_t i = 0; i < n; ++i) {
    std::uniform_int_distribution<std::size_t> pick(i, 51);
    std::swap(deck[i], deck[pick(rng)]);
  }
  return {deck.begin(), deck.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(Evaluate, EveryFiveCardHandMatchesTheReference) {
  std::array<std::uint32_t, 9> per_category{};
  std::array<Card, 5> hand;
  for (std::uint8_t a = 0; a < 52; ++a)
    for (std::uint8_t b = a + 1; b < 52; ++b)
      for (std::uint8_t c = b + 1; c < 52; ++c)
        for (std::uint8_t d = c + 1; d < 52; ++d)
          for (std::uint8_t e = d + 1; e < 52; ++e) {
            hand = {Card{a}, Card{b}, Card{c}, Card{d}, Card{e}};
            const HandValue v = eval::evaluate_cards(hand);
            ASSERT_EQ(v, reference_value(hand)) << testing::text({hand.begin(), hand.end()});
            ++per_category[eval::category(v)];
          }
  // The textbook counts of the 2,598,960 five-card hands.
  const std::array<std::uint32_t, 9> expected = {1302540, 1098240, 123552, 54912, 10200, 5108, 3744, 624, 40};
  EXPECT_EQ(per_category, expected);
}

TEST(Evaluate, RandomLargerHandsMatchTheBestFiveOfTheReference) {
  std::mt19937_64 rng(20240611);
  for (const std::size_t n : {6u, 7u}) {
    SCOPED_TRACE(n);
    std::array<std::uint32_t, 9> per_category{};
    for (int i = 0; i < 200000; ++i) {
      const std::vector<Card> hand = deal(rng, n);
      const HandValue v = eval::evaluate_cards(hand);
      ASSERT_EQ(v, reference_value(hand)) << testing::text(hand);
      ++per_category[eval::category(v)];
    }
    for (unsigned c = 0; c < 9; ++c) EXPECT_GT(per_category[c], 0u) << "category " << c;
  }
}

// Hands without a flush are valued by how many cards they hold of each
// rank: every such count of up to seven cards, each dealt once with the
// suits taken in turn from a random first suit.
TEST(Evaluate, EveryRankCountOfUpToSevenCardsMatchesTheReference) {
  std::mt19937_64 rng(11);
  std::array<unsigned, 13> count{};
  std::size_t checked = 0;
  const auto visit = [&](auto& self, unsigned rank, unsigned left) -> void {
    if (rank == 13) {
      std::vector<Card> hand;
      unsigned suit = static_cast<unsigned>(rng() % 4);
      for (unsigned r = 0; r < 13; ++r) {
        for (unsigned k = 0; k < count[r]; ++k) hand.push_back(*Card::new_(r, suit++ % 4));
      }
      ASSERT_EQ(eval::evaluate_cards(hand), reference_value(hand)) << testing::text(hand);
      ++checked;
      return;
    }
    for (count[rank] = 0; count[rank] <= std::min(4u, left); ++count[rank]) self(self, rank + 1, left - count[rank]);
  };
  visit(visit, 0, 7);
  EXPECT_EQ(checked, 76155u);
}

TEST(Evaluate, RandomSmallSetsMatchTheReference) {
  std::mt19937_64 rng(7);
  for (const std::size_t n : {0u, 1u, 2u, 3u, 4u}) {
    for (int i = 0; i < 20000; ++i) {
      const std::vector<Card> hand = deal(rng, n);
      ASSERT_EQ(eval::evaluate_cards(hand), reference_value(hand)) << testing::text(hand);
    }
  }
}

TEST(Evaluate, WorkedValues) {
  const struct {
    const char* hand;
    HandValue value;
  } cases[] = {
      {"Ah Kh Qh Jh Th", 0x8C0000},        // royal flush
      {"Ad 2d 3d 4d 5d", 0x830000},        // five-high straight flush
      {"Ac 2d 3h 4s 5c", 0x430000},        // the wheel
      {"2c 3d 4h 5s 6c", 0x440000},
      {"Ac Kd Qh Js Tc", 0x4C0000},
      {"Kc Ad 2h 3s 4c", 0x0CB210},        // no straight round the corner
      {"Ac Ad Ah As Kc", 0x7CB000},
      {"Kc Kd Kh 2s 2c", 0x6B0000},
      {"Ac Ad Kh Ks Qc", 0x2CBA00},
      {"2c 2d Ah Ks Qc", 0x10CBA0},
      {"Ac Kd Qh Js 9c", 0x0CBA97},
      {"Kc Kd Kh 2s 2c 2d 9h", 0x6B0000},  // two trips: Kings over Twos
      {"Kc Kd Kh Qs Qc 2d 2h", 0x6BA000},  // trips and two pairs
      {"Ac Ad Kh Ks Qc Qd 2h", 0x2CBA00},  // three pairs: the third pair's rank kicks
      {"9c 9d 9h 9s Kc Kd 2h", 0x77B000},  // quads take the highest other rank
      {"9c 9d 9h 9s 3c 2d 4h", 0x772000},
      {"2h 5h 7h 9h Jh Kh Ah", 0x5CB975},  // six hearts: the five highest
      {"5h 6h 7h 8h Jh 9c Tc", 0x596543},  // a flush and a straight: the flush
      {"Ac", 0x0C0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hand);
    EXPECT_EQ(value_of(c.hand), c.value);
  }
  EXPECT_EQ(eval::evaluate(0), 0u);
  EXPECT_LT(value_of("Ac 2d 3h 4s 5c"), value_of("2c 3d 4h 5s 6c"));
}

TEST(Evaluate, EightOrMoreCardsFollowTheSameSteps) {
  // Two sets of quads: the scan keeps the lowest, and the higher quads rank
  // is the kicker.
  EXPECT_EQ(value_of("9c 9d 9h 9s Kc Kd Kh Ks"), 0x77B000u);
}

TEST(Describe, Texts) {
  const struct {
    HandValue value;
    const char* text;
  } cases[] = {
      {0x0CBA97, "Ace High"},
      {0x10CBA0, "Pair of Twos"},
      {0x2CBA00, "Two Pair, Aces and Kings"},
      {0x340000, "Three of a Kind, Sixes"},
      {0x430000, "Straight, Five high"},
      {0x5CB975, "Flush, Ace high"},
      {0x6B0000, "Full House, Kings over Twos"},
      {0x7CB000, "Four of a Kind, Aces"},
      {0x830000, "Straight Flush, Five high"},
      {0x8B0000, "Straight Flush, King high"},
      {0x8C0000, "Royal Flush"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval::describe(c.value), c.text);
}

TEST(Combinations, LexicographicOrder) {
  using List = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(eval::combinations(5, 3),
            (List{{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3}, {0, 2, 4},
                  {0, 3, 4}, {1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}}));
  EXPECT_EQ(eval::combinations(4, 5), List{});
  EXPECT_EQ(eval::combinations(5, 5), (List{{0, 1, 2, 3, 4}}));
  EXPECT_EQ(eval::combinations(7, 5).size(), 21u);
  EXPECT_EQ(eval::combinations(3, 1), (List{{0}, {1}, {2}}));
}

TEST(TopRanks, HighestFirst) {
  EXPECT_EQ(eval::top_ranks(0, 3), std::vector<unsigned>{});
  EXPECT_EQ(eval::top_ranks(0b1000000000101, 5), (std::vector<unsigned>{12, 2, 0}));
  EXPECT_EQ(eval::top_ranks(0x1FFF, 2), (std::vector<unsigned>{12, 11}));
}

TEST(BestHoldem, FiveOrFewerCardsComeBackAsGiven) {
  const std::vector<Card> five = cards("5d Ah 3c Ks 9s");
  EXPECT_EQ(eval::best_holdem(five), (BestHand{eval::evaluate_cards(five), five}));
  const std::vector<Card> two = cards("Ah Ad");
  EXPECT_EQ(eval::best_holdem(two), (BestHand{0x1C0000, two}));
}

TEST(BestHoldem, TheFirstBestCombinationWins) {
  // The board plays: every five-card subset holding the straight is as good,
  // and the first in position order is the board itself.
  const std::vector<Card> seven = cards("9c Tc Jd Qh Ks 2c 2d");
  const BestHand best = eval::best_holdem(seven);
  EXPECT_EQ(best.value, 0x4B0000u);  // straight, King high
  EXPECT_EQ(testing::text(best.cards), "9c Tc Jd Qh Ks");
  // A pair of Twos on the board, Aces in hand: the Twos come from positions 5, 6.
  const BestHand aces = eval::best_holdem(cards("Ac Ad 7h 9s Js 2c 2d"));
  EXPECT_EQ(testing::text(aces.cards), "Ac Ad Js 2c 2d");
  EXPECT_EQ(aces.value, eval::evaluate_cards(cards("Ac Ad 7h 9s Js 2c 2d")));
}

TEST(BestOmaha, TwoHoleCardsAndThreeBoardCards) {
  const struct {
    const char* hole;
    const char* board;
    const char* expected;  // the five cards, or "" for none
    HandValue value;
  } cases[] = {
      // Four hearts in hand, two on the board: no flush.
      {"Ah Kh Qh Jh", "2h 3h 9c 8d 4s", "Ah Kh 9c 8d 4s", 0x0CB980},
      // Two hearts in hand, three on the board: a flush.
      {"Ah Kh 2c 3d", "9h 8h 4h Jc Js", "Ah Kh 9h 8h 4h", 0x5CB984},
      // Four Aces on the board never make quads; Kings in hand make a full house.
      {"Kc Kd 2h 3s", "Ac Ad Ah As 7c", "Kc Kd Ac Ad Ah", 0x6CB000},
      // The flop only.
      {"Ac Kd 5h 5s", "Ah 5c 9d", "5h 5s Ah 5c 9d", 0x33C700},
      {"Ac Kd 5h 5s", "Ah 5c", "", 0},
      {"Ac", "Ah 5c 9d 2s 3s", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hole) + " / " + c.board);
    const BestHand best = eval::best_omaha(cards(c.hole), cards(c.board));
    EXPECT_EQ(testing::text(best.cards), c.expected);
    EXPECT_EQ(eval::best_omaha_value(cards(c.hole), cards(c.board)), best.value);
    EXPECT_EQ(eval::best_value(true, cards(c.hole), cards(c.board)), best.value);
  }
}

TEST(BestOmaha, RandomHandsAreTheBestOfTheSixtyCandidates) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 5000; ++i) {
    const std::vector<Card> all = deal(rng, 9);
    const std::vector<Card> hole(all.begin(), all.begin() + 4), board(all.begin() + 4, all.end());
    std::uint32_t best = 0;
    for (std::size_t a = 0; a < 4; ++a)
      for (std::size_t b = a + 1; b < 4; ++b)
        for (std::size_t c = 0; c < 5; ++c)
          for (std::size_t d = c + 1; d < 5; ++d)
            for (std::size_t e = d + 1; e < 5; ++e) {
              const std::vector<Card> five = {hole[a], hole[b], board[c], board[d], board[e]};
              best = std::max(best, reference_value(five));
            }
    ASSERT_EQ(eval::best_omaha(hole, board).value, best) << testing::text(all);
  }
}

TEST(BestValue, HoldemIsTheValueOfAllCards) {
  EXPECT_EQ(eval::best_value(false, cards("Ah Kh"), cards("Qh Jh Th 2c 3d")), 0x8C0000u);
  EXPECT_EQ(eval::best_value(false, cards("Ah Kh"), {}), 0x0CB000u);
}

}  // namespace
}  // namespace qev::poker
