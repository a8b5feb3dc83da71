// An independent hand evaluator for checking the real one: plain and slow.
// A set of at most five cards is valued by grouping equal ranks (largest
// group first, higher rank first among equals) and testing for a flush and a
// straight; a larger set by trying every five-card subset and keeping the
// best. The value layout is the evaluator's: category in bits 20-23, rank
// nibbles from bits 16-19 down.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "poker/card.hpp"

namespace qev::poker::testing {

inline std::uint32_t reference_small(std::span<const Card> hand) {
  std::array<int, 13> count{};
  for (Card c : hand) ++count[c.rank()];
  std::vector<std::pair<int, int>> groups;  // (count, rank)
  for (int r = 12; r >= 0; --r) {
    if (count[r]) groups.emplace_back(count[r], r);
  }
  std::stable_sort(groups.begin(), groups.end(), [](auto a, auto b) { return a.first > b.first; });

  const bool five = hand.size() == 5;
  const bool flush = five && std::all_of(hand.begin(), hand.end(), [&](Card c) { return c.suit() == hand[0].suit(); });
  int top = -1;
  if (five && groups.size() == 5) {
    if (groups[0].second - groups[4].second == 4) top = groups[0].second;
    else if (groups[0].second == 12 && groups[1].second == 3) top = 3;  // A-5-4-3-2
  }
  auto value = [](unsigned category, std::vector<int> ranks) {
    std::uint32_t v = category << 20;
    for (std::size_t i = 0; i < ranks.size() && i < 5; ++i) v |= static_cast<std::uint32_t>(ranks[i]) << (16 - 4 * i);
    return v;
  };
  std::vector<int> ranks;
  for (auto [n, r] : groups) ranks.push_back(r);
  if (flush && top >= 0) return value(8, {top});
  if (groups[0].first == 4) return value(7, ranks);
  if (groups[0].first == 3 && groups.size() > 1 && groups[1].first == 2) return value(6, ranks);
  if (flush) return value(5, ranks);
  if (top >= 0) return value(4, {top});
  if (groups[0].first == 3) return value(3, ranks);
  if (groups[0].first == 2 && groups.size() > 1 && groups[1].first == 2) return value(2, ranks);
  if (groups[0].first == 2) return value(1, ranks);
  return value(0, ranks);
}

inline std::uint32_t reference_value(std::span<const Card> hand) {
  if (hand.size() <= 5) return hand.empty() ? 0 : reference_small(hand);
  std::uint32_t best = 0;
  const std::size_t n = hand.size();
  std::array<Card, 5> pick;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      for (std::size_t c = b + 1; c < n; ++c)
        for (std::size_t d = c + 1; d < n; ++d)
          for (std::size_t e = d + 1; e < n; ++e) {
            pick = {hand[a], hand[b], hand[c], hand[d], hand[e]};
            best = std::max(best, reference_small(pick));
          }
  return best;
}

}  // namespace qev::poker::testing
