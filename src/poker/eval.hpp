// Hand evaluation: the 32-bit HandValue that ranks any set of cards, the
// best five cards under the Hold'em rule (any five) and the Omaha rule
// (exactly two hole cards and three board cards), and the one-line
// description players see ("Full House, Kings over Twos").
//
// HandValue layout: bits 20-23 the category (0 high card, 1 one pair, 2 two
// pair, 3 three of a kind, 4 straight, 5 flush, 6 full house, 7 four of a
// kind, 8 straight flush), then five 4-bit rank nibbles from bits 16-19
// down, highest first; unused nibbles are 0. A larger value is a better
// hand; equal values are equal hands.
//
// Pure functions. `evaluate` allocates nothing and runs in a few
// nanoseconds: the bots call it hundreds of times per decision, so it is
// inline (its constants stay in registers in their loops) and the rarer made
// hands are valued out of line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "poker/card.hpp"

namespace qev::poker {

using HandValue = std::uint32_t;
using RankMask = std::uint16_t;  // bit r stands for rank r

// A hand value with the five cards that make it.
struct BestHand {
  HandValue value = 0;
  std::vector<Card> cards;
  bool operator==(const BestHand&) const = default;
};

namespace eval {

enum Category : unsigned {
  high_card,
  one_pair,
  two_pair,
  three_of_a_kind,
  straight,
  flush,
  full_house,
  four_of_a_kind,
  straight_flush,
};

// The value of the best five-card hand in `cards` (0 for no cards). Callers
// pass 0 to 7 cards; a larger set goes through the same steps.
inline HandValue evaluate(CardMask cards);
HandValue evaluate_cards(std::span<const Card> cards);

constexpr unsigned category(HandValue v) { return v >> 20; }

// "Full House, Kings over Twos", "Ace High", "Royal Flush".
// REQUIRES: category(v) <= 8, which holds for every value evaluate gives.
std::string describe(HandValue v);

// Up to n of the highest ranks in `ranks`, highest first.
std::vector<unsigned> top_ranks(RankMask ranks, std::size_t n);

// Every k-element subset of the positions 0..n-1, each ascending, in
// lexicographic order; empty when n < k. REQUIRES: 1 <= k <= 5.
std::vector<std::vector<std::size_t>> combinations(std::size_t n, std::size_t k);

// The best five of all `cards`. Five or fewer cards are returned as they
// came; otherwise the first combination (in lexicographic order of
// positions) that reaches the best value.
BestHand best_holdem(std::span<const Card> cards);

// The best hand of exactly two hole cards and three board cards, as those
// two then those three; value 0 and no cards with fewer than two hole cards
// or three board cards. Ties go to the first candidate, hole pairs outer.
BestHand best_omaha(std::span<const Card> hole, std::span<const Card> board);
HandValue best_omaha_value(std::span<const Card> hole, std::span<const Card> board);

// The Omaha value with `omaha`, else the value of hole and board together.
HandValue best_value(bool omaha, std::span<const Card> hole, std::span<const Card> board);

// ---------------------------------------------------------------------------
// How evaluate() works.

namespace detail {

// Swaps the bits selected by `mask` with the bits `shift` places above them.
constexpr std::uint64_t delta_swap(std::uint64_t x, unsigned shift, std::uint64_t mask) {
  const std::uint64_t t = ((x >> shift) ^ x) & mask;
  return x ^ t ^ (t << shift);
}

// A card mask holds one nibble per rank (bit 4 * rank + suit). Transposed as
// a 16 x 4 bit matrix, it becomes four 16-bit lanes, lane s holding the rank
// mask of suit s: first each 4 x 4 block of bits (four ranks by four suits)
// is transposed, then the 4 x 4 matrix of nibbles.
constexpr std::uint64_t suit_lanes(CardMask m) {
  m = delta_swap(m, 3, 0x0A0A0A0A0A0A0A0Aull);
  m = delta_swap(m, 6, 0x00CC00CC00CC00CCull);
  m = delta_swap(m, 12, 0x0000F0F00000F0F0ull);
  return delta_swap(m, 24, 0x00000000FF00FF00ull);
}

// The lanes holding five or more cards, as bit 4 of each such lane. The
// counts are summed within each lane at once (at most 13 each).
constexpr std::uint64_t flush_lanes(std::uint64_t lanes) {
  std::uint64_t x = lanes - ((lanes >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  x = (x + (x >> 8)) & 0x00FF00FF00FF00FFull;
  return (x + 0x000B000B000B000Bull) & 0x0010001000100010ull;
}

// Per 13-bit rank mask: the five highest ranks as nibbles from bits 16-19
// down, and the top rank of the highest straight plus one (0 for none; the
// Ace also counts below the Two). Built at compile time in eval.cpp; they
// replace loops that branch on every rank.
struct RankTables {
  std::array<HandValue, 8192> top5{};
  std::array<std::uint8_t, 8192> straight{};
};
extern const RankTables kRankTables;

// The value of a set holding a flush, a straight, or three or more cards of
// a rank: the rules from the straight flush down, first match wins.
HandValue made_hand(std::uint64_t lanes, std::uint64_t flushes, unsigned any, unsigned pairs, unsigned three_plus,
                    unsigned four);

}  // namespace detail

inline HandValue evaluate(CardMask cards) {
  const std::uint64_t lanes = detail::suit_lanes(cards);
  // Clubs with diamonds and hearts with spades side by side, then the two
  // halves together: lane 0 ends up holding the ranks with one card or more,
  // two or more, three or more, and four.
  const std::uint64_t both = lanes & (lanes >> 16), either = lanes | (lanes >> 16);
  const unsigned any = (either | either >> 32) & 0x1FFF;
  const unsigned two_plus = ((either & either >> 32) | both | both >> 32) & 0x1FFF;
  const unsigned three_plus = ((both & either >> 32) | (either & both >> 32)) & 0x1FFF;
  const unsigned pairs = two_plus & ~three_plus;
  const std::uint64_t flushes = detail::flush_lanes(lanes);
  const detail::RankTables& t = detail::kRankTables;

  // Most hands hold at best pairs: those are valued without a branch, and
  // the rest (a sixth of seven-card hands) take the rules in full.
  if (flushes | three_plus | t.straight[any]) [[unlikely]] {
    return detail::made_hand(lanes, flushes, any, pairs, three_plus, (both & both >> 32) & 0x1FFF);
  }
  const HandValue top_pairs = t.top5[pairs];
  const unsigned p0 = top_pairs >> 16, p1 = (top_pairs >> 12) & 0xF;
  // The kickers: the highest other ranks, below the pairs' nibbles.
  const HandValue two = two_pair << 20 | (top_pairs & 0xFF000) | ((t.top5[any & ~(1u << p0) & ~(1u << p1)] >> 8) & 0xF00);
  const HandValue one = one_pair << 20 | p0 << 16 | ((t.top5[any & ~(1u << p0)] >> 4) & 0xFFF0);
  const HandValue high = t.top5[any];
  // Chosen by masks: which of the three a random hand holds is a coin toss
  // that a branch would keep mispredicting.
  const HandValue is_two = 0u - HandValue{(pairs & (pairs - 1)) != 0};
  const HandValue is_one = (0u - HandValue{pairs != 0}) & ~is_two;
  return (two & is_two) | (one & is_one) | (high & ~(is_two | is_one));
}

}  // namespace eval
}  // namespace qev::poker
