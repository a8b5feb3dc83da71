// Where a tournament seats its next entrant: the table with the fewest
// players among those with an empty seat.
//
// Pure function.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "poker/room/room.hpp"

namespace qev::poker::tourney {

// The id of the table, among those with at least one empty seat, with the
// fewest occupied seats; the lowest id among equals. None when every table
// is full.
std::optional<std::uint64_t> pick_table(const std::map<std::uint64_t, Room>& tables);

}  // namespace qev::poker::tourney
