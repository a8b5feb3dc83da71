/*
 * Follows a tournament's tables from the start time to their removal, by driving the clock and
 * reading the state and the output of the last tick. Registration fills the entrants; the start
 * then either calls the tournament off or shuffles them, opens tables and deals them out. Table
 * ids come from a counter that outlives a single table, while the number in a table's name belongs
 * to the tournament. Scripted random words are used up in order, so they have to be queued before
 * the call that starts play.
 */
#include "poker/tourney/fixture.hpp"
#include "poker/tourney/payouts.hpp"

namespace qev::poker::testing {
namespace {

using TourneyTables = TourneyTest;

TEST_F(TourneyTables, NothingHappensBeforeTheStartTime) {
  reg("m1");
  reg("m2");
  EXPECT_TRUE(at(t.rules.start_ms - 1).empty());
  EXPECT_EQ(t.phase, TourneyPhase::registering);
}

// Two entrants are one short of the least of 3. The one who paid nothing gets no refund entry at
// all, not one of zero.
TEST_F(TourneyTables, TooFewAtTheStartCallsItOffWithRefundsForThoseWhoPaid) {
  t = make([] {
    TourneyRules r = small_rules();
    r.min_players = 3;
    return r;
  }());
  reg("m1", 100);
  reg("free", 0);
  start();
  EXPECT_EQ(t.phase, TourneyPhase::cancelled);
  EXPECT_EQ(t.ended_ms, now);
  EXPECT_EQ(results<result::Cash>(last), (std::vector<result::Cash>{{"m1", 100}}));
  EXPECT_TRUE(t.tables.empty());

  t = make();
  reg("m1", 100);
  start();
  EXPECT_EQ(t.phase, TourneyPhase::cancelled) << "one player is never enough";
}

// Nineteen players at nine seats a table need three tables, and 19 splits into 7, 6 and 6. Their
// ids are 100 to 102, which leaves the counter at 103.
TEST_F(TourneyTables, TheStartOpensTablesThatDifferByOnePlayerAtMost) {
  reg("m1");
  bots(18);
  start();
  ASSERT_EQ(t.phase, TourneyPhase::running);
  EXPECT_EQ(t.clock_ms, now);
  EXPECT_EQ(table_sizes(), (std::vector<std::size_t>{7, 6, 6}));
  EXPECT_EQ(next_table_id, 103u);
  std::uint64_t number = 1;
  for (const auto& [id, room] : t.tables) {
    SCOPED_TRACE(id);
    EXPECT_EQ(room.id, id);
    EXPECT_EQ(room.tourney, 7u);
    EXPECT_EQ(room.owner, "owner");
    // The number rises with the id because the map is walked in id order.
    EXPECT_EQ(room.name, "Test Cup · table " + std::to_string(number++));
    EXPECT_EQ(room.game.rules(), (Rules{Variant::holdem, Limit::no_limit, 10, 20, 0, 9}));
    EXPECT_EQ(room.min_bb, 1u);
    EXPECT_EQ(room.max_bb, 4'611'686'018'427'387'903u);
    for (const auto& [seat, name] : room.seated()) EXPECT_EQ(room.game.seat(seat)->stack, 1'000u);
  }
  EXPECT_EQ(chips_on_tables(), 19'000u);

  // The member hears of its table once, then the tournament's view.
  const auto snapshots = messages<msg::Snapshot>(last);
  // Eighteen of the nineteen are bots, which get no messages and aren't in the audience.
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].first, "m1");
  EXPECT_EQ(snapshots[0].second.table.id, *t.table_of("m1"));
  EXPECT_EQ(count<msg::Tourney>(last), 1u);
  EXPECT_EQ(t.tables.at(*t.table_of("m1")).audience(), (std::set<std::string>{"m1"}));
}

TEST_F(TourneyTables, TheSeatingOrderIsAShuffleFromTheRandomSource) {
  // Two seats a table make three entrants open two tables.
  t = make(small_rules(2));
  reg("a");
  reg("b");
  reg("c");
  // i = 3: below(3) = 0 swaps positions 2 and 0; i = 2: below(2) = 0 swaps
  // 1 and 0: the order is b, c, a, dealt to the tables in turn.
  random.push_word(0);
  random.push_word(0);
  start();
  const Room& first = t.tables.at(100);
  const Room& second = t.tables.at(101);
  // Dealing in turn gives b to table 100, c to 101 and a to 100 again, each in the lowest free
  // seat.
  EXPECT_EQ(first.seated(), (std::vector<std::pair<SeatIndex, std::string>>{{0, "b"}, {1, "a"}}));
  EXPECT_EQ(second.seated(), (std::vector<std::pair<SeatIndex, std::string>>{{0, "c"}}));
}

TEST_F(TourneyTables, ASitAndGoStartsOnceFullOrFillsWithBotsAtItsStartTime) {
  // Full before its start time: it starts at once, as the last seat is taken.
  t = make(tourney::bounty_rules(1'000, now), "qev:bounty");
  bots(5);
  // The sixth entrant fills the field, so the start happens inside the registration and its
  // messages are in the output returned here.
  TickOutput out = reg("m1", 1'000);
  EXPECT_EQ(t.phase, TourneyPhase::running);
  EXPECT_EQ(t.tables.size(), 1u);
  EXPECT_EQ(count<msg::Snapshot>(out), 1u);

  // Reaching its start time with a member: regular bots fill it, and it
  // starts in the same tick.
  t = make(tourney::bomb_pot_rules(100, now), "qev:bomb");
  reg("m1", 100);
  EXPECT_TRUE(at(t.rules.start_ms - 1).empty());
  start();
  EXPECT_EQ(t.phase, TourneyPhase::running);
  ASSERT_EQ(t.entrants.size(), 5u);
  // The member registered first and holds index 0; the bots that filled the field follow it.
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(t.entrants[i].bot, Level::regular);
  EXPECT_EQ(count<msg::Tourney>(last), 1u) << "one view for the start, none per bot";

  // Only bots: called off.
  t = make(tourney::bomb_pot_rules(100, now), "qev:bomb");
  // Without a member the field isn't filled up at the start time, even though two have registered.
  bots(2);
  start();
  EXPECT_EQ(t.phase, TourneyPhase::cancelled);
  EXPECT_TRUE(t.tables.empty());
}

TEST_F(TourneyTables, ABombPotDrawsItsMultiplierAndHoldsItsTableNineSeconds) {
  t = make(tourney::bomb_pot_rules(1'000, now), "qev:bomb");
  // Shuffling five entrants takes four words, and the multiplier is drawn after that, so its roll
  // has to be the fifth word.
  for (int i = 0; i < 4; ++i) random.push_word(0);  // the seating
  random.push_word(9'998);                          // the multiplier's roll
  bots(4);
  EXPECT_EQ(t.prize_pool(), 3'000u) << "3 x the buy-in until drawn";
  // Takes the last of five seats and so starts the tournament, which uses up the queued words.
  reg("m1", 1'000);
  const std::uint64_t spun = now;
  ASSERT_EQ(t.phase, TourneyPhase::running);
  EXPECT_EQ(t.multiplier, 1'000u);
  EXPECT_EQ(t.spun_ms, spun);
  // The clock is set nine seconds ahead, and both the first level and the fuse are counted from
  // it, so the pause costs no playing time.
  EXPECT_EQ(t.clock_ms, spun + 9'000);
  EXPECT_EQ(t.prize_pool(), 1'000'000u);
  EXPECT_EQ(t.prizes(), (std::vector<std::uint64_t>{1'000'000}));
  EXPECT_TRUE(t.tables.begin()->second.held);

  const TourneyView v = t.view_for("m1");
  EXPECT_EQ(v.next_level_ms, spun + 9'000 + 60'000) << "the first level begins after the pause";
  ASSERT_TRUE(v.bomb);
  EXPECT_EQ(v.bomb->goes_off_ms, spun + 9'000 + 180'000);
  EXPECT_EQ(t.summary("m1").multiplier, 1'000u);

  // Ticks from 200 to 8,800 ms after the draw: while the table is held they send nothing and deal
  // nothing.
  for (std::uint64_t ms = 200; ms < 9'000; ms += 200) {
    EXPECT_TRUE(at(spun + ms).empty()) << ms;
    EXPECT_TRUE(std::holds_alternative<room::Idle>(t.tables.begin()->second.phase));
  }
  at(spun + 9'000);
  EXPECT_FALSE(t.tables.begin()->second.held);
  until([&] { return t.tables.begin()->second.hand_in_play() != nullptr; });
  // Nine seconds of pause plus at least three of the table's own wait.
  EXPECT_GE(now, spun + 12'000) << "the first hand comes after the table's own wait";
}

TEST_F(TourneyTables, NewTablesTakeTheirNameNumberAndBlindsFromTheTournament) {
  t = make(tourney::friday_rules(kStart, 0), "qev:friday");
  std::uint64_t id = 40;
  t.new_table(id);
  t.new_table(id);
  // Set before the third table opens, which must join at the current blinds and not at those of
  // the first level.
  t.level = 7;
  EXPECT_EQ(t.new_table(id), 42u);
  // new_table() takes the counter's value as the id and moves it on: 40, 41 and 42 are used, 43 is
  // next.
  EXPECT_EQ(id, 43u);
  const Room& third = t.tables.at(42);
  EXPECT_EQ(third.name, "Qev Friday Night · table 3");
  EXPECT_EQ(third.game.rules().big_blind, t.rules.levels[7].big);
  EXPECT_EQ(third.game.rules().ante, t.rules.levels[7].ante);

  TourneyRules r = small_rules();
  r.name = "Ça commence à quarante caractères tout pile";  // 43 characters
  // Drops three one-byte letters, so no character is split and 40 are left, the longest name
  // check() allows.
  r.name.resize(r.name.size() - 3);
  t = make(r);
  t.new_table(id);
  // The name is cut to 28 characters, counted as characters since they take 30 bytes, to make room
  // for the suffix. The number starts again at 1 for the new tournament although the id goes on to
  // 43.
  EXPECT_EQ(t.tables.at(43).name, "Ça commence à quarante carac · table 1");
}

TEST_F(TourneyTables, SeatingAPlayerPicksTheLeastFilledTableAndASeatByItsName) {
  t = make(small_rules(4));
  std::uint64_t id = 1;
  t.new_table(id);
  t.new_table(id);
  TickOutput out;
  // "ab" sums to 195; the table of id 1 has 4 free seats: seat 195 mod 4 = 3.
  ASSERT_TRUE(t.seat_player("ab", "AB", kLook, room::kHumanLevel, 500, 0, out));
  // Both tables are empty, so the lower id is picked, and the index among the free seats is also
  // the seat number.
  EXPECT_EQ(t.tables.at(1).seat_of("ab"), 3);
  EXPECT_EQ(snapshot_for(out, "ab")->id, 1u) << "a member sees its new table";
  // Now the table of id 2 is the emptier: free seats 0..3, "a" sums to 97.
  ASSERT_TRUE(t.seat_player("a", "A", {}, 2, 500, 3, out));
  // 97 mod 4 = 1.
  EXPECT_EQ(t.tables.at(2).seat_of("a"), 1);
  EXPECT_EQ(t.tables.at(2).info(1)->timeouts, 3u) << "missed turns carried over";
  EXPECT_EQ(t.tables.at(2).info(1)->level, 2u);
  EXPECT_EQ(t.tables.at(2).game.seat(1)->stack, 500u);

  // Two tables of four have eight seats; two are taken, so these six fill the rest.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(t.seat_player("p" + std::to_string(i), "P", {}, 1, 1, 0, out));
  out = {};
  // With no seat free the call returns false and leaves the output untouched; opening another
  // table is up to the caller.
  EXPECT_FALSE(t.seat_player("late", "L", {}, 1, 1, 0, out));
  EXPECT_TRUE(out.empty());
}

// Late registration while every table is full used to leave the newcomer
// without a seat, alive for ever: it gets a table of its own, and the tables
// are evened out from there.
TEST_F(TourneyTables, LateRegistrationWhenEveryTableIsFullOpensATable) {
  t = make(small_rules(3));
  reg("m1");
  bots(5);
  start();
  ASSERT_EQ(table_sizes(), (std::vector<std::size_t>{3, 3}));
  const TickOutput out = reg("late", 100);
  EXPECT_EQ(t.tables.size(), 3u);
  EXPECT_EQ(next_table_id, 103u);
  ASSERT_EQ(t.table_of("late"), 102u);
  EXPECT_EQ(t.tables.at(102).game.seat(*t.tables.at(102).seat_of("late"))->stack, 1'000u);
  EXPECT_EQ(snapshot_for(out, "late")->id, 102u);
  // Only the two members paid, 100 each; bots add nothing to the pool.
  EXPECT_EQ(t.prize_pool(), 200u);

  // The sizes start as 3, 3 and 1. One player moves to the new table from either full one, so both
  // results are right.
  until([&] { return table_sizes() == std::vector<std::size_t>{2, 3, 2} || table_sizes() == std::vector<std::size_t>{3, 2, 2}; }, 3'000);
  EXPECT_EQ(chips_on_tables(), 7'000u);
}

TEST_F(TourneyTables, AFinishedTournamentTakesItsTablesDownAfterTwelveSeconds) {
  t = make(small_rules(2));
  reg("m1");
  reg("m2");
  reg("m3");
  start();
  t.tables.at(100).watchers.insert("fan");
  // Collected before the tables go, since table_of() has nothing to find afterwards.
  std::multiset<std::pair<std::string, std::uint64_t>> expected = {{"fan", 100}};
  for (const char* uid : {"m1", "m2", "m3"}) expected.emplace(uid, *t.table_of(uid));

  t.phase = TourneyPhase::finished;
  t.close_tables_ms = now + 12'000;
  EXPECT_TRUE(at(now + 11'999).empty());
  EXPECT_EQ(t.tables.size(), 2u);
  // at() moves now, so this is 1 ms after the tick above and exactly on the deadline.
  at(now + 1);
  EXPECT_TRUE(t.tables.empty());
  EXPECT_FALSE(t.close_tables_ms);
  std::multiset<std::pair<std::string, std::uint64_t>> closed;
  for (const auto& [to, m] : messages<msg::Closed>(last)) closed.emplace(*to, m.table);
  EXPECT_EQ(closed, expected) << "everyone at each table, watchers too";
}

}  // namespace
}  // namespace qev::poker::testing
