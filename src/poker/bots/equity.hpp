// Monte Carlo estimates of a bot's chance to win: its hole cards against
// random opponents' cards and random run-outs of the board, every random
// number from the fair stream the caller passes in (the hand's bots stream at
// a table), so that the same seed gives the same estimate on every machine.
//
// Pure apart from advancing the stream.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "poker/card.hpp"
#include "poker/fair.hpp"

namespace qev::poker::bots {

// The share of `trials` run-outs that the bot's hand wins against
// `opponents` random hands (a tie among c + 1 best hands scores 1 / (c + 1)).
// 1.0 without opponents; 1 / (opponents + 1) when the deck holds too few
// cards for the opponents and the rest of the board, or for no trials; in
// these cases nothing is drawn. The deck is not rebuilt between trials: each
// trial shuffles on from the order the last one left.
double equity(bool omaha, std::span<const Card> hole, std::span<const Card> board, std::uint64_t opponents,
              std::uint64_t trials, FairStream& stream);

// The cards that are in neither list, ascending: the deck a simulation draws
// from.
struct RemainingDeck {
  std::array<Card, 52> cards;
  std::uint32_t size = 0;
};
RemainingDeck remaining_deck(std::span<const Card> hole, std::span<const Card> board);

}  // namespace qev::poker::bots
