// Cards written as text in tests: "As Kd 2c" is the ace of spades, the king
// of diamonds and the two of clubs.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "poker/card.hpp"

namespace qev::poker::testing {

inline Card card(std::string_view text) {
  static constexpr std::string_view kRanks = "23456789TJQKA", kSuits = "cdhs";
  if (text.size() != 2 || kRanks.find(text[0]) == std::string_view::npos ||
      kSuits.find(text[1]) == std::string_view::npos) {
    throw std::invalid_argument("not a card: " + std::string(text));
  }
  return *Card::new_(static_cast<unsigned>(kRanks.find(text[0])), static_cast<unsigned>(kSuits.find(text[1])));
}

inline std::vector<Card> cards(std::string_view text) {
  std::vector<Card> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(card(word));
  return out;
}

inline std::string text(const std::vector<Card>& list) {
  std::string out;
  for (Card c : list) out += (out.empty() ? "" : " ") + c.fmt();
  return out;
}

}  // namespace qev::poker::testing
