// Seat rules that several of the room's commands share. Internal to the
// room.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "poker/room/room.hpp"

namespace qev::poker::room {

// Seats a player through the engine, refusing a seat that is empty but
// still the hand's (its player stood up after folding) with "that seat's in
// the hand being played: after it"; otherwise the engine's refusals.
[[nodiscard]] Result<void, std::string> take_seat(Room& room, SeatIndex seat, std::string_view name,
                                                  std::string_view display, std::uint64_t chips);

// The chips a seated player has on the table: while a hand is in play, the
// stack they were dealt in with (what they put in still counts as theirs
// until the hand is settled); otherwise, and for a seat not dealt in, the
// stack. REQUIRES: the seat is occupied.
std::uint64_t stack_at_stake(const Room& room, SeatIndex seat);

}  // namespace qev::poker::room
