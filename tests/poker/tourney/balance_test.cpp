/*
 * Checks how a running tournament evens out its tables. Each test seats players at chosen tables
 * by hand, lets the clock run a little and looks at who sits where and which messages went out.
 * With more tables than the players need, one is broken up; otherwise the fullest gives a player
 * to the emptiest, waiting for a hand in play to end first.
 */
#include "poker/tourney/fixture.hpp"

namespace qev::poker::testing {
namespace {

// A running tournament of `seats` a table with bots seated as `sizes` says,
// table by table (ids 100, 101, ...), every one alive.
class Balanced : public TourneyTest {
 protected:
  void lay_out(std::uint64_t seats, const std::vector<std::size_t>& sizes) {
    t = make(small_rules(seats));
    next_table_id = 100;
    std::size_t players = 0;
    for (std::size_t n : sizes) players += n;
    bots(players);
    t.phase = TourneyPhase::running;
    t.clock_ms = now;
    // Runs on across the tables, so each entrant is seated exactly once. Seats are filled from 0
    // upwards without gaps, which the tests count on when they name a seat.
    std::size_t next = 0;
    for (std::size_t n : sizes) {
      Room& room = t.tables.at(t.new_table(next_table_id));
      for (SeatIndex s = 0; s < n; ++s) {
        const Entrant& e = t.entrants[next++];
        TickOutput ignored;
        ASSERT_TRUE(room.seat_entrant(e.uid, e.name, s, 1'000, e.look, e.seat_level(), ignored).ok());
      }
    }
  }
};

TEST_F(Balanced, OneTableTooManyBreaksTheOneWithFewestPlayers) {
  const struct {
    std::vector<std::size_t> sizes;
    std::uint64_t broken;
  } cases[] = {{{5, 4}, 101}, {{4, 5}, 100}, {{4, 4}, 101}, {{1, 1, 1}, 102}};
  // Between equally small tables the highest id goes: 101 for {4, 4} and 102 for {1, 1, 1}. The
  // last case could fit at one table, yet one step breaks only one.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes));
    lay_out(9, c.sizes);
    t.tables.at(c.broken).watchers.insert("fan");
    std::vector<std::string> moving;
    // The names are collected first, because the table no longer exists after the step.
    for (const auto& [seat, name] : t.tables.at(c.broken).seated()) moving.push_back(name);
    after(200);
    EXPECT_FALSE(t.tables.contains(c.broken));
    EXPECT_EQ(t.tables.size(), c.sizes.size() - 1);
    for (const std::string& name : moving) EXPECT_TRUE(t.table_of(name)) << name << " has a seat again";
    EXPECT_EQ(chips_on_tables(), 1'000u * t.alive());
    std::vector<std::uint64_t> closed_for_fan;
    for (const auto& [to, m] : messages<msg::Closed>(last)) {
      if (to == "fan") closed_for_fan.push_back(m.table);
    }
    EXPECT_EQ(closed_for_fan, std::vector<std::uint64_t>{c.broken});
    EXPECT_EQ(count<msg::Tourney>(last), 0u) << "no member in these tournaments";
  }
}

TEST_F(Balanced, ThePlayersOfABrokenTableKeepTheirChipsAndMissedTurns) {
  lay_out(9, {5, 2});
  Room& broken = t.tables.at(101);
  // Stack and missed turns are moved off their starting values, so a player seated anew with
  // defaults would be noticed.
  broken.game.seat(1)->stack = 700;
  broken.set_missed_turns(1, 2);
  // A copy, because the reference to the broken table must not be used once the step has removed
  // it.
  const std::string uid = broken.game.seat(1)->name;
  after(200);
  Room& now_at = t.tables.at(*t.table_of(uid));
  const SeatIndex seat = *now_at.seat_of(uid);
  EXPECT_EQ(now_at.game.seat(seat)->stack, 700u);
  EXPECT_EQ(now_at.info(seat)->timeouts, 2u);
}

TEST_F(Balanced, TheFullestTableGivesItsLowestSeatToTheEmptiest) {
  // 25 players need three tables of 9, so none is broken. The gap of 9 to 7 moves one player; 9 to
  // 8 moves nobody, as the second step shows.
  lay_out(9, {9, 9, 7});
  // The higher id of the two fullest gives the player in its lowest occupied
  // seat to the lowest free seat of the emptiest.
  const std::string uid = t.tables.at(101).game.seat(0)->name;
  after(200);
  EXPECT_EQ(t.table_of(uid), 102u);
  EXPECT_EQ(t.tables.at(102).seat_of(uid), 7);
  EXPECT_EQ(table_sizes(), (std::vector<std::size_t>{9, 8, 8}));
  for (const auto& [id, room] : t.tables) EXPECT_FALSE(room.held);
  after(200);
  EXPECT_EQ(table_sizes(), (std::vector<std::size_t>{9, 8, 8})) << "even enough";
}

TEST_F(Balanced, ABusyTableIsHeldUntilItsHandIsOver) {
  lay_out(3, {3, 2});
  Room& fullest = t.tables.at(100);
  Room& other = t.tables.at(101);
  // With one of its two players sitting out, this table cannot start a hand that would disturb the
  // counts.
  other.game.seat(1)->sitting_out = true;  // the other table deals no hand
  until([&] { return fullest.hand_in_play() != nullptr; });
  // Leaves four players at three a table, which still takes two tables, so the small one is kept
  // and has to be filled up.
  stage_bust(other.game.seat(0)->name, 1'000);
  // Tables of 3 and 1: the 3 is held until its hand ends, then gives one.
  after(200);
  ASSERT_TRUE(fullest.hand_in_play());
  EXPECT_TRUE(fullest.held);
  EXPECT_EQ(table_sizes(), (std::vector<std::size_t>{3, 1}));
  until([&] { return !fullest.hand_in_play(); });
  EXPECT_EQ(table_sizes(), (std::vector<std::size_t>{2, 2})) << "moved in the tick in which the hand ends";
  EXPECT_FALSE(fullest.held);
}

TEST_F(Balanced, AMovedMemberSeesItsNewTable) {
  t = make(small_rules(3));
  reg("m1");
  bots(3);
  t.phase = TourneyPhase::running;
  t.clock_ms = now;
  Room& from = t.tables.at(t.new_table(next_table_id));
  Room& to = t.tables.at(t.new_table(next_table_id));
  TickOutput ignored;
  // The member takes the lowest seat of the fuller table, so he is the one to move.
  ASSERT_TRUE(from.seat_entrant("m1", "M", 0, 1'000, kLook, room::kHumanLevel, ignored).ok());
  ASSERT_TRUE(from.seat_entrant("bot:t7:0", "Ace", 1, 1'000, {}, 1, ignored).ok());
  ASSERT_TRUE(from.seat_entrant("bot:t7:1", "Blaze", 2, 1'000, {}, 1, ignored).ok());
  ASSERT_TRUE(to.seat_entrant("bot:t7:2", "Cinder", 0, 1'000, {}, 1, ignored).ok());
  // Lowered so that the full 30,000 ms at the new table can only come from a reset.
  from.info(0)->time_bank_ms = 1'000;
  after(200);
  ASSERT_EQ(t.table_of("m1"), to.id);
  bool closed_from = false;
  for (const auto& [who, m] : messages<msg::Closed>(last)) closed_from |= who == "m1" && m.table == from.id;
  EXPECT_TRUE(closed_from);
  EXPECT_EQ(snapshot_for(last, "m1")->id, to.id);
  EXPECT_EQ(to.info(*to.seat_of("m1"))->time_bank_ms, 30'000u) << "a fresh time bank";
  EXPECT_EQ(count<msg::Tourney>(last), 1u);
}

}  // namespace
}  // namespace qev::poker::testing
