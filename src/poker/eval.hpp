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
// inline (its constants stay in registers in their loops) and flushes are
// valued out of line.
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
//
// Without a flush, a hand's value depends only on how many cards it holds of
// each rank. For the sets of up to seven cards the game deals, those counts
// are hashed (a perfect hash, built at start-up) to the value, so most
// evaluations are a few arithmetic steps and one table read. Flushes (about
// one seven-card hand in thirty) and larger sets take the rules in full.

namespace detail {

// The value table: rank counts, one nibble per rank, times `multiplier`;
// the top bucket_bits of the product pick a displacement, which moves the
// next slot_bits to the slot holding the value.
struct CountHash {
  static constexpr unsigned bucket_bits = 13;
  static constexpr unsigned slot_bits = 17;
  std::uint64_t multiplier = 0;
  std::array<std::uint32_t, std::size_t{1} << bucket_bits> displacement{};
  std::array<HandValue, std::size_t{1} << slot_bits> value{};
};
// Filled before main() runs; evaluate() must not run during static
// initialisation.
extern CountHash count_hash;

// The value of any set, by the rules in full.
HandValue evaluate_by_rules(CardMask cards);

// The number of cards of suit `s` (at most 13, so it fits the top nibble
// the sum lands in).
constexpr std::uint64_t suit_count(CardMask cards, unsigned s) {
  constexpr std::uint64_t kNibbleOnes = 0x1111111111111ull;  // one bit per rank
  return (((cards >> s) & kNibbleOnes) * (kNibbleOnes << 12)) >> 60;
}

// The number of cards of each rank, one nibble per rank.
constexpr std::uint64_t rank_counts(CardMask cards) {
  const std::uint64_t pairs = cards - ((cards >> 1) & 0x5555555555555555ull);
  return (pairs & 0x3333333333333333ull) + ((pairs >> 2) & 0x3333333333333333ull);
}

}  // namespace detail

inline HandValue evaluate(CardMask cards) {
  const std::uint64_t c0 = detail::suit_count(cards, 0), c1 = detail::suit_count(cards, 1),
                      c2 = detail::suit_count(cards, 2), c3 = detail::suit_count(cards, 3);
  // A suit of five or more (its count plus 3 reaches 8), or more than seven
  // cards: the rules in full.
  if (((c0 + 3) | (c1 + 3) | (c2 + 3) | (c3 + 3) | (c0 + c1 + c2 + c3)) & ~std::uint64_t{7}) [[unlikely]] {
    return detail::evaluate_by_rules(cards);
  }
  using H = detail::CountHash;
  const H& t = detail::count_hash;
  const std::uint64_t h = detail::rank_counts(cards) * t.multiplier;
  const std::uint64_t slot = (h >> (64 - H::bucket_bits - H::slot_bits)) ^ t.displacement[h >> (64 - H::bucket_bits)];
  return t.value[slot & ((std::uint64_t{1} << H::slot_bits) - 1)];
}

}  // namespace eval
}  // namespace qev::poker
