/*
 * Runs the table rooms of the five casino games through shared templates, with Game<R> supplying
 * each game's map of rooms, log texts and, for some games, its last-use times. On a tick, each
 * room advances, its messages and results go to settle, and for games that keep a last use the
 * idle tables are gathered and closed after the loop. On a departure, the member is taken out of
 * each room's audience and then off the seat. Both paths collect table ids first and look each one
 * up again before using it.
 */
#include "casino/ops/rooms_tick.hpp"

#include <string>
#include <vector>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/ops/room_games.hpp"
#include "casino/ops/stakes.hpp"
#include "casino/payouts.hpp"
#include "poker/chips.hpp"
#include "poker/room/delivery.hpp"

namespace qev::casino {

namespace {

using namespace rooms;

// Copies the ids out so that the caller's loop holds no iterator into the map while settle runs
// between tables.
template <class Map>
std::vector<std::uint64_t> room_ids(const Map& rooms) {
  std::vector<std::uint64_t> ids;
  ids.reserve(rooms.size());
  for (const auto& [id, room] : rooms) ids.push_back(id);
  return ids;
}

// Ticks every table of the game; for the games whose members open tables,
// keeps their last use and closes the idle ones beyond the house tables.
template <class R>
void tick_game(Casino& c, std::uint64_t now) {
  using G = Game<R>;
  Tables& t = *c.state.tables;
  auto& rooms = G::rooms(t);
  std::vector<std::uint64_t> closing;
  for (const std::uint64_t id : room_ids(rooms)) {
    auto it = rooms.find(id);
    if (it == rooms.end()) continue;
    poker::TickOutput out = it->second.tick(now, c.env.random);
    // Read before settle, after which the iterator is not used again.
    const bool in_use = it->second.has_people();
    if (!out.messages.empty() || !out.results.empty()) settle(c, std::move(out));
    if constexpr (KeepsLastUse<G>) {
      LastUse& use = G::last_use(t);
      if (in_use) {
        use[id] = now;
      } else if (id > G::house.size()) {
        // House tables hold the lowest ids and never reach this point: 1 to 3 in blackjack, 1 to 5
        // in dominó. A table with no recorded use counts as idle for 0 ms, so this tick leaves it
        // open.
        const auto last = use.find(id);
        const std::uint64_t idle = poker::sat_sub(now, last == use.end() ? now : last->second);
        if (idle >= kIdleCloseMs) closing.push_back(id);
      }
    }
  }
  if constexpr (KeepsLastUse<G>) {
    for (const std::uint64_t id : closing) {
      // The room leaves the map before it is closed, so the settling no longer finds it there. The
      // node keeps the room alive until the end of this pass.
      auto node = rooms.extract(id);
      if (node.empty()) continue;
      settle(c, node.mapped().close());
      G::last_use(t).erase(id);
      log::info(G::target, G::idle_closed, {{"table", id}});
    }
  }
}

// Takes the member out of the game's tables, in ascending id.
template <class R>
void leave_game(Casino& c, std::string_view uid, std::uint64_t now) {
  using G = Game<R>;
  auto& rooms = G::rooms(*c.state.tables);
  std::vector<std::uint64_t> present;
  for (const auto& [id, room] : rooms) {
    if (room.is_present(uid)) present.push_back(id);
  }
  for (const std::uint64_t id : present) {
    auto it = rooms.find(id);
    if (it == rooms.end()) continue;
    // Watching ends even for a member without a seat; only a seat leads on to leave and its
    // settlement.
    it->second.unwatch(uid);
    if (!it->second.seat_of(uid)) continue;
    settle(c, it->second.leave(uid, now));
    if constexpr (requires { G::gone; }) log::info(G::target, G::gone, {{"table", id}});
  }
}

}  // namespace

void tick_rooms(Casino& c, std::uint64_t now) {
  pay_owed(c);
  tick_game<pt::BjRoom>(c, now);
  tick_game<pt::CrapsRoom>(c, now);
  tick_game<pt::BacRoom>(c, now);
  tick_game<pt::RlRoom>(c, now);
  tick_game<pt::DomRoom>(c, now);
}

void leave_casino_tables(Casino& c, std::string_view uid, std::uint64_t now) {
  leave_game<pt::BjRoom>(c, uid, now);
  leave_game<pt::CrapsRoom>(c, uid, now);
  leave_game<pt::BacRoom>(c, uid, now);
  leave_game<pt::RlRoom>(c, uid, now);
  leave_game<pt::DomRoom>(c, uid, now);
}

}  // namespace qev::casino
