/*
 * Checks what players and watchers are shown of a tournament: the rows of entrants, the full view
 * for one person, and the short summary. Rows are built in registration order from the tables'
 * live seats, and the view then sorts them and adds what concerns its reader, such as the reader's
 * table. The tests set levels, stacks and phases directly where playing up to them would take
 * long, then read the views, which are worked out afresh from that state.
 */
#include "poker/tourney/entrant_rows.hpp"
#include "poker/tourney/fixture.hpp"

namespace qev::poker::testing {
namespace {

using TourneyViews = TourneyTest;

std::vector<std::string> uids(const std::vector<EntrantView>& rows) {
  std::vector<std::string> out;
  for (const EntrantView& r : rows) out.push_back(r.uid);
  return out;
}

TEST_F(TourneyViews, WhileRegisteringEveryoneShowsTheStartingChips) {
  reg("m1");
  bots(1, Level::shark);
  const TourneyView v = t.view_for("m1");
  EXPECT_EQ(v.id, 7u);
  EXPECT_EQ(v.phase, TourneyPhase::registering);
  EXPECT_EQ(v.host, "Host");
  // Before the start, the next level is the first one, so its time is the start time.
  EXPECT_EQ(v.next_level_ms, t.rules.start_ms);
  EXPECT_EQ(v.prize_pool, 100u);
  EXPECT_EQ(v.payouts, (std::vector<std::uint64_t>{100}));
  EXPECT_FALSE(v.my_table);
  EXPECT_TRUE(v.tables.empty());
  EXPECT_FALSE(v.bomb);
  ASSERT_EQ(v.entrants.size(), 2u);
  // Nobody has a seat yet, so the chips are taken from the rules' stack.
  EXPECT_EQ(v.entrants[0], (EntrantView{"m1", "Name m1", std::nullopt, 1'000, std::nullopt, 0, std::nullopt, 0, 0}));
  EXPECT_EQ(v.entrants[1].bot, Level::shark);
  EXPECT_EQ(v.entrants[1].chips, 1'000u);
}

TEST_F(TourneyViews, RowsShowTheChipsAtTheTablesAndAreOrderedByChipsThenPlace) {
  t = make(small_rules(3));
  for (const char* uid : {"a", "b", "c", "d", "e", "f"}) reg(uid);
  start();
  // Returns the seat itself and not a copy, so the stacks set below change what the table holds.
  auto seat_of = [&](const std::string& uid) -> Seat& {
    Room& room = t.tables.at(*t.table_of(uid));
    return *room.game.seat(*room.seat_of(uid));
  };
  seat_of("b").stack = 1'500;
  seat_of("d").stack = 1'500;
  seat_of("e").stack = 500;
  stage_bust("c", 0);
  stage_bust("f", 0);
  // The places are given out by a tick, so one has to run before they can be read.
  after(200);
  ASSERT_EQ(t.entrant("c")->place, 5u);

  const std::vector<EntrantView> rows = tourney::entrant_rows(t);
  EXPECT_EQ(uids(rows), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"})) << "in registration order";
  EXPECT_EQ(rows[1].chips, 1'500u);
  EXPECT_EQ(rows[1].table, t.table_of("b"));
  EXPECT_EQ(rows[2].chips, 0u);
  EXPECT_FALSE(rows[2].table);

  const TourneyView v = t.view_for("b");
  // b and d have 1,500 each, a has 1,000 and e 500; c and f have none and follow by place, with c
  // fifth.
  EXPECT_EQ(uids(v.entrants), (std::vector<std::string>{"b", "d", "a", "e", "c", "f"}))
      << "most chips first, ties in registration order, then the places";
  EXPECT_EQ(v.my_table, t.table_of("b"));
  EXPECT_EQ(v.tables.size(), t.tables.size());
  EXPECT_EQ(v.next_level_ms, *t.clock_ms + 60'000);
}

TEST_F(TourneyViews, DuringAHandAPlayerShowsTheChipsItWasDealtInWith) {
  t = make(small_rules(2));
  reg("a");
  reg("b");
  start();
  // Stops once a hand is dealt and the blinds are in. Blinds of 10 and 20 take stacks of 1,000
  // down to 990 and 980, which the rows must not show.
  until([&] { return t.tables.begin()->second.game.hand().has_value(); });
  Room& room = t.tables.begin()->second;
  // Whatever has gone into the pot, the row shows the stack at the deal.
  ASSERT_EQ(room.game.pot_total() > 0, true);
  for (const EntrantView& row : tourney::entrant_rows(t)) EXPECT_EQ(row.chips, 1'000u) << row.uid;
}

TEST_F(TourneyViews, TheNextLevelTimeRunsOutWithTheLevels) {
  reg("a");
  reg("b");
  start();
  const std::uint64_t clock = *t.clock_ms;
  t.level = 4;
  // Levels count from 0, so level 4 is the fifth and ends five minutes after the clock began.
  EXPECT_EQ(t.view_for("a").next_level_ms, clock + 5 * 60'000);
  t.level = t.rules.levels.size() - 1;
  EXPECT_FALSE(t.view_for("a").next_level_ms) << "the last level lasts until the end";
  // Back to a level that has a next one, so that only the finished phase can explain the missing
  // time.
  t.level = 0;
  t.phase = TourneyPhase::finished;
  EXPECT_FALSE(t.view_for("a").next_level_ms);
}

TEST_F(TourneyViews, TheSummaryRow) {
  t.rules.added = 50;
  reg("a", 100);
  reg("b", 100);
  bots(1);
  const TourneySummary s = t.summary("a");
  EXPECT_EQ(s.id, 7u);
  EXPECT_EQ(s.rules, t.rules);
  EXPECT_EQ(s.phase, TourneyPhase::registering);
  EXPECT_EQ(s.entrants, 3u);
  EXPECT_EQ(s.players_left, 3u);
  // Two payments of 100 plus the 50 added; the bot counts as an entrant but brings no money.
  EXPECT_EQ(s.prize_pool, 250u) << "what was paid plus what the house adds";
  EXPECT_EQ(s.level, 0u);
  EXPECT_TRUE(s.registered);
  EXPECT_EQ(s.host, "Host");
  EXPECT_FALSE(s.multiplier);
  EXPECT_FALSE(t.summary("stranger").registered);
}

TEST_F(TourneyViews, PrizeMoneyOfEachKind) {
  // A regular tournament: every chip paid, plus what the house adds, split
  // by the field as it stands.
  t.rules.added = 9'000;
  for (int i = 0; i < 5; ++i) reg("m" + std::to_string(i), 200);
  EXPECT_EQ(t.prize_pool(), 10'000u);
  // Five entrants pay two places, and the two prizes add up to the whole 10,000.
  EXPECT_EQ(t.prizes(), (std::vector<std::uint64_t>{6'305, 3'695}));

  // A bounty sit-and-go counts a full field, bots included, less the bounties.
  t = make(tourney::bounty_rules(1'000, now), "qev:bounty");
  // Nobody has registered yet, but six buy-ins of 1,000 are counted. Six bounties of 500 leave
  // 3,000, of which 2,910 go to the places, later split into 1,835 and 1,075.
  EXPECT_EQ(t.prize_pool(), 2'910u);
  bots(5);
  reg("m1", 1'000);
  EXPECT_EQ(t.prizes(), (std::vector<std::uint64_t>{1'835, 1'075}));
}

TEST_F(TourneyViews, EveryoneInTheAudienceGetsItsOwnView) {
  t = make(small_rules(2));
  reg("a");
  reg("b");
  reg("c");
  t.watch("fan");
  start();
  std::map<std::string, std::optional<std::uint64_t>> tables_seen;
  for (const auto& [to, m] : messages<msg::Tourney>(last)) tables_seen[*to] = m.view.my_table;
  // Checked before the lookups below, because [] adds a missing name with no table, and a watcher
  // who got no view would then look right.
  EXPECT_EQ(tables_seen.size(), 4u);
  EXPECT_FALSE(tables_seen["fan"]);
  for (const char* uid : {"a", "b", "c"}) EXPECT_EQ(tables_seen[uid], t.table_of(uid)) << uid;
}

}  // namespace
}  // namespace qev::poker::testing
