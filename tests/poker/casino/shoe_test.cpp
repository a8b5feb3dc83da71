/*
 * Tests that a shoe starts in a fixed card order and that its draws follow from the stream's
 * words. Where a deal has to be predicted, two streams start from one seed: one feeds the shoe
 * under test, the other a second shoe or a direct draw. The two sides agree only if they take the
 * same words in the same order.
 */
#include "poker/casino/shoe.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qev::poker::casino {
namespace {

TEST(Shoe, AFreshShoeIsItsDecksInCodeOrder) {
  const Shoe shoe = Shoe::new_(6);
  ASSERT_EQ(shoe.cards.size(), 312u);
  for (std::size_t i = 0; i < shoe.cards.size(); ++i) EXPECT_EQ(shoe.cards[i].code, i % 52);
  EXPECT_EQ(shoe.drawn, 0u);
}

// A fresh shoe holds code i % 52 at place i, so a drawn place of 60 would deal code 8.
TEST(Shoe, TheFirstCardIsThePlaceBelowTheShoeSize) {
  FairStream words(fair::test_seed(5));
  const std::uint32_t place = words.below(312);
  FairStream stream(fair::test_seed(5));
  Shoe shoe = Shoe::new_(6);
  EXPECT_EQ(shoe.draw(stream).code, place % 52);
}

TEST(Shoe, ADeckDealsEveryCardOnceThenStartsOver) {
  FairStream stream(fair::test_seed(6));
  Shoe shoe = Shoe::new_(1);
  std::vector<std::uint8_t> dealt;
  for (int i = 0; i < 52; ++i) dealt.push_back(shoe.draw(stream).code);
  std::sort(dealt.begin(), dealt.end());
  for (std::uint8_t i = 0; i < 52; ++i) EXPECT_EQ(dealt[i], i);
  const Card again = shoe.draw(stream);
  EXPECT_LT(again.code, 52);
  // The count runs on past the deck's 52 cards instead of returning to zero.
  EXPECT_EQ(shoe.drawn, 53u);
}

TEST(Shoe, TheSameKeyDealsTheSameCards) {
  FairStream a(fair::test_seed(9)), b(fair::test_seed(9));
  Shoe x = Shoe::new_(8), y = Shoe::new_(8);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(x.draw(a), y.draw(b));
}

TEST(Shoe, ARoundDealsOneCardPerEntryInOrder) {
  FairStream a(fair::test_seed(8)), b(fair::test_seed(8));
  Shoe one = Shoe::new_(6), other = Shoe::new_(6);
  const std::vector<Card> round = deal_round(one, a, 4);
  ASSERT_EQ(round.size(), 4u);
  for (const Card c : round) EXPECT_EQ(c, other.draw(b));
  EXPECT_EQ(one.drawn, 4u);
  EXPECT_TRUE(deal_round(one, a, 0).empty());
}

}  // namespace
}  // namespace qev::poker::casino
