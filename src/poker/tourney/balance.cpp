// Keeping a tournament's tables even as players drop out: one player moves
// from the fullest table to the emptiest, or, once fewer tables would do,
// the table with the fewest players is broken and its players seated at the
// others. A table is only touched between hands: until its hand is over it
// is held, so that it deals no new one.
#include <algorithm>

#include "poker/tourney/tourney.hpp"

namespace qev::poker {
namespace {

std::size_t players(const Room& table) {
  const auto& seats = table.game.seats();
  return static_cast<std::size_t>(std::count_if(seats.begin(), seats.end(), [](const auto& s) { return s.has_value(); }));
}

bool between_hands(const Room& table) { return std::holds_alternative<room::Idle>(table.phase); }

SeatLook look_of(const Unseated& u) { return SeatLook{u.card_back, u.frame, u.look_level}; }

}  // namespace

bool Tourney::balance(std::uint64_t& next_table_id, TickOutput& out) {
  if (tables.empty()) return false;
  const std::uint64_t needed = std::max<std::uint64_t>((alive() + rules.seats - 1) / rules.seats, 1);

  if (tables.size() <= needed) {
    // The fullest (the highest id among equals) and the emptiest (the lowest
    // id among equals).
    Room* fullest = nullptr;
    Room* emptiest = nullptr;
    for (auto& [table_id, table] : tables) {
      if (!fullest || players(table) >= players(*fullest)) fullest = &table;
      if (!emptiest || players(table) < players(*emptiest)) emptiest = &table;
    }
    if (players(*fullest) < players(*emptiest) + 2) {
      for (auto& [table_id, table] : tables) table.held = false;
      return false;
    }
    fullest->held = true;
    if (!between_hands(*fullest)) return false;

    const std::optional<Unseated> moved = fullest->unseat(fullest->seated().front().first, out);
    fullest->held = false;
    if (!moved) return false;
    const SeatIndex seat = emptiest->open_seats().front();
    if (emptiest->seat_entrant(moved->name, moved->display, seat, moved->stack, look_of(*moved), moved->level, out)) {
      if (moved->timeouts > 0) emptiest->set_missed_turns(seat, moved->timeouts);
    } else {
      seat_anywhere(moved->name, moved->display, look_of(*moved), moved->level, moved->stack, moved->timeouts,
                    next_table_id, out);
    }
    broadcast_view(out);
    return true;
  }

  // One table too many: the one with the fewest players (the highest id
  // among equals) is broken.
  auto weakest = tables.begin();
  for (auto it = tables.begin(); it != tables.end(); ++it) {
    if (players(it->second) <= players(weakest->second)) weakest = it;
  }
  Room& broken = weakest->second;
  broken.held = true;
  if (!between_hands(broken)) return false;

  std::vector<Unseated> moving;
  for (const auto& [seat, name] : broken.seated()) {
    if (std::optional<Unseated> u = broken.unseat(seat, out)) moving.push_back(std::move(*u));
  }
  const std::uint64_t broken_id = weakest->first;
  for (const std::string& name : broken.audience()) Deliveries::to_player(out, name, msg::Closed{broken_id});
  tables.erase(weakest);
  for (const Unseated& u : moving) {
    seat_anywhere(u.name, u.display, look_of(u), u.level, u.stack, u.timeouts, next_table_id, out);
  }
  broadcast_view(out);
  return true;
}

}  // namespace qev::poker
