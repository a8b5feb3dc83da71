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
// nanoseconds: the bots call it hundreds of times per decision.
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
HandValue evaluate(CardMask cards);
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

}  // namespace eval
}  // namespace qev::poker
