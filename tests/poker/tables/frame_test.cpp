/*
 * Checks the helpers that the table rooms share: deriving a round's seed, cutting table names,
 * naming bots and choosing their profiles, and timing their waits. Expected seeds are hashed from
 * bytes laid out by hand, so a change in the layout fails here. Name draws use scripted words, and
 * timing tests use streams made from fixed test seeds, so each run repeats exactly.
 */
#include "poker/tables/frame.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "proto/crypto.hpp"

namespace qev::poker::tables {
namespace frame_test {

using testing::filled;
using testing::ScriptedRandom;

TEST(RoomSeed, HashesTheLabelTheHouseTheSeatsInOrderAndTheRound) {
  // Bettors at seats 4 and 1: the seat-1 entry is hashed first.
  const Seed house = filled(0xaa), at1 = filled(0x11), at4 = filled(0x44);
  // The layout has no separators or counts: label, house seed, one byte of seat number before each
  // seat's seed, then the round as eight bytes, lowest first. 263 is 0x0107, hence 07 01.
  Bytes message;
  const std::string_view label = "qev blackjack table v1";
  message.insert(message.end(), label.begin(), label.end());
  message.insert(message.end(), house.begin(), house.end());
  message.push_back(1);
  message.insert(message.end(), at1.begin(), at1.end());
  message.push_back(4);
  message.insert(message.end(), at4.begin(), at4.end());
  for (std::uint8_t b : {0x07, 0x01, 0, 0, 0, 0, 0, 0}) message.push_back(b);  // round 263
  EXPECT_EQ(room_seed(label, house, {{4, at4}, {1, at1}}, 263), crypto::sha256(ByteView(message)));

  // Without bettors the round follows the house seed directly.
  Bytes bare(label.begin(), label.end());
  bare.insert(bare.end(), house.begin(), house.end());
  for (int i = 0; i < 8; ++i) bare.push_back(i == 0 ? 1 : 0);
  EXPECT_EQ(room_seed(label, house, {}, 1), crypto::sha256(ByteView(bare)));
}

TEST(TableName, KeepsTheFirstFortyCharacters) {
  EXPECT_EQ(table_name("Hearth"), "Hearth");
  std::string accents;
  // Each é takes two bytes in UTF-8, so a limit counted in bytes would keep only 20 of them.
  for (int i = 0; i < 45; ++i) accents += "é";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "é";
  EXPECT_EQ(table_name(accents), forty);
}

TEST(BotNames, AreDrawnFromTheFreeNamesThenFallBackToBot) {
  ScriptedRandom random;
  const std::vector<std::string_view> taken = {"Ace", "Cinder"};
  random.push_word(1);  // below(12): the second free name
  EXPECT_EQ(draw_bot_name(kBotNames, taken, random), "Dusk");
  // With every name taken there is nothing to draw, and no word is scripted for this call.
  EXPECT_EQ(draw_bot_name(kBotNames, kBotNames, random), "Bot");
  EXPECT_EQ(bot_player("bj", "Dusk"), "bot:bj:Dusk");
  EXPECT_EQ(bot_player("dom", "Tía Cuca"), "bot:dom:Tía Cuca");
}

TEST(BotNames, PickTheProfileByTheFirstWordIgnoringCase) {
  EXPECT_EQ(profile_for("Gale").name, "Gale");
  EXPECT_EQ(profile_for("gALE the second").name, "Gale");
  EXPECT_EQ(profile_for("Bot").name, "Bot");
  // No domino name is a profile's: they all play the default.
  for (std::string_view n : kDominoBotNames) EXPECT_EQ(profile_for(n).name, "Bot") << n;
}

TEST(WaitTime, StaysWithinItsBoundsAtTheExtremesOfTheStream) {
  // A stream whose first words are tiny gives u1 near 0 (a very long
  // normal deviate); whatever it gives, the time is clamped.
  for (std::uint64_t k = 0; k < 500; ++k) {
    FairStream s(fair::test_seed(k));
    const std::uint64_t t = wait_time(s, 9300, profile_for("Moss"), 500, 9000);
    EXPECT_GE(t, 500u);
    EXPECT_LE(t, 9000u);
  }
  EXPECT_EQ(clamp_ms(-3.0, 400, 9000), 400u);
  // 1e300 does not fit in 64 bits, so the bound must be applied before the conversion to an
  // integer. Fractions are cut, not rounded: 1234.9 gives 1234.
  EXPECT_EQ(clamp_ms(1e300, 400, 9000), 9000u);
  EXPECT_EQ(clamp_ms(1234.9, 400, 9000), 1234u);
}

TEST(Uniform, IsTheShiftedThousandthsOfTheBelowDraw) {
  // Two streams from one seed give the same draws, so one can predict the other. The added half
  // keeps the result strictly between 0 and 1, from 0.0000005 to 0.9999995.
  FairStream a(fair::test_seed(3)), b(fair::test_seed(3));
  EXPECT_DOUBLE_EQ(uniform(a), (b.below(1'000'000) + 0.5) / 1e6);
}

}  // namespace frame_test
}  // namespace qev::poker::tables
