/*
 * Chooses a table for the next entrant in one pass over the tournament's tables.
 */
#include "poker/tourney/seating.hpp"

namespace qev::poker::tourney {

std::optional<std::uint64_t> pick_table(const std::map<std::uint64_t, Room>& tables) {
  std::optional<std::uint64_t> best;
  std::size_t fewest = 0;
  for (const auto& [id, room] : tables) {
    const std::size_t open = room.open_seats().size();
    if (open == 0) continue;
    const std::size_t occupied = room.game.seats().size() - open;
    // Ids ascend and the test is strict, so ties keep the lower id: 4, 3, 3 picks the second.
    if (!best || occupied < fewest) {
      best = id;
      fewest = occupied;
    }
  }
  return best;
}

}  // namespace qev::poker::tourney
