// Card: one playing card of the 52-card deck, as the one-byte code the whole
// casino shares: rank * 4 + suit, rank 0 = Two ... 12 = Ace, suit 0..3 in the
// order clubs, diamonds, hearts, spades. A deck is the codes 0..51.
//
// Plain value; every function is pure.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qev::json {
class Writer;
}

namespace qev::poker {

using CardMask = std::uint64_t;  // bit n stands for card n; bits 52..63 stay 0

struct Card {
  std::uint8_t code = 0;

  // Nothing for a rank above 12 or a suit above 3.
  static constexpr std::optional<Card> new_(unsigned rank, unsigned suit) {
    if (rank > 12 || suit > 3) return std::nullopt;
    return Card{static_cast<std::uint8_t>(rank * 4 + suit)};
  }

  constexpr unsigned rank() const { return code >> 2; }
  constexpr unsigned suit() const { return code & 3u; }
  constexpr CardMask bit() const { return CardMask{1} << code; }

  // Two characters, rank then suit: "Ah" for the ace of hearts, "Tc" for the
  // ten of clubs.
  // REQUIRES: a card of the deck (code below 52).
  std::string fmt() const {
    assert(code < 52);
    return {"23456789TJQKA"[rank()], "cdhs"[suit()]};
  }
  // The same text, for the callers that name it so: "As", "Td", "2c".
  std::string to_text() const { return fmt(); }

  friend constexpr bool operator==(Card, Card) = default;
  friend constexpr auto operator<=>(Card, Card) = default;
};

// Writes the card as its two characters, a JSON string ("Th"): the form of
// a card in every message and record (poker/msg/common.cpp).
void write_json(json::Writer& w, Card c);

namespace cards {

inline constexpr std::array<std::string_view, 13> kRankNames = {
    "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten", "Jack", "Queen", "King", "Ace"};
inline constexpr std::array<std::string_view, 13> kRankPlurals = {
    "Twos", "Threes", "Fours", "Fives", "Sixes", "Sevens", "Eights",
    "Nines", "Tens", "Jacks", "Queens", "Kings", "Aces"};

// The rank's word, "Two" ... "Ace", and its plural, "Twos" ... "Aces": the
// words of hand descriptions and history lines. REQUIRES: rank <= 12.
constexpr std::string_view rank_name(unsigned rank) {
  assert(rank < 13);
  return kRankNames[rank];
}
constexpr std::string_view rank_plural(unsigned rank) {
  assert(rank < 13);
  return kRankPlurals[rank];
}

// The set of the cards; a card given twice sets its bit once.
constexpr CardMask mask(std::span<const Card> list) {
  CardMask m = 0;
  for (Card c : list) m |= CardMask{1} << (c.code & 63u);
  return m;
}

}  // namespace cards
}  // namespace qev::poker
