/*
 * Runs the casino's whole tick on a clock the tests set by hand and checks what it leaves behind.
 * Tournaments and the Friday pool are written straight into the casino's state and database, the
 * clock is moved to a chosen instant, and a tick then lists, starts, books or drops things. Time
 * limits are met exactly first and then passed by one millisecond. The last test calls member_gone
 * instead and follows a leaving member's chips from table and tournament.
 */
#include "casino/ops/tick.hpp"

#include "casino/ledger/chips_in_play.hpp"
#include "casino/ops/departure.hpp"
#include "casino/ops/tourneys.hpp"
#include "ops_fixture.hpp"
#include "poker/room/room.hpp"
#include "poker/tourney/friday.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::casino::testing {
namespace {

using poker::Tourney;
using poker::TourneyPhase;

class TickTest : public OpsTest {
 protected:
  // Puts a tournament straight into the list.
  Tourney& add(poker::TourneyRules rules, std::string owner) {
    // Taking the id from the list's own counter keeps it unique; with an id already in use,
    // emplace would hand back the older tournament.
    const std::uint64_t id = tables().next_tourney_id++;
    auto t = Tourney::create(id, std::move(rules), std::move(owner), "Host");
    EXPECT_TRUE(t) << (t ? "" : t.error());
    return tables().tourneys.emplace(id, std::move(*t)).first->second;
  }
  // Friday rules under another name: it is the owner "qev:friday" that marks a Friday Night, so
  // with a member as owner these count as regular.
  poker::TourneyRules regular() {
    poker::TourneyRules r = poker::tourney::friday_rules(wall_ms() + kDayMs, 0);
    r.name = "Regular";
    return r;
  }
  // Goes by owner and not by phase, so cancelled Friday Nights are counted too.
  std::vector<const Tourney*> fridays() {
    std::vector<const Tourney*> out;
    for (const auto& [id, t] : tables().tourneys) {
      if (t.owner == "qev:friday") out.push_back(&t);
    }
    return out;
  }
  // The write goes to the database directly, so the casino's cached meta values are dropped with
  // it; a tick could otherwise work from the old pool.
  void pool(std::uint64_t chips) {
    set_meta("poker_friday_pool", std::to_string(chips));
    casino.state.meta = ledger::MetaCache();
  }
};

TEST_F(TickTest, AFridayNightIsListedWhileNoneTakesPlayersOrPlays) {
  tick(casino);
  ASSERT_EQ(fridays().size(), 1u);
  const Tourney& f = *fridays()[0];
  EXPECT_EQ(f.id, 1u);
  EXPECT_EQ(f.host, "Qev");
  EXPECT_EQ(f.rules.name, "Qev Friday Night");
  EXPECT_EQ(f.rules.start_ms, poker::tourney::next_friday_ms(wall_ms()));
  // With nothing in the pool the prize is the house's 100,000 alone; the pool comes on top, so
  // 250,000 gives 350,000 below.
  EXPECT_EQ(f.rules.added, 100'000u);
  tick(casino);
  EXPECT_EQ(fridays().size(), 1u);
  // Its prize follows the pool while it takes players.
  pool(250'000);
  tick(casino);
  EXPECT_EQ(fridays()[0]->rules.added, 350'000u);

  // A cancelled one is no Friday Night; a full list of regular tournaments
  // (finished ones among them) leaves no room, sit-and-gos take none.
  tables().tourneys.at(1).phase = TourneyPhase::cancelled;
  // Ended just now, it stays listed and keeps its place in the count: 1 + 18 regular ones make 19,
  // and the Bomb Pot adds none.
  tables().tourneys.at(1).ended_ms = wall_ms();
  for (int i = 0; i < 18; ++i) add(regular(), kAnn);
  add(poker::tourney::bomb_pot_rules(100, wall_ms()), "qev:bomb");
  tick(casino);  // 19 regular ones: listed
  EXPECT_EQ(fridays().size(), 2u);
  // The highest id is the Friday Night just listed. Cancelled, it still fills the twentieth place,
  // so no third one appears.
  tables().tourneys.rbegin()->second.phase = TourneyPhase::cancelled;
  tick(casino);  // 20: none
  EXPECT_EQ(fridays().size(), 2u);
}

TEST_F(TickTest, AFridayNightBooksItsStartAgainstThePoolOnce) {
  pool(250'000);
  tick(casino);
  Tourney& f = tables().tourneys.at(1);
  poker::TickOutput unseen;
  ASSERT_TRUE(f.add_bots(records::Level::rookie, unseen));
  ASSERT_TRUE(f.add_bots(records::Level::rookie, unseen));
  clock.set_unix_ms(f.rules.start_ms);
  tick(casino);  // starts
  ASSERT_EQ(f.phase, TourneyPhase::running);
  EXPECT_EQ(f.rules.added, 350'000u);
  // What reaches the pool once it runs stays for next week's.
  pool(260'000);
  tick(casino);
  // The draw is the prize less the house's part, 350,000 - 100,000 = 250,000, and 260,000 -
  // 250,000 leaves 10,000. It is booked by the tick after the one that starts play, as the pool
  // written in between is what it comes out of.
  EXPECT_EQ(meta("poker_friday_pool"), "10000");
  EXPECT_EQ(meta("poker_friday_started"), std::to_string(f.rules.start_ms));
  tick(casino);
  EXPECT_EQ(meta("poker_friday_pool"), "10000");
  // Nor does a restarted casino that finds it booked.
  Casino again{Env{db, clock, random, sender, staff}};
  // Moved before the first casino's list is cleared, because f refers into that list. The new
  // casino shares the database, where the stored start time marks this draw as done.
  again.state.tables->tourneys.emplace(1, std::move(f));
  tables().tourneys.clear();
  tick(again);
  EXPECT_EQ(meta("poker_friday_pool"), "10000");
}

// A prize of 40,000 is below the house's 100,000, so the draw is 0 and not a wrapped unsigned
// difference. The start is still marked as booked.
TEST_F(TickTest, AFridayNightOfLessThanTheHousesPartDrawsNothing) {
  Tourney& f = add(poker::tourney::friday_rules(wall_ms(), 0), "qev:friday");
  f.phase = TourneyPhase::running;
  f.rules.added = 40'000;
  pool(5'000);
  tick(casino);
  EXPECT_EQ(meta("poker_friday_pool"), "5000");
  EXPECT_EQ(meta("poker_friday_started"), std::to_string(f.rules.start_ms));
}

TEST_F(TickTest, EndedTournamentsStayListedForTwoHoursOrTenMinutes) {
  Tourney& reg = add(regular(), kAnn);
  Tourney& bomb = add(poker::tourney::bomb_pot_rules(100, wall_ms()), "qev:bomb");
  // Copied because the references end with the tick that drops the tournaments.
  const std::uint64_t reg_id = reg.id, bomb_id = bomb.id;
  poker::TickOutput unseen;
  ASSERT_TRUE(reg.cancel(wall_ms(), unseen));
  ASSERT_TRUE(bomb.cancel(wall_ms(), unseen));
  clock.set_unix_ms(wall_ms() + 600'000);
  tick(casino);
  EXPECT_TRUE(tables().tourneys.contains(bomb_id));
  clock.set_unix_ms(wall_ms() + 1);
  tick(casino);
  EXPECT_FALSE(tables().tourneys.contains(bomb_id));
  // 600,001 ms have passed since the cancelling, so this lands on exactly 7,200,000 ms, the last
  // instant at which a regular one is kept.
  clock.set_unix_ms(wall_ms() + 7'200'000 - 600'001);
  tick(casino);
  EXPECT_TRUE(tables().tourneys.contains(reg_id));
  clock.set_unix_ms(wall_ms() + 1);
  tick(casino);
  EXPECT_FALSE(tables().tourneys.contains(reg_id));
}

TEST_F(TickTest, APokerTableNobodyUsesForHalfAnHourCloses) {
  ts::Create req = create_req();
  req.bots = {{0, records::Level::rookie}, {1, records::Level::rookie}};
  const std::uint64_t idle = make_table(kAnn, req);
  const std::uint64_t watched = make_table(kAnn, req);
  ASSERT_EQ(said(ask(ToServer(ts::Unwatch{idle}), kAnn)), "ok");
  // Bots playing are no use; a watcher is.
  for (std::uint64_t ms = 0; ms < 1'800'000; ms += 100'000) {
    clock.advance(std::chrono::milliseconds(100'000));
    tick(casino);
  }
  EXPECT_TRUE(tables().tables.contains(idle));
  clock.advance(std::chrono::milliseconds(1));
  tick(casino);
  EXPECT_FALSE(tables().tables.contains(idle));
  EXPECT_FALSE(tables().table_activity.contains(idle));
  EXPECT_TRUE(tables().tables.contains(watched));
}

TEST_F(TickTest, ADepartureCashesOutPokerSeatsAndKeepsTournamentEntries) {
  member(kAnn, "Ann");
  give(kAnn, 10'000);
  const std::uint64_t t = make_table(kBob);
  ASSERT_EQ(said(ask(ToServer(ts::Sit{t, 0, 1'000}), kAnn)), "msg:record");
  Tourney& reg = add(regular(), kBob);
  reg.rules.buy_in = 500;
  ASSERT_EQ(said(ask(ToServer(ts::TourneyRegister{reg.id}), kAnn)), "msg:record");
  casino.state.casino_watchers.insert(kAnn);
  EXPECT_EQ(chips_in_play(casino.state, kAnn), 1'500u);

  member_gone(casino, kAnn);
  EXPECT_FALSE(table(t).seat_of(kAnn).has_value());
  EXPECT_FALSE(table(t).watchers.contains(kAnn));
  EXPECT_FALSE(casino.state.casino_watchers.contains(kAnn));
  EXPECT_TRUE(reg.is_registered(kAnn));
  // 10,000 less 1,000 for the seat and 500 for the buy-in is 8,500; the seat's 1,000 comes back,
  // while the 500 stays held for the tournament.
  EXPECT_EQ(chips_of(kAnn), 9'500);
  EXPECT_EQ(held_of(kAnn), 500);
  EXPECT_EQ(chips_in_play(casino.state, kAnn), 500u);
}

}  // namespace
}  // namespace qev::casino::testing
