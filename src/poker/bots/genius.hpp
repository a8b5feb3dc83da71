// The genius bot, and genius::decide, the one decision entry for bots of
// every level. Where the other levels compare a noisy equity with
// thresholds, the genius models each opponent (how wide a range its preflop
// action suggests, whether its later action suggests strength, how often it
// bluffs), simulates against hands sampled from those ranges, plays short
// stacks push-or-fold, sizes its raises from the pot and plays its
// personality at half strength.
//
// Pure apart from advancing the stream, except the preflop table, which is
// built once per process on first use (thread-safe) and read-only after.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "poker/bots/strategy.hpp"

namespace qev::poker::genius {

// What the genius takes an opponent still in the hand to hold.
struct OpponentModel {
  double range = 0;       // the top fraction of starting hands
  double aggression = 0;  // how often it bets without a made hand
  // 0: raised after the flop in this hand; 1: called after the flop and
  // never raised; 2: neither.
  std::uint8_t class_ = 2;
};

// The 169 Hold'em starting-hand classes, index row * 13 + column over ranks
// 0 (Two) .. 12 (Ace): a pair on the diagonal, suited with the higher rank as
// the row, offsuit with the higher rank as the column. Each value is the
// share of the 1326 starting combinations that rank above the class plus
// half its own: 0 is the best class, values near 1 the worst.
const std::array<float, 169>& preflop_table();

// The class of two hole cards.
std::size_t hand_class(Card a, Card b);

// How strong the hole cards are before the flop, 0 strongest: the table
// value for two Hold'em cards, else a score of high cards, pairs, suits and
// connectedness.
double preflop_strength(bool omaha, std::span<const Card> hole);

// (category 0..8, whether there is a flush or straight draw) of the hole
// cards with a board of 3 to 5 cards; (0, false) before the flop.
std::pair<unsigned, bool> hand_strength(bool omaha, std::span<const Card> hole, std::span<const Card> board);

// The top fraction of starting hands `seat` is taken to hold, from its
// preflop actions in this hand and its table statistics.
double range_of(const BotView& view, SeatIndex seat);

// A model of every other player still in the hand, in the view's order.
std::vector<OpponentModel> opponent_profiles(const BotView& view);

// The bot's equity against hands sampled to fit the models. 1.0 without
// models; 1 / (models + 1) when the deck is too small (nothing drawn then).
double equity_vs_models(bool omaha, std::span<const Card> hole, std::span<const Card> board,
                        std::span<const OpponentModel> models, std::uint64_t trials, FairStream& stream);

// A bot's decision at its turn: the wildcard's mode for this hand, then the
// genius path for Level::genius and the level strategy for the others.
bots::Decision decide(const BotView& view, Level level, const BotProfile& profile, FairStream& stream);

}  // namespace qev::poker::genius
