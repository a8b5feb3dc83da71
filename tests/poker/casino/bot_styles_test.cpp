/*
 * Checks the text that describes a bot style at a given table: styles run from 0 to 4, and number
 * 5 gives an empty text, not an error.
 */
#include "poker/casino/bot_styles.hpp"

#include <gtest/gtest.h>

namespace qev::poker::casino {
namespace {

TEST(BotStyles, EachTableWordsTheFiveStyles) {
  EXPECT_EQ(style_text(StyledTable::baccarat, 0), "Banker every coup: the best odds there are");
  EXPECT_EQ(style_text(StyledTable::craps, 4), "the dark side: don't pass, and a hunch the hard way");
  EXPECT_EQ(style_text(StyledTable::roulette, 2), "straight up on its lucky number and its neighbours on the wheel");
  EXPECT_EQ(style_text(StyledTable::roulette, 5), "");
}

}  // namespace
}  // namespace qev::poker::casino
