// Tables: the casino's tables in play, by kind and id: the cash poker
// tables members made with when each was last in use, the tournaments with
// the tables they opened, and the five kinds of casino table rooms with the
// last id given out of each and, for blackjack and domino, when each table
// was last watched. The requests at them and the tick (which closes idle
// ones) live with their handlers; the chips a member has on them are
// counted by chips_in_play (ledger/chips_in_play.hpp) at every record save.
//
// Thread safety: part of the casino's state, on its executor.
#pragma once

#include <cstdint>
#include <map>

#include "poker/room/room.hpp"
#include "poker/tables/bacroom.hpp"
#include "poker/tables/bjroom.hpp"
#include "poker/tables/crapsroom.hpp"
#include "poker/tables/domroom.hpp"
#include "poker/tables/rlroom.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::casino {

struct Tables {
  // Cash poker tables by id, in id order.
  std::map<std::uint64_t, poker::Room> tables;
  // When each cash table was last in use (service ms): made, or seen with a
  // seated member or a watcher by the tick, which closes the idle ones.
  std::map<std::uint64_t, std::uint64_t> table_activity;
  // Every tournament by id, each owning the tables it opened, until the
  // tick drops it after its end.
  std::map<std::uint64_t, poker::Tourney> tourneys;
  // The next ids given out: tournaments, and poker tables (cash tables and
  // those of tournaments share one count, so an id names one table).
  std::uint64_t next_tourney_id = 1;
  std::uint64_t next_table_id = 1;

  // The casino table rooms by id; a last id of 0 means the game's house
  // tables are not open yet.
  std::map<std::uint64_t, poker::tables::BjRoom> bj_rooms;
  std::uint64_t bj_last_id = 0;
  std::map<std::uint64_t, std::uint64_t> bj_last_watched;  // id -> service ms
  std::map<std::uint64_t, poker::tables::CrapsRoom> craps_rooms;
  std::uint64_t craps_last_id = 0;
  std::map<std::uint64_t, poker::tables::BacRoom> bac_rooms;
  std::uint64_t bac_last_id = 0;
  std::map<std::uint64_t, poker::tables::RlRoom> rl_rooms;
  std::uint64_t rl_last_id = 0;
  std::map<std::uint64_t, poker::tables::DomRoom> dom_rooms;
  std::uint64_t dom_last_id = 0;
  std::map<std::uint64_t, std::uint64_t> dom_last_watched;  // id -> service ms
};

}  // namespace qev::casino
