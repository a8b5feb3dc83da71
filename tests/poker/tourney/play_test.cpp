#include "poker/tourney/fixture.hpp"

namespace qev::poker::testing {
namespace {

using TourneyPlay = TourneyTest;

// Places, prizes and records of the players a tick knocks out.
TEST_F(TourneyPlay, PlayersOutInOneTickArePlacedByTheChipsTheyBeganTheHandWith) {
  t = make(small_rules(9));
  for (const char* uid : {"a", "b", "c", "d", "e", "f"}) reg(uid, 100);
  start();
  // Gathered b before a; a began the hand with fewer chips, so went out
  // first and places worse.
  stage_bust("b", 1'500, "c");
  stage_bust("a", 800, "c");
  after(200);
  EXPECT_EQ(t.entrant("a")->place, 6u);
  EXPECT_EQ(t.entrant("b")->place, 5u);
  EXPECT_EQ(results<result::Place>(last),
            (std::vector<result::Place>{{"a", 6, 6, 0, 7}, {"b", 5, 6, 0, 7}}));
  EXPECT_TRUE(results<result::Cash>(last).empty()) << "no record for a prize of nothing";
  EXPECT_TRUE(last.cash.empty() && last.pairs.empty() && last.eliminations.empty())
      << "the tournament keeps its tables' chip movements, pairs and eliminations";
  EXPECT_EQ(t.alive(), 4u);
}

TEST_F(TourneyPlay, EqualChipsAtTwoTablesPlaceTheLowerTablesPlayerWorse) {
  t = make(small_rules(2));
  for (const char* uid : {"a", "b", "c", "d"}) reg(uid);
  start();
  const std::string low = t.tables.at(100).seated().front().second;
  const std::string high = t.tables.at(101).seated().front().second;
  stage_bust(high, 1'000);
  stage_bust(low, 1'000);
  after(200);
  EXPECT_EQ(t.entrant(low)->place, 4u);
  EXPECT_EQ(t.entrant(high)->place, 3u);
}

TEST_F(TourneyPlay, APaidPlaceIsCreditedAtOnce) {
  t = make(small_rules(9));
  for (const char* uid : {"a", "b", "c", "d", "e"}) reg(uid, 2'000);  // pool 10,000 over 2 places
  bots(1);
  start();
  const std::string bot = t.entrants.back().uid;
  stage_bust(bot, 100);
  stage_bust("e", 200);
  stage_bust("d", 300);
  stage_bust("c", 400);
  after(200);
  EXPECT_EQ(results<result::Place>(last), (std::vector<result::Place>{{"e", 5, 6, 0, 7}, {"d", 4, 6, 0, 7}, {"c", 3, 6, 0, 7}}))
      << "no record for a bot";
  stage_bust("b", 500);
  after(200);
  EXPECT_EQ(results<result::Place>(last),
            (std::vector<result::Place>{{"b", 2, 6, 3'695, 7}, {"a", 1, 6, 6'305, 7}}));
  EXPECT_EQ(results<result::Cash>(last), (std::vector<result::Cash>{{"b", 3'695}, {"a", 6'305}}));
  EXPECT_EQ(t.entrant("a")->prize, 6'305u);
  EXPECT_EQ(t.phase, TourneyPhase::finished);
  EXPECT_EQ(t.ended_ms, now);
  EXPECT_EQ(t.close_tables_ms, now + 12'000);

  // The ranking lists everyone in entrant order with the rating keys.
  const auto rankings = results<result::TourneyRatings>(last);
  ASSERT_EQ(rankings.size(), 1u);
  const auto& rows = rankings[0].entries;
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (RatingEntry<std::uint64_t>{"a", "Name a", 5, 1}));
  EXPECT_EQ(rows[5], (RatingEntry<std::uint64_t>{"bot:regular:Ace", "Ace", 1, 6}));
  EXPECT_EQ(count<msg::Tourney>(last), 5u) << "the last view goes to every member, who watch since registering";
}

TEST_F(TourneyPlay, BountiesChangeHandsAtEveryKnockout) {
  // Buy-in 1,000: 500 on every head. The winner of the first knockout is
  // paid 250 at once and carries 750.
  t = make(tourney::bounty_rules(1'000, now), "qev:bounty");
  bots(4);
  reg("m1", 1'000);
  reg("m2", 1'000);
  ASSERT_EQ(t.phase, TourneyPhase::running);
  stage_bust("bot:t7:0", 1'500, "m1");
  stage_bust("bot:t7:1", 1'500, "bot:t7:2");
  after(200);
  EXPECT_EQ(results<result::Cash>(last), (std::vector<result::Cash>{{"m1", 250}})) << "a bot is paid in the tournament only";
  EXPECT_EQ(t.entrant("m1")->bounty, 750u);
  EXPECT_EQ(t.entrant("m1")->bounties_won, 250u);
  EXPECT_EQ(t.entrant("bot:t7:2")->bounty, 750u);
  EXPECT_EQ(t.entrant("bot:t7:2")->bounties_won, 250u);
  EXPECT_EQ(t.entrant("bot:t7:0")->bounty, 0u);

  // A bounty of 1 moves wholly onto the winner's head.
  t.entrant("bot:t7:3")->bounty = 1;
  stage_bust("bot:t7:3", 1'500, "m2");
  after(200);
  EXPECT_TRUE(results<result::Cash>(last).empty());
  EXPECT_EQ(t.entrant("m2")->bounty, 501u);
  EXPECT_EQ(t.entrant("m2")->bounties_won, 0u);

  // The winner collects its own bounty with the first prize, in one record.
  stage_bust("bot:t7:2", 10, "m1");
  stage_bust("m2", 20, "m1");
  after(200);
  // m1 takes 375 of the bot's 750 and 250 of m2's 501 (the rest rides on its
  // own head): 750 + 375 + 251 on it at the end.
  const Entrant& winner = *t.entrant("m1");
  EXPECT_EQ(winner.place, 1u);
  EXPECT_EQ(winner.bounty, 0u);
  EXPECT_EQ(winner.bounties_won, 250u + 375 + 250 + 1'376);
  EXPECT_EQ(winner.prize, 1'835u + 1'376);
  EXPECT_EQ(results<result::Cash>(last), (std::vector<result::Cash>{{"m1", 375}, {"m1", 250}, {"m2", 1'075}, {"m1", 1'835 + 1'376}}));
}

TEST_F(TourneyPlay, ATournamentOfBotsEndsWithARankingButNoFinishes) {
  t = make(small_rules(9));
  bots(3);
  start();
  stage_bust("bot:t7:0", 5, "bot:t7:1");
  stage_bust("bot:t7:2", 10, "bot:t7:1");
  after(200);
  EXPECT_EQ(t.phase, TourneyPhase::finished);
  EXPECT_TRUE(results<result::Place>(last).empty());
  EXPECT_TRUE(results<result::Cash>(last).empty());
  ASSERT_EQ(results<result::TourneyRatings>(last).size(), 1u);
  EXPECT_EQ(results<result::TourneyRatings>(last)[0].entries.size(), 3u);
}

TEST_F(TourneyPlay, TheBlindsRiseWithTheClockAndAHandUnderWayKeepsItsOwn) {
  t = make(small_rules(2));
  for (const char* uid : {"a", "b", "c"}) reg(uid);
  start();
  const std::uint64_t clock = now;
  // Table 100 plays a hand; table 101 has one player and no hand.
  until([&] { return t.tables.at(100).hand_in_play() != nullptr; });
  ASSERT_EQ(t.tables.at(101).seated().size(), 1u);
  at(clock + 60'000);
  EXPECT_EQ(t.level, 1u);
  EXPECT_EQ(count<msg::Tourney>(last), 3u) << "a new level is news";
  EXPECT_EQ(t.tables.at(101).game.rules().big_blind, 40u) << "a table between hands takes the blinds at once";
  const Room& playing = t.tables.at(100);
  ASSERT_TRUE(playing.hand_in_play());
  EXPECT_EQ(playing.game.rules().big_blind, 20u) << "the hand finishes at the blinds it began with";
  ASSERT_TRUE(playing.staged_rules);
  EXPECT_EQ(playing.staged_rules->big_blind, 40u);
  EXPECT_EQ(playing.staged_rules->seats, 2u);
  until([&] { return !playing.hand_in_play(); });
  EXPECT_EQ(playing.game.rules().big_blind, 40u) << "the next hand is dealt at the new blinds";
  EXPECT_FALSE(playing.staged_rules);
  at(clock + 10 * 60'000);
  EXPECT_EQ(t.level, t.rules.levels.size() - 1) << "the last level lasts until the end";
}

// The level rises before the tables tick: a table that starts a hand on
// the tick of a level's boundary deals it at the new blinds, not the new
// level a hand late.
TEST_F(TourneyPlay, AHandStartedOnALevelsBoundaryIsDealtAtTheNewBlinds) {
  t = make(small_rules(9));
  bots(3);
  start();
  ASSERT_TRUE(t.clock_ms);
  Room& table = t.tables.begin()->second;
  after(200);  // the table's first tick sets it waiting
  auto* idle = std::get_if<room::Idle>(&table.phase);
  ASSERT_TRUE(idle && idle->waiting) << "the table waits to start its first hand";
  const std::uint64_t boundary = *t.clock_ms + t.rules.level_ms;
  ASSERT_GT(boundary, now);
  idle->start_at_ms = boundary;  // its wait ends on the boundary

  at(boundary);
  EXPECT_EQ(t.level, 1u);
  ASSERT_TRUE(std::holds_alternative<room::Committed>(table.phase)) << "the boundary's tick starts the hand";
  EXPECT_EQ(table.game.rules().big_blind, 40u);
  EXPECT_FALSE(table.staged_rules) << "nothing waits for the hand after";

  until([&] { return table.hand_in_play() != nullptr; }, 10);
  std::vector<std::pair<BlindKind, std::uint64_t>> posted;
  for (const LoggedEvent& e : table.hand_in_play()->log) {
    if (const auto* p = std::get_if<event::Posted>(&e.event)) posted.emplace_back(p->what, p->amount);
  }
  EXPECT_EQ(posted, (std::vector<std::pair<BlindKind, std::uint64_t>>{{BlindKind::small_blind, 20},
                                                                       {BlindKind::big_blind, 40}}));
}

TEST_F(TourneyPlay, TableWideMessagesGoToEveryoneAtTheTableByName) {
  t = make(small_rules(9));
  reg("m1");
  bots(2);
  start();
  t.tables.begin()->second.watchers.insert("fan");
  TickOutput all = until([&] { return t.tables.begin()->second.hand_in_play() != nullptr; });
  std::map<std::string, std::size_t> shuffles;
  for (const Delivery& d : all.messages) {
    ASSERT_TRUE(d.to) << "every delivery names its player";
    if (qev::get_if<msg::Shuffle>(&d.msg)) ++shuffles[*d.to];
  }
  EXPECT_EQ(shuffles, (std::map<std::string, std::size_t>{{"fan", 1}, {"m1", 1}}));
}

// A Bomb Pot of a member and four bots whose fuse the test sets to go off
// at the next tick, in the middle of a hand or between two.
class BombFuse : public TourneyTest {
 protected:
  Room& table_in_a_hand() {
    t = make(tourney::bomb_pot_rules(100, now), "qev:bomb");
    bots(4);
    reg("m1", 100);
    Room& table = t.tables.begin()->second;
    until([&] { return table.hand_in_play() != nullptr; });
    return table;
  }
  TickOutput& go_off() {
    t.rules.bomb->fuse_ms = now + 200 - *t.clock_ms;
    return after(200);
  }
};

TEST_F(BombFuse, ATablePlayingAHandGoesAllInFromItsNextHand) {
  Room& table = table_in_a_hand();
  go_off();
  EXPECT_TRUE(t.exploded);
  EXPECT_EQ(count<msg::Tourney>(last), 1u) << "the fuse going off is news";
  ASSERT_TRUE(table.hand_in_play());
  EXPECT_TRUE(table.bomb_pending);
  EXPECT_FALSE(table.bomb_live);
  until([&] { return !table.hand_in_play(); });
  EXPECT_TRUE(table.bomb_live);
  EXPECT_FALSE(table.bomb_pending);
  until([&] { return table.game.hand().has_value(); });
  ASSERT_TRUE(table.seat_of("m1"));
  Result<TickOutput, std::string> acted = table.act("m1", table.game.hand()->number, call(), now);
  ASSERT_FALSE(acted.ok());
  EXPECT_EQ(acted.error(), "the Bomb Pot's gone off: everyone's all in, every hand");
}

TEST_F(BombFuse, ATableBetweenHandsGoesAllInAtOnce) {
  Room& table = table_in_a_hand();
  until([&] { return table.hand_in_play() == nullptr; });
  go_off();
  EXPECT_TRUE(t.exploded);
  EXPECT_TRUE(table.bomb_live);
  EXPECT_FALSE(table.bomb_pending);
  EXPECT_TRUE(snapshot_for(last, "m1")) << "the table's views go out with the change";
  ASSERT_TRUE(t.view_for("m1").bomb);
  EXPECT_TRUE(t.view_for("m1").bomb->exploded);
}

}  // namespace
}  // namespace qev::poker::testing
