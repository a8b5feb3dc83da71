/*
 * Checks that pick_table() chooses the emptiest table with a free seat, and nothing when all are
 * full.
 */
#include "poker/tourney/seating.hpp"

#include <gtest/gtest.h>

namespace qev::poker::tourney {
namespace {

// Fills seats from 0 upwards at a table of six, so more than 6 can't be asked for.
Room table(std::uint64_t id, std::uint64_t seated) {
  Room room = std::move(*Room::create(id, "T", "o", Rules{Variant::holdem, Limit::no_limit, 1, 2, 0, 6}, 1, 100));
  for (SeatIndex s = 0; s < seated; ++s) (void)room.game.sit(s, "p" + std::to_string(s), "P", 100);
  return room;
}

TEST(PickTable, TheFewestPlayersAmongTablesWithRoom) {
  std::map<std::uint64_t, Room> tables;
  tables.emplace(1, table(1, 5));
  tables.emplace(2, table(2, 3));
  EXPECT_EQ(pick_table(tables), 2u);
  tables.clear();
  // Added before 3, but the map is ordered by id, so insertion order plays no part.
  tables.emplace(4, table(4, 4));
  tables.emplace(3, table(3, 4));
  EXPECT_EQ(pick_table(tables), 3u) << "the lower id among equals";
  tables.clear();
  tables.emplace(1, table(1, 6));
  EXPECT_EQ(pick_table(tables), std::nullopt) << "a full table is never picked";
  tables.emplace(2, table(2, 5));
  EXPECT_EQ(pick_table(tables), 2u);
}

}  // namespace
}  // namespace qev::poker::tourney
