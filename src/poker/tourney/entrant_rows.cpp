#include "poker/tourney/entrant_rows.hpp"

#include <unordered_map>

#include "poker/chips.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::poker::tourney {

std::vector<EntrantView> entrant_rows(const Tourney& t) {
  // Where every seated name sits and with what, from one pass over the
  // tables rather than one per entrant.
  struct Seated {
    std::uint64_t table = 0;
    std::uint64_t chips = 0;
  };
  // A name holds at most one seat of a table (the engine refuses a second),
  // so its seats' chips summed over the tables are the first seat's of each.
  std::unordered_map<std::string_view, Seated> seated;
  for (const auto& [id, room] : t.tables) {
    for (const auto& seat : room.game.seats()) {
      if (!seat) continue;
      Seated& at = seated.try_emplace(seat->name, Seated{id, 0}).first->second;
      at.chips = sat_add(at.chips, room.chips_in_play(seat->name));
    }
  }

  const bool registering = t.phase == TourneyPhase::registering;
  std::vector<EntrantView> rows;
  rows.reserve(t.entrants.size());
  for (const Entrant& e : t.entrants) {
    EntrantView row{.uid = e.uid,
                    .name = e.name,
                    .bot = e.bot,
                    .chips = 0,
                    .place = e.place,
                    .prize = e.prize,
                    .table = std::nullopt,
                    .bounty = e.bounty,
                    .bounties_won = e.bounties_won};
    const auto at = seated.find(e.uid);
    if (at != seated.end()) row.table = at->second.table;
    if (e.place && *e.place != 1) {
      row.chips = 0;
    } else if (registering) {
      row.chips = t.rules.stack;
    } else if (at != seated.end()) {
      row.chips = at->second.chips;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qev::poker::tourney
