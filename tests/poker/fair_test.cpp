// Expected values were computed independently with Python's hashlib and
// struct from the byte layouts (little-endian counters and lengths).
#include "poker/fair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "proto/encoding.hpp"

namespace qev::poker {
namespace {

// Every byte is different, so a dropped, repeated or swapped byte changes the expected results.
Seed seed_0_to_31() {
  Seed s;
  for (std::uint8_t i = 0; i < 32; ++i) s[i] = i;
  return s;
}

Seed filled(std::uint8_t b) {
  Seed s;
  s.fill(b);
  return s;
}

std::string hex(const Seed& s) { return encoding::hex_lower(s); }

// A block is 32 bytes and gives eight words, so ten words need two blocks.
TEST(FairStream, WordsAreLittleEndianBlocksInOrder) {
  FairStream stream(seed_0_to_31());
  const std::uint32_t expected[] = {15062697,  3179821609, 333630264, 532118224, 2233840268,
                                    19531602,  197456317,  3505661925, 759688964, 1060878296};
  for (std::uint32_t w : expected) EXPECT_EQ(stream.next_u32(), w);
  EXPECT_EQ(stream.counter(), 2u);  // the ninth word opened block 1
}

// Each call takes the next word of the sequence above and returns its remainder: the fourth word,
// 532118224, is 23 modulo 37. Even below(1), whose result can only be 0, uses up a word, and
// skipping it would shift every later result.
TEST(FairStream, BelowDrawsFromTheSameWords) {
  FairStream stream(seed_0_to_31());
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, 0}, {2, 1}, {6, 0}, {37, 23}, {10000, 268}, {52, 38}, {1000000, 456317}};
  for (auto [n, value] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(stream.below(n), value);
  }
}

// The limit is the largest multiple of n that fits in 32 bits. Under it each remainder is equally
// frequent; for 6, the four values from 4294967292 up would favour remainders 0 to 3.
TEST(FairStream, BelowLimitsMatchTheInlinedBoundsOfTheGames) {
  // Games state their rejection bounds directly; each is below(n)'s limit.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {1, 4294967295u},     {2, 4294967294u},    {6, 4294967292u},   {37, 4294967289u},
      {10000, 4294960000u}, {1000000, 4294000000u}, {1000, 4294967000u}};
  for (auto [n, limit] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(FairStream::below_limit(n), limit);
  }
}

TEST(Fair, Derivations) {
  const Seed seed = seed_0_to_31();
  EXPECT_EQ(hex(fair::commit(seed)),
            "34a1701dd5c453f4c1b7fa33f99b4b323c66a64f3cc8b38ecc03eb9d0befcbb6");
  EXPECT_EQ(hex(fair::derive(seed, fair::kBotsLabel)),
            "7133b09a11fbbf76dda9b707b8a0aab8d509c74c28b17507d4850b032d7f1c61");
  // One seed must give unrelated results for each label and for its commitment, or two uses would
  // share the same stream.
  EXPECT_NE(fair::derive(seed, fair::kBonfireLabel), fair::derive(seed, fair::kBotsLabel));
  EXPECT_NE(fair::derive(seed, fair::kBonfireLabel), fair::commit(seed));
  EXPECT_EQ(hex(fair::test_seed(1852405107)),
            "dc1a479ef681cfbdab7d6e9fb945c980b27150ee477e8a9768b578c8a39c6991");
}

// The digest belongs to the set of seeds, so neither the order in which they arrive nor a seed
// given twice may change it.
TEST(Fair, SeedsDigestIgnoresOrderAndRepeats) {
  const Seed a = filled(0xff), b = filled(0x01);
  const std::string expected = "908ade404d185eab67b2f54766491f546a902fa8d888605b0e2dc4ae967edadf";
  const Seed in_order[] = {b, a}, reversed[] = {a, b}, repeated[] = {a, b, a, b};
  EXPECT_EQ(hex(fair::seeds_digest(in_order)), expected);
  EXPECT_EQ(hex(fair::seeds_digest(reversed)), expected);
  EXPECT_EQ(hex(fair::seeds_digest(repeated)), expected);
  // No seeds at all is valid input with a fixed digest of its own.
  EXPECT_EQ(hex(fair::seeds_digest({})),
            "2341a176ed2786c0c96755851283780196f4443c2fddbe5f8d0beb3a0bf8c685");
}

TEST(Fair, DeckSeedAndShuffle) {
  // Out of order and with a repeat, as a caller may pass them.
  const Seed players[] = {filled(0xff), filled(0x01), filled(0xff)};
  const Seed deck_seed = fair::deck_seed(seed_0_to_31(), players, 7);
  EXPECT_EQ(hex(deck_seed), "52e5d5f2d7f08f3e9fbfdef278dc55d88bd8d68136fc27eae261604d54287b77");
  EXPECT_EQ(hex(fair::deck_seed(seed_0_to_31(), {}, 0)),
            "b4a586a3267faeda3c8dd1836436884e456cbe7f000cea38fc6dede011bd4b21");

  // The card code at each position of the shuffled deck, starting with code 7 on top at position
  // 0.
  const int expected[52] = {7,  17, 47, 21, 3,  13, 34, 15, 46, 36, 11, 39, 8,  33, 48, 40, 0,  38,
                            31, 45, 20, 9,  41, 44, 43, 49, 23, 50, 2,  14, 22, 4,  1,  19, 26, 29,
                            35, 27, 51, 37, 24, 6,  32, 16, 10, 42, 28, 25, 5,  30, 12, 18};
  const auto deck = fair::shuffle_deck(deck_seed);
  for (int i = 0; i < 52; ++i) EXPECT_EQ(deck[i].code, expected[i]) << "position " << i;
  // Shuffling again from the same seed gives the same deck, so no state is carried from one call
  // to the next.
  EXPECT_EQ(fair::shuffle_deck(deck_seed), deck);
}

TEST(Fair, CoinFlipsDrawOneAcceptedWordEach) {
  FairStream stream(seed_0_to_31());
  // Starts with one entry to show that flips are appended and earlier ones are kept.
  std::vector<bool> flips{true};
  fair::fill_coin_flips(stream, 4, 16, flips);
  // Twelve flips follow for the range 4 up to but not including 16. Each is true for an odd word:
  // 15062697 and 3179821609 give 1, 1, and 333630264 gives 0.
  const std::vector<bool> expected{true, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
  EXPECT_EQ(flips, expected);
  // An empty range and a reversed one add nothing.
  fair::fill_coin_flips(stream, 9, 9, flips);
  fair::fill_coin_flips(stream, 10, 3, flips);
  EXPECT_EQ(flips.size(), expected.size());
}

TEST(Fair, ParseHex32) {
  const std::string lower(64, 'a'), upper(64, 'A');
  EXPECT_EQ(fair::parse_hex32(lower), fair::parse_hex32(upper));
  EXPECT_EQ(fair::parse_hex32(lower), filled(0xaa));
  // Three of these have the right length, so only a check of each character rejects them. The sign
  // matters because number parsers in the standard library can accept a leading plus.
  for (std::string bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                          std::string(63, 'a') + " ", std::string("+a") + std::string(62, 'a')}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(fair::parse_hex32(bad));
  }
}

// A code is rank * 4 + suit, with rank 0 for Twos and 12 for Aces: the Ace of hearts is 12 * 4 + 2
// = 50. A rank above 12 or a suit above 3 gives no card.
TEST(Card, CodesAndTexts) {
  EXPECT_EQ(Card::new_(12, 2)->fmt(), "Ah");
  EXPECT_EQ(Card::new_(8, 0)->fmt(), "Tc");
  EXPECT_EQ(Card::new_(0, 3)->code, 3);
  EXPECT_FALSE(Card::new_(13, 0));
  EXPECT_FALSE(Card::new_(0, 4));
  EXPECT_EQ((Card{51}.rank()), 12u);
  EXPECT_EQ((Card{51}.suit()), 3u);
}

}  // namespace
}  // namespace qev::poker
