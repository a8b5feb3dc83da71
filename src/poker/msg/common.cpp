/*
 * Writes a card as rank then suit: rank 12, suit 3 gives "As".
 */
#include "poker/card.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker {

void write_json(json::Writer& w, Card c) {
  const char text[2] = {"23456789TJQKA"[c.rank() % 13], "cdhs"[c.suit()]};
  w.string(std::string_view(text, 2));
}

}  // namespace qev::poker
