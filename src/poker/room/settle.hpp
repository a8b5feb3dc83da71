// The small computations of a hand's settlement that others share: a seat's
// best hand in words, and who knocked a player out.
//
// Pure functions.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "poker/game.hpp"
#include "poker/progress/hands.hpp"
#include "poker/room/room.hpp"

namespace qev::poker::room {

// The best hand of `hole` with `board` under the table's variant (Omaha:
// exactly two hole cards and three of the board), with its category and
// description; none without hole cards.
std::optional<progress::SeatHand> seat_hand_text(const Game& game, std::span<const Card> hole,
                                                 std::span<const Card> board);

// The first seat, in seat order, that holds the same player as at the deal
// and more chips than it was dealt in with: the knocker of a knockout.
std::optional<SeatIndex> knocker(std::span<const std::optional<SeatAtDeal>> at_deal,
                                 std::span<const std::optional<Seat>> now);

}  // namespace qev::poker::room
