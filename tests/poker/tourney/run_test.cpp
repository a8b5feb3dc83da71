// Whole tournaments, from registration to the winner, played by bots (and
// members who let their clocks run out) at real tables, with the randomness
// scripted so that every run is the same. Every tick is checked against what
// must always hold: no chip made or lost, every player still in sits at a
// table and nobody out does, the output carries no chips, pairs or
// eliminations of its tables and no message without a recipient.
#include <algorithm>
#include <numeric>

#include "poker/tourney/fixture.hpp"
#include "poker/tourney/payouts.hpp"

namespace qev::poker::testing {
namespace {

class TourneyRun : public TourneyTest {
 protected:
  // What the run saw.
  struct Seen {
    TickOutput all;             // every tick's output
    std::size_t moves = 0;      // players moved to another table that stayed up
    std::size_t breaks = 0;     // tables taken down while running
    std::size_t most_tables = 0;
  };

  // Ticks every 200 ms until the tournament has finished and its tables are
  // down, checking every tick.
  Seen play_to_the_end() {
    Seen seen;
    std::map<std::string, std::uint64_t> where;
    for (std::size_t i = 0; i < 500'000 && !(t.phase == TourneyPhase::finished && t.tables.empty()); ++i) {
      const std::set<std::uint64_t> before = table_ids();
      after(200);
      check_tick(before, where, seen);
      seen.all.append(std::move(last));
      if (::testing::Test::HasFatalFailure()) break;
    }
    EXPECT_EQ(t.phase, TourneyPhase::finished);
    EXPECT_TRUE(t.tables.empty());
    return seen;
  }

  std::set<std::uint64_t> table_ids() const {
    std::set<std::uint64_t> ids;
    for (const auto& [id, room] : t.tables) ids.insert(id);
    return ids;
  }

  void check_tick(const std::set<std::uint64_t>& before, std::map<std::string, std::uint64_t>& where, Seen& seen) {
    ASSERT_TRUE(last.cash.empty() && last.pairs.empty() && last.eliminations.empty());
    for (const Delivery& d : last.messages) ASSERT_TRUE(d.to) << "a message without a recipient";
    if (t.phase != TourneyPhase::running) return;

    ASSERT_EQ(chips_on_tables(), t.entrants.size() * t.rules.stack) << "at " << now;
    const std::set<std::uint64_t> after_tick = table_ids();
    seen.most_tables = std::max(seen.most_tables, after_tick.size());
    for (std::uint64_t id : before) seen.breaks += !after_tick.contains(id);
    for (const Entrant& e : t.entrants) {
      const std::optional<std::uint64_t> table = t.table_of(e.uid);
      ASSERT_EQ(table.has_value(), e.alive()) << e.uid << (e.alive() ? " is in but sits nowhere" : " is out but sits");
      if (!table) continue;
      const auto it = where.find(e.uid);
      if (it != where.end() && it->second != *table && after_tick.contains(it->second)) ++seen.moves;
      where[e.uid] = *table;
    }
  }

  // Checks the places, prizes and records of a finished tournament.
  void check_the_end(const Seen& seen) {
    std::vector<std::uint64_t> places;
    for (const Entrant& e : t.entrants) {
      ASSERT_TRUE(e.place) << e.uid;
      places.push_back(*e.place);
    }
    std::sort(places.begin(), places.end());
    std::vector<std::uint64_t> every(t.entrants.size());
    std::iota(every.begin(), every.end(), std::uint64_t{1});
    EXPECT_EQ(places, every) << "one place each";

    // Members get their finish and their prize; bots no record at all.
    const std::vector<result::Place> finishes = results<result::Place>(seen.all);
    for (const Entrant& e : t.entrants) {
      SCOPED_TRACE(e.uid);
      const auto mine = std::count_if(finishes.begin(), finishes.end(), [&](const auto& p) { return p.name == e.uid; });
      EXPECT_EQ(mine, e.member() ? 1 : 0);
      if (e.member()) {
        const auto p = *std::find_if(finishes.begin(), finishes.end(), [&](const auto& f) { return f.name == e.uid; });
        EXPECT_EQ(p, (result::Place{e.uid, *e.place, t.entrants.size(), e.prize, t.id}));
      } else {
        EXPECT_EQ(cash_to(seen.all, e.uid), 0u);
      }
    }

    const auto rankings = results<result::TourneyRatings>(seen.all);
    ASSERT_EQ(rankings.size(), 1u);
    ASSERT_EQ(rankings[0].entries.size(), t.entrants.size());
    for (std::size_t i = 0; i < t.entrants.size(); ++i) EXPECT_EQ(rankings[0].entries[i].value, *t.entrants[i].place);
  }

  std::uint64_t prizes_paid() const {
    return std::accumulate(t.entrants.begin(), t.entrants.end(), std::uint64_t{0},
                           [](std::uint64_t s, const Entrant& e) { return s + e.prize; });
  }
};

// Three full tables of six, a late entrant who finds every seat taken, and
// play down to one table and one winner.
TEST_F(TourneyRun, ARegularTournamentOverSeveralTables) {
  TourneyRules rules = small_rules(6);
  rules.added = 10'000;
  t = make(rules);
  reg("m1");
  reg("m2");
  bots(16);
  start();
  ASSERT_EQ(table_sizes(), (std::vector<std::size_t>{6, 6, 6}));
  after(20'000);
  reg("late");
  EXPECT_EQ(t.tables.size(), 4u) << "the late entrant's own table";

  const Seen seen = play_to_the_end();
  check_the_end(seen);
  EXPECT_EQ(t.entrants.size(), 19u);
  EXPECT_EQ(prizes_paid(), 10'300u) << "the whole pool, no more";
  for (const char* uid : {"m1", "m2", "late"}) EXPECT_EQ(cash_to(seen.all, uid), t.entrant(uid)->prize) << uid;
  EXPECT_EQ(seen.most_tables, 4u);
  EXPECT_GE(seen.moves, 1u) << "tables were balanced";
  EXPECT_EQ(seen.breaks, 3u) << "down to one table";
}

TEST_F(TourneyRun, ABountySitAndGo) {
  t = make(tourney::bounty_rules(1'000, now), "qev:bounty");
  reg("m1", 1'000);
  start();  // filled with bots at its start time
  ASSERT_EQ(t.entrants.size(), 6u);
  const Seen seen = play_to_the_end();
  check_the_end(seen);

  std::uint64_t won = 0;
  for (const Entrant& e : t.entrants) {
    won += e.bounties_won;
    EXPECT_EQ(e.bounty, 0u) << e.uid;
  }
  EXPECT_EQ(won, 6u * 500) << "every head's bounty is collected";
  const Entrant& m1 = *t.entrant("m1");
  const std::vector<std::uint64_t> paid_places = {1'835, 1'075};
  const std::uint64_t place_prize = *m1.place <= 2 ? paid_places[*m1.place - 1] : 0;
  EXPECT_EQ(cash_to(seen.all, "m1"), place_prize + m1.bounties_won)
      << "bounty halves as they are won, and the prize with what is left on the winner's head";
}

TEST_F(TourneyRun, ABombPot) {
  t = make(tourney::bomb_pot_rules(1'000, now), "qev:bomb");
  for (int i = 0; i < 4; ++i) random.push_word(0);  // the seating
  random.push_word(6'783);                          // the multiplier: 5
  bots(4);
  reg("m1", 1'000);
  ASSERT_EQ(t.multiplier, 5u);
  const std::uint64_t clock = *t.clock_ms;
  const Seen seen = play_to_the_end();
  check_the_end(seen);
  EXPECT_TRUE(t.exploded);
  EXPECT_GE(*t.ended_ms, clock + t.rules.bomb->fuse_ms) << "500 chips last until the fuse";

  for (const Entrant& e : t.entrants) EXPECT_EQ(e.prize, *e.place == 1 ? 5'000u : 0u) << e.uid;
  EXPECT_EQ(cash_to(seen.all, "m1"), t.entrant("m1")->prize);
}

TEST_F(TourneyRun, TheFridayNight) {
  t = make(tourney::friday_rules(kStart + 60'000, 100'000), "qev:friday");
  t.host = "Qev";
  reg("m1", 0);
  bots(12, Level::hard);
  start();
  EXPECT_EQ(table_sizes(), (std::vector<std::size_t>{7, 6}));
  EXPECT_EQ(t.tables.begin()->second.game.rules().big_blind, 150u);
  const Seen seen = play_to_the_end();
  check_the_end(seen);
  EXPECT_EQ(prizes_paid(), 100'000u);
  EXPECT_EQ(tourney::places_paid(13), 2u);
  EXPECT_EQ(cash_to(seen.all, "m1"), t.entrant("m1")->prize);
  EXPECT_EQ(seen.breaks, 1u);
}

}  // namespace
}  // namespace qev::poker::testing
