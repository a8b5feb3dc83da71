// The rows of a tournament's entrants as its views show them: who each
// entrant is, the chips it has, its place and prize, the table it sits at
// and its bounties.
//
// Pure function.
#pragma once

#include <vector>

#include "poker/msg/table.hpp"

namespace qev::poker {
class Tourney;
}

namespace qev::poker::tourney {

// One row per entrant, in the entrants' order. `table` is the first table,
// in id order, with a seat held by the entrant's uid. `chips`: 0 for an
// entrant placed other than first; the starting chips while registering;
// otherwise, over the tables in id order, the chips of the first seat of
// each holding the uid (the stack it was dealt in with while that table
// plays a hand), 0 at no table.
std::vector<EntrantView> entrant_rows(const Tourney& t);

}  // namespace qev::poker::tourney
