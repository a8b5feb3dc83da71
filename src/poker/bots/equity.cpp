/*
 * Plays out the rest of a hand many times with random cards and averages how the bot does.
 * remaining_deck lists the unseen cards; equity shuffles them in place, values every hand and adds
 * a win, a share of a tie or nothing. Between trials only the running score, the deck's order and
 * the stream's position carry over.
 */
#include "poker/bots/equity.hpp"

#include "poker/eval.hpp"

namespace qev::poker::bots {

RemainingDeck remaining_deck(std::span<const Card> hole, std::span<const Card> board) {
  const CardMask taken = cards::mask(hole) | cards::mask(board);
  RemainingDeck deck;
  for (std::uint8_t c = 0; c < 52; ++c) {
    if (!(taken >> c & 1u)) deck.cards[deck.size++] = Card{c};
  }
  return deck;
}

double equity(bool omaha, std::span<const Card> hole, std::span<const Card> board, std::uint64_t opponents,
              std::uint64_t trials, FairStream& stream) {
  if (opponents == 0) return 1.0;
  RemainingDeck deck = remaining_deck(hole, board);
  const std::uint64_t h = hole.size();
  const std::uint64_t missing = board.size() < 5 ? 5 - board.size() : 0;
  // Opponents' cards come first, then the board: two Hold'em opponents on a flop need 2 x 2 + 2 =
  // 6 cards, hands in places 0 to 3 and board in 4 and 5.
  const std::uint64_t need = opponents * h + missing;
  if (deck.size < need || trials == 0) return 1.0 / static_cast<double>(opponents + 1);

  std::array<Card, 5> full_board{};
  std::copy(board.begin(), board.begin() + static_cast<std::ptrdiff_t>(5 - missing), full_board.begin());
  double score = 0;
  for (std::uint64_t t = 0; t < trials; ++t) {
    // Each place draws evenly from itself and the cards behind it, so the order left by the last
    // trial adds no bias.
    for (std::uint32_t i = 0; i < need; ++i) std::swap(deck.cards[i], deck.cards[i + stream.below(deck.size - i)]);
    std::copy(deck.cards.begin() + static_cast<std::ptrdiff_t>(opponents * h),
              deck.cards.begin() + static_cast<std::ptrdiff_t>(need), full_board.begin() + (5 - missing));
    const std::span<const Card> shown(full_board);
    const std::span<const Card> dealt(deck.cards.data(), need);
    // Hold'em values the masks of all seven cards; Omaha needs two of the
    // hole cards and three of the board.
    const CardMask board_mask = cards::mask(shown);
    auto value_of = [&](std::span<const Card> cards) {
      return omaha ? eval::best_omaha_value(cards, shown) : eval::evaluate(cards::mask(cards) | board_mask);
    };
    const HandValue mine = value_of(hole);
    HandValue best = 0;
    std::uint64_t ties = 0;
    for (std::uint64_t k = 0; k < opponents; ++k) {
      const HandValue v = value_of(dealt.subspan(k * h, h));
      if (v > best) best = v;
      if (v == mine) ++ties;
    }
    if (best < mine) score += 1;
    else if (best == mine) score += 1.0 / static_cast<double>(ties + 1);
  }
  return score / static_cast<double>(trials);
}

}  // namespace qev::poker::bots
