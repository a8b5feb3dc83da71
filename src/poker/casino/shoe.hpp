// Shoe: the card shoe of the casino's card games, several 52-card decks
// shuffled lazily. Each draw picks the next card uniformly among the cards
// not yet drawn, with one fair draw from the round's stream: the same as
// dealing from the top of a Fisher-Yates-shuffled shoe, at the cost of one
// draw per card dealt rather than one per card in the shoe.
//
// A plain value owned by one round.
#pragma once

#include <cstdint>
#include <vector>

#include "poker/card.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino {

struct Shoe {
  // Places 0..drawn-1 hold the cards dealt so far, in order; the rest are
  // the undrawn cards in no particular order. Drawing only swaps two places,
  // so the multiset of cards never changes.
  std::vector<Card> cards{};
  std::uint64_t drawn = 0;

  // The decks one after another, each in code order 0..51, nothing drawn.
  // REQUIRES: decks >= 1.
  static Shoe new_(unsigned decks);

  // The next card: with p = drawn mod n, swaps place p with place
  // p + below(n - p) and takes the card now at p. After all n cards the
  // shoe starts over at place 0 among all n.
  Card draw(FairStream& stream);
};

// One card for each of `entries`, in order, each drawn by the shoe's rule:
// a pass of a deal round the table.
std::vector<Card> deal_round(Shoe& shoe, FairStream& stream, std::size_t entries);

}  // namespace qev::poker::casino
