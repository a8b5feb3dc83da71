/*
 * Throws dice at a craps table and checks how bets live on from roll to roll: what a roll pays,
 * what stays up, and who holds the dice. The point outlasts a single roll, so many tests either
 * set it directly or walk through a series of rolls, with a player seed searched for to give each
 * total. Placing a layout stands for the whole of a player's bets and moves just the difference in
 * chips. A roll comes from the shooter's throw or from a tick when time is up; a tick at the next
 * deadline ends the pause and opens the window again.
 */
#include "poker/tables/crapsroom.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/search.hpp"

namespace qev::poker::tables {
namespace crapsroom_test {

using testing::accepted;
using testing::credited;
using testing::credits;
using testing::filled;
using testing::kStart;
using testing::look;
using testing::Pay;
using testing::refusal;
using testing::rounds;
namespace craps = casino::craps;

struct Table : testing::Table<CrapsRoom> {
  Table() : testing::Table<CrapsRoom>(10u, 1000u) {}

  // A seed with which `seat`, the only seed of the next roll, throws
  // dice totalling `total`.
  Seed seed_for(std::uint8_t seat, unsigned total) const {
    // Tries the key of the coming roll, so it has to be called anew after each one: the house seed
    // and the roll number have changed by then. It fits as long as no other seat has given a seed
    // for that roll.
    for (std::uint64_t k = 0; k < test::kMostTries; ++k) {
      const Seed s = fair::test_seed(k);
      FairStream stream(room_seed(CrapsRoom::kLabel, room.server_seed, {{seat, s}}, room.roll_no));
      const auto dice = craps::roll_dice(stream);
      if (dice[0] + dice[1] == total) return s;
    }
    test::nothing_found("seeds");
  }
};

CrapsBets pass_line(std::uint64_t pass, std::uint64_t odds = 0) {
  // Empty braces set all other bets to 0, so the result is a whole layout with nothing else on it.
  CrapsBets b{};
  b.pass = pass;
  b.pass_odds = odds;
  return b;
}

TEST(CrapsRoom, BetsKeepTheTableLimitsButOddsHaveNone) {
  Table t;
  EXPECT_EQ(refusal(t.room.check_bets("alice", pass_line(100))), "sit down first");
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  CrapsBets place{};
  // Index 0 is the 4, and index 3 of the hard ways is the hard 10, as the refusals below spell
  // out.
  place.place[0] = 5;
  CrapsBets hard{};
  hard.hard[3] = 1001;
  const struct {
    CrapsBets bets;
    const char* text;
  } cases[] = {{pass_line(5), "The pass line here is 10 to 1000"},
               {place, "Place 4 here is 10 to 1000"},
               {hard, "Hard 10 here is 10 to 1000"}};
  for (const auto& c : cases) EXPECT_EQ(refusal(t.room.check_bets("alice", c.bets)), c.text);
  // The line goes down on the come-out, at the table's most. Setting the point afterwards opens
  // the odds.
  accepted(t.room.place_bets("alice", pass_line(1000), filled(1), false, kStart));
  t.room.point = 6;  // as if the come-out had rolled a six
  // The line's 1000 is on the table already, so the charge is the 5000 for the odds, five times
  // the table's most and still accepted.
  EXPECT_EQ(accepted(t.room.check_bets("alice", pass_line(1000, 5000))), 5000);
}

TEST(CrapsRoom, ASmallerLayoutPaysTheDifferenceBackAtOnce) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.place_bets("alice", pass_line(500), filled(1), false, kStart));
  EXPECT_EQ(t.room.stage, Stage::betting);  // bets open the window
  // Negative means chips come back: 200 wanted less 500 down.
  EXPECT_EQ(accepted(t.room.check_bets("alice", pass_line(200))), -300);
  const TickOutput out = accepted(t.room.place_bets("alice", pass_line(200), filled(1), false, kStart + 10));
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 300}}));
  EXPECT_EQ(t.room.chips_in_play("alice"), 200u);
}

TEST(CrapsRoom, ALineLeftDuringAPointIsPaidByNameWhenThePointIsMade) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
  accepted(t.room.place_bets("alice", pass_line(100), filled(1), false, kStart));
  // Set by hand after the line is down, as a come-out 9 would leave it, so that odds can be added.
  t.room.point = 9;
  CrapsBets more = pass_line(100, 300);
  more.field = 50;
  // Adds 300 odds and 50 on the field, so alice has 450 down when she leaves.
  accepted(t.room.place_bets("alice", more, filled(1), false, kStart));
  EXPECT_EQ(t.room.shooter, 0);
  TickOutput out = t.room.leave("alice", kStart + 100);
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 50}}));  // the field comes back; the line stays
  EXPECT_EQ(t.room.shooter, 1);  // the dice passed at once
  // The line and its odds, 100 + 300, are still at risk without a seat, and are kept under her
  // name in left_bets.
  EXPECT_EQ(t.room.chips_in_play("alice"), 400u);
  EXPECT_EQ(t.room.left_for("alice"), pass_line(100, 300));

  // bob makes the nine: 200 for the line, 300 + 450 for the odds.
  accepted(t.room.place_bets("bob", CrapsBets{}, t.seed_for(1, 9), false, kStart + 200));
  out = accepted(t.room.throw_dice("bob", kStart + 300, t.random));
  // Odds on a nine pay 3 to 2, so 300 returns 750. With the line's 200 that makes 950, paid to
  // alice although she has no seat.
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 950}}));
  ASSERT_EQ(rounds(out).size(), 1u);
  EXPECT_EQ(rounds(out)[0].first, "alice");
  EXPECT_TRUE(t.room.left_bets.empty());
  EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
  EXPECT_FALSE(t.room.point);
  EXPECT_EQ(t.room.streak, 1u);
  EXPECT_EQ(t.room.shooter, 1);  // a point made keeps the dice
}

// One line a roll decided, as a test reads it.
struct Line {
  std::string bet;
  bool won;
  std::uint64_t returned;
  bool operator==(const Line&) const = default;
  // Lets the test framework print the lines in words when two lists differ.
  friend std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << l.bet << (l.won ? " won " : " lost ") << l.returned;
  }
};

// A seated player's bets are decided against the point the table had
// before the roll: a come-out 4 or 5 sets the point and pays no pass line,
// the point made pays the line and its odds, and a seven-out takes them with
// the place bets.
TEST(CrapsRoom, ASeatedPlayersBetsRideThroughAComeOutPointAPointMadeAndASevenOut) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
  // Opens the first window, which the loop expects at its head.
  t.tick_at(kStart);
  const auto layout = [](std::uint64_t pass, std::uint64_t odds) {
    CrapsBets b = pass_line(pass, odds);
    b.place[2] = 60;  // the 6
    b.place[3] = 60;  // the 8
    return b;
  };
  // The rolls build on one another at the same table, so their order matters. In the second, 60 on
  // the 6 wins 70 at 7 to 6 while the 60 stays up: 100 + 200 + 120 = 420 in play. In the third,
  // the line returns 200, and 200 odds on a 4 return 600 at 2 to 1, leaving the places' 120.
  const struct {
    const char* what;
    CrapsBets bets;
    unsigned total;
    std::uint64_t paid;
    std::vector<Line> decided;
    std::optional<std::uint8_t> point;
    std::uint32_t streak;
    std::uint64_t in_play;  // alice's, after the roll
    std::uint8_t shooter;
  } rolls[] = {
      {"a come-out 4 sets the point; the line rides, the places are off", layout(100, 0), 4, 0, {}, 4, 0, 220, 0},
      {"a 6 during the point pays the place 6 alone", layout(100, 200), 6, 70, {{"Place 6", true, 70}}, 4, 0, 420, 0},
      {"the point made pays the line and its odds; the places stay up", layout(100, 200), 4, 800,
       {{"Pass line", true, 200}, {"Odds", true, 600}}, std::nullopt, 1, 120, 0},
      {"a come-out 5 sets a new point", layout(100, 0), 5, 0, {}, 5, 1, 220, 0},
      {"the seven-out takes the line, the odds and the places", layout(100, 400), 7, 0,
       {{"Pass line", false, 0}, {"Odds", false, 0}, {"Place 6", false, 0}, {"Place 8", false, 0}}, std::nullopt, 0,
       0, 1},
  };
  for (const auto& r : rolls) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(t.room.stage, Stage::betting);
    // The layout is given in full each time, so places that stayed up are not charged again. Bob
    // has a seat but hands in no seed, which keeps alice's the only one.
    accepted(t.room.place_bets("alice", r.bets, t.seed_for(0, r.total), false, t.now));
    const TickOutput out = accepted(t.room.throw_dice("alice", t.now, t.random));
    ASSERT_TRUE(t.room.last);
    // Checks the search itself first; with other dice the expectations below would mean nothing.
    ASSERT_EQ(t.room.last->dice[0] + t.room.last->dice[1], static_cast<int>(r.total));
    EXPECT_EQ(credited(out, "alice"), r.paid);
    std::vector<Line> decided;
    // A roll that decides none of alice's bets books no round, and the list stays empty.
    for (const auto& [who, outcome] : rounds(out)) {
      EXPECT_EQ(who, "alice");
      for (const auto& l : std::get<casino::outcome::Craps>(outcome).decided) decided.push_back({l.bet, l.won, l.returned});
    }
    EXPECT_EQ(decided, r.decided);
    EXPECT_EQ(t.room.point, r.point);
    EXPECT_EQ(t.room.streak, r.streak);
    EXPECT_EQ(t.room.chips_in_play("alice"), r.in_play);
    EXPECT_EQ(t.room.shooter, r.shooter);
    t.tick_at(t.room.deadline);  // the pause ends; the next window opens
  }
}

TEST(CrapsRoom, LeavingOnTheComeOutGivesEverythingBack) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
  accepted(t.room.place_bets("alice", pass_line(100), filled(1), false, kStart));
  // Without a point the line isn't bound yet, so it is returned in full and nothing is kept for a
  // later roll. Bob stays, so this isn't the doing of an idle table.
  EXPECT_EQ(credits(t.room.leave("alice", kStart + 1)), (std::vector<Pay>{{"alice", 100}}));
  EXPECT_TRUE(t.room.left_bets.empty());
}

TEST(CrapsRoom, LeftBetsComeBackWhenTheTableGoesIdle) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.place_bets("alice", pass_line(100), filled(1), false, kStart));
  t.room.point = 9;
  accepted(t.room.place_bets("alice", pass_line(100, 300), filled(1), false, kStart));
  // Nobody is left to throw: the line would wait for ever.
  const TickOutput out = t.room.leave("alice", kStart + 100);
  // The line's 100 and the 300 odds come back as staked, neither won nor lost, and the point is
  // dropped with them.
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 400}}));
  EXPECT_TRUE(t.room.left_bets.empty());
  EXPECT_EQ(t.room.stage, Stage::idle);
  EXPECT_FALSE(t.room.point);
  EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
}

TEST(CrapsRoom, ASevenOutPassesTheDiceAndEndsTheStreak) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
  t.tick_at(kStart);
  // Point and streak are set by hand, so that one roll is enough to show both being cleared.
  t.room.point = 6;
  t.room.streak = 2;
  // A thrower needs no bet; the empty layout brings the seed that makes the seven.
  accepted(t.room.place_bets("alice", CrapsBets{}, t.seed_for(0, 7), false, kStart + 10));
  EXPECT_EQ(refusal(t.room.throw_dice("bob", kStart + 20, t.random)), "it's someone else's turn with the dice");
  accepted(t.room.throw_dice("alice", kStart + 20, t.random));
  // The dice are bob's from here on, yet the record of the roll keeps alice as its shooter and 6
  // as the point it was thrown against.
  EXPECT_EQ(t.room.shooter, 1);
  EXPECT_EQ(t.room.streak, 0u);
  EXPECT_FALSE(t.room.point);
  ASSERT_TRUE(t.room.last);
  EXPECT_EQ(t.room.last->point_before, 6);
  EXPECT_EQ(t.room.last->shooter, 0);
  EXPECT_EQ(t.room.stage, Stage::results);
  // Bob is the shooter now but has to wait for the next window. Carol is told to sit down first,
  // so the seat is checked before the stage.
  EXPECT_EQ(refusal(t.room.throw_dice("bob", kStart + 30, t.random)), "the dice are on their way back to you");
  EXPECT_EQ(refusal(t.room.throw_dice("carol", kStart + 30, t.random)), "sit down first");
}

TEST(CrapsRoom, EachRollRevealsItsSeedsAndCommitsToTheNext) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  t.tick_at(kStart);
  const Seed shown = t.room.commit;
  const Seed seed = filled(0x33);
  accepted(t.room.place_bets("alice", pass_line(10), seed, true, kStart + 1));
  EXPECT_EQ(t.room.deadline, kStart + 1 + 2'700);  // every human is ready
  // Nobody calls throw_dice here: at the deadline the room throws by itself.
  t.tick_at(t.room.deadline);
  ASSERT_TRUE(t.room.last);
  EXPECT_EQ(t.room.last->roll, 1u);
  EXPECT_EQ(t.room.roll_no, 2u);
  EXPECT_EQ(fair::commit(t.room.last->house), shown);
  EXPECT_NE(t.room.commit, shown);  // at once, not after the pause
  // Throws again from the revealed house seed, alice's seed and roll number 1, which must give the
  // same dice.
  FairStream stream(room_seed(CrapsRoom::kLabel, t.room.last->house, {{0, seed}}, 1));
  EXPECT_EQ(t.room.last->dice, craps::roll_dice(stream));
  EXPECT_EQ(t.room.deadline, t.now + 5'500);
}

TEST(CrapsRoom, AMemberWithoutBetsIsStoodUpAtTheTwelfthComeOut) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  t.tick_at(kStart);
  int come_outs = 0;
  for (int i = 0; i < 200 && t.room.seats[0]; ++i) {
    // Has to be read before the tick, because the roll may set or clear the point.
    const bool was_come_out = !t.room.point;
    const std::uint64_t rolls = t.room.roll_no;
    t.tick_at(t.room.deadline);
    // Some ticks just end a pause and some rolls are thrown with a point on; the roll number and
    // the flag keep both out of the count.
    if (t.room.roll_no != rolls && was_come_out) ++come_outs;
  }
  EXPECT_FALSE(t.room.seats[0]);
  EXPECT_EQ(come_outs, 11);  // stood up before the twelfth is thrown
  EXPECT_EQ(t.room.stage, Stage::idle);
}

TEST(CrapsRoom, ABotShooterThrowsOnItsOwnAndSoonerOnceEveryoneIsReady) {
  Table t;
  accepted(t.room.add_bot(0, kStart, t.random));
  // The first to take a seat at an empty table gets the dice, here a bot.
  EXPECT_EQ(t.room.shooter, 0);
  EXPECT_EQ(t.room.seats[0]->player, "bot:craps:" + t.room.seats[0]->name);
  accepted(t.room.sit("alice", "Alice", look(), 1, kStart));
  t.tick_at(kStart);
  ASSERT_EQ(t.room.stage, Stage::betting);
  ASSERT_TRUE(t.room.throw_at);
  EXPECT_LE(*t.room.throw_at, t.room.deadline);
  accepted(t.room.place_bets("alice", pass_line(10), filled(1), true, kStart + 10));
  // Alice is the one human, and once she is ready the throw is due within 1.2 seconds.
  EXPECT_LE(*t.room.throw_at, kStart + 10 + 1'200);
  // Copied, because the room may change its own value once the dice are thrown.
  const std::uint64_t due = *t.room.throw_at;
  t.tick_at(due - 1);
  EXPECT_EQ(t.room.roll_no, 1u);
  t.tick_at(due);
  EXPECT_EQ(t.room.roll_no, 2u);
  // Being ready holds for one roll and is cleared by it.
  EXPECT_TRUE(t.room.seats[0]->ready == false);
}

TEST(CrapsRoom, RemovingTheShootersBotPassesTheDice) {
  Table t;
  accepted(t.room.add_bot(2, kStart, t.random));
  accepted(t.room.sit("alice", "Alice", look(), 4, kStart));
  EXPECT_EQ(t.room.shooter, 2);
  // Seat 4 holds a member, not a bot, and 5 is the first number past the last seat.
  EXPECT_EQ(refusal(t.room.remove_bot(4, kStart)), "there's no bot in that seat");
  EXPECT_EQ(refusal(t.room.remove_bot(5, kStart)), "there's no such seat");
  accepted(t.room.remove_bot(2, kStart));
  // The dice go to the next one seated, skipping the empty seat 3.
  EXPECT_EQ(t.room.shooter, 4);
}

TEST(CrapsRoom, BotsPlayTheirStyleOnTheLayout) {
  // A full table of every style, played for a while: every bot bet the
  // rules and limits accept, and bots never touch a member's chips.
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 4, kStart));
  for (std::size_t seat = 0; seat < 4; ++seat) accepted(t.room.add_bot(seat, kStart, t.random));
  TickOutput out;
  CrapsBets field{};
  field.field = 10;
  std::set<std::uint8_t> styles_with_bets;
  // Three thousand ticks of 200 ms are ten minutes of play.
  for (int i = 0; i < 3'000; ++i) {
    for (std::size_t seat = 0; seat < 4; ++seat)
      if (craps::total_staked(t.room.seats[seat]->bets) > 0)
        styles_with_bets.insert(t.room.seats[seat]->profile->table_style);
    // Bets again once the last field bet is gone. Without bets alice would be stood up after
    // eleven come-outs, and seat 4 would be empty when it is read here.
    if (craps::total_staked(t.room.seats[4]->bets) == 0)
      testing::add(out, accepted(t.room.place_bets("alice", field, filled(1), false, t.now)));
    testing::add(out, t.tick_at(t.now + 200));
  }
  EXPECT_GT(t.room.roll_no, 20u);
  std::set<std::uint8_t> styles;
  for (std::size_t seat = 0; seat < 4; ++seat) styles.insert(t.room.seats[seat]->profile->table_style);
  // Compares with the styles really at the table, since the bots may share one. A style that
  // placed nothing in ten minutes would be missing on the left.
  EXPECT_EQ(styles_with_bets, styles);
  // The bots' wins must not show up as credits, or they would be paid out like a member's.
  for (const Pay& p : credits(out)) EXPECT_EQ(p.name, "alice");
  for (std::size_t seat = 0; seat < 4; ++seat) {
    EXPECT_TRUE(CrapsRoom::check_limits(t.room.seats[seat]->bets, 10, 1000).ok());
    EXPECT_FALSE(CrapsRoom::style_text(t.room.seats[seat]->profile->table_style).empty());
  }
}

}  // namespace crapsroom_test
}  // namespace qev::poker::tables
