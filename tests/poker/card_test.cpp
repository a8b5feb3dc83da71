/*
 * Pins how a card's number maps to words, text and a mask bit: the code is rank times four plus
 * suit, with ranks running from Two at 0 to Ace at 12.
 */
#include "poker/card.hpp"

#include <gtest/gtest.h>

namespace qev::poker {
namespace {

TEST(Cards, RankWords) {
  EXPECT_EQ(cards::rank_name(12), "Ace");
  EXPECT_EQ(cards::rank_plural(12), "Aces");
  EXPECT_EQ(cards::rank_plural(4), "Sixes");
  EXPECT_EQ(cards::rank_name(0), "Two");
  EXPECT_EQ(cards::rank_plural(8), "Tens");
}

TEST(Cards, Mask) {
  EXPECT_EQ(cards::mask({}), 0u);
  // The repeated card sets the same bit again, so it changes nothing.
  const Card both[] = {Card{0}, Card{51}, Card{51}};
  EXPECT_EQ(cards::mask(both), (CardMask{1} << 51) | 1u);
  EXPECT_EQ(Card::new_(12, 3)->code, 51);
}

TEST(Cards, Text) {
  EXPECT_EQ(Card::new_(12, 3)->to_text(), "As");
  EXPECT_EQ(Card::new_(8, 1)->to_text(), "Td");
  EXPECT_EQ(Card{0}.to_text(), "2c");
}

}  // namespace
}  // namespace qev::poker
