/*
 * Lays the decks end to end and deals by shuffling one place per draw, so a shoe's state is its
 * card order plus the count drawn.
 */
#include "poker/casino/shoe.hpp"

#include <utility>

namespace qev::poker::casino {

Shoe Shoe::new_(unsigned decks) {
  Shoe shoe;
  shoe.cards.reserve(std::size_t{decks} * 52);
  for (unsigned d = 0; d < decks; ++d)
    for (std::uint8_t c = 0; c < 52; ++c) shoe.cards.push_back(Card{c});
  return shoe;
}

Card Shoe::draw(FairStream& stream) {
  const std::uint64_t n = cards.size();
  const std::uint64_t p = drawn % n;
  // As p is below n, the bound is at least 1.
  const std::uint64_t r = stream.below(static_cast<std::uint32_t>(n - p));
  std::swap(cards[p], cards[p + r]);
  ++drawn;
  return cards[p];
}

std::vector<Card> deal_round(Shoe& shoe, FairStream& stream, std::size_t entries) {
  std::vector<Card> out;
  out.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) out.push_back(shoe.draw(stream));
  return out;
}

}  // namespace qev::poker::casino
