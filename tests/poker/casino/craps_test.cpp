/*
 * Tests how a craps roll settles the bets, moves the point and counts the streak, and which sets
 * of bets are accepted. roll takes its dice from a stream, while settle is given them, so a test
 * can name the exact dice. Both return the next game and an outcome, and the next game is what the
 * following roll starts from. Line, odds and one-roll bets return the stake with the winnings, but
 * a place or hardway line shows the winnings only.
 */
#include "poker/casino/craps.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::casino {
namespace {

using craps::CrapsGame;
using testing::number;

std::string roll_text(const outcome::Craps& o) {
  std::vector<std::string> lines;
  for (const CrapsLine& l : o.decided)
    lines.push_back(fmt::format("{}:{}:{}:{}", l.bet, l.stake, testing::bit(l.won), l.returned));
  return fmt::format("dice={}{} point={} lines={} wagered={} paid={} kept={} streak={}", o.dice[0], o.dice[1],
                     o.point_after ? std::to_string(*o.point_after) : "-", testing::joined(lines, "|"), o.wagered,
                     o.paid, o.kept, o.streak);
}

// Twelve rolls with the reference's standing bets: the line bets come back
// on every come-out and twice their amount goes behind them in odds while a
// point is on; every other bet is put back as it was.
TEST(Craps, SessionsMatchTheReference) {
  testing::expect_references("craps", [](const auto& p) {
    CrapsBets start;
    start.pass = number(p, "pass");
    start.dont_pass = number(p, "dont_pass");
    start.field = number(p, "field");
    start.any_seven = number(p, "any_seven");
    start.any_craps = number(p, "any_craps");
    const auto place = testing::numbers(p.at("place"));
    const auto hard = testing::numbers(p.at("hard"));
    std::copy(place.begin(), place.end(), start.place.begin());
    std::copy(hard.begin(), hard.end(), start.hard.begin());
    FairStream stream = testing::stream_for(CasinoGame::craps, number(p, "nonce"));
    CrapsGame game{.bets = start};
    std::vector<std::string> rolls;
    for (int i = 0; i < 12; ++i) {
      auto [next, o] = craps::roll(game, stream);
      rolls.push_back(roll_text(o));
      CrapsBets bets = next.bets;
      // Odds have to be zero without a point, as check_bets refuses them there.
      if (!next.point) {
        bets.pass = start.pass;
        bets.dont_pass = start.dont_pass;
        bets.pass_odds = bets.dont_odds = 0;
      } else {
        bets.pass_odds = bets.pass * 2;
        bets.dont_odds = bets.dont_pass * 2;
      }
      bets.field = start.field;
      bets.any_seven = start.any_seven;
      bets.any_craps = start.any_craps;
      bets.place = start.place;
      bets.hard = start.hard;
      game = CrapsGame{next.point, bets, next.streak};
    }
    return testing::joined(rolls, " / ");
  });
}

// The streak starts at 2, so a made point shows as 3 and a seven-out as 0.
CrapsGame with_point(std::uint8_t point, CrapsBets bets) { return CrapsGame{point, bets, 2}; }

TEST(Craps, ComeOutRolls) {
  CrapsBets b;
  b.pass = 100;
  b.dont_pass = 100;
  b.place[2] = 60;  // place 6: off on the come-out
  {
    // Twelve loses for the pass line but is a standoff for don't pass, which gets no line and
    // keeps its 100 on the table.
    auto [g, o] = craps::settle(CrapsGame{.bets = b}, 6, 6);
    ASSERT_EQ(o.decided.size(), 1u);
    EXPECT_EQ(o.decided[0], (CrapsLine{"Pass line", 100, false, 0}));
    EXPECT_EQ(o.after.dont_pass, 100u);
    EXPECT_FALSE(g.point);
  }
  {
    // The 6 only sets the point. The place bet on 6 isn't paid, as it was still off when the dice
    // were thrown.
    auto [g, o] = craps::settle(CrapsGame{.bets = b}, 2, 4);
    EXPECT_TRUE(o.decided.empty());
    EXPECT_EQ(g.point, 6);
    EXPECT_EQ(o.after.place[2], 60u);
  }
  {
    auto [g, o] = craps::settle(CrapsGame{.bets = b}, 5, 6);
    EXPECT_EQ(o.decided, (std::vector<CrapsLine>{{"Pass line", 100, true, 200}, {"Don't pass", 100, false, 0}}));
  }
}

TEST(Craps, APointMadeWithItsOddsAndAHardway) {
  CrapsBets b;
  b.pass = 100;
  b.pass_odds = 500;
  b.hard[1] = 10;  // hard 6
  // Odds on 6 pay 6 to 5, so 500 wins 600 and returns 1,100. The hardway pays 9 to 1 as 90, with
  // its stake of 10 reported in kept. wagered counts all three stakes: 100 + 500 + 10.
  auto [g, o] = craps::settle(with_point(6, b), 3, 3);
  EXPECT_EQ(o.decided, (std::vector<CrapsLine>{
                           {"Pass line", 100, true, 200}, {"Odds", 500, true, 1100}, {"Hard 6", 10, true, 90}}));
  EXPECT_EQ(o.kept, 10u);
  EXPECT_EQ(o.after.hard[1], 10u);
  EXPECT_EQ(o.after.pass, 0u);
  EXPECT_FALSE(g.point);
  EXPECT_EQ(g.streak, 3u);
  EXPECT_EQ(o.wagered, 610u);
  EXPECT_EQ(o.paid, 1390u);
}

TEST(Craps, OddsAndPlacePays) {
  struct Case {
    std::uint8_t point, d1, d2;
    CrapsBets bets;
    const char* line;
    std::uint64_t returned;
  };
  // Each helper sets a single bet, so a row decides one line. settle asks for no line bet behind
  // the odds; that rule belongs to check_bets.
  const auto odds = [](std::uint64_t v) {
    CrapsBets b;
    b.pass_odds = v;
    return b;
  };
  const auto lay = [](std::uint64_t v) {
    CrapsBets b;
    b.dont_odds = v;
    return b;
  };
  const auto place = [](std::size_t i, std::uint64_t v) {
    CrapsBets b;
    b.place[i] = v;
    return b;
  };
  // Fractions of a chip are dropped. A lay of 30 against 5 wins 20 at 2 to 3 and returns 50. Odds
  // of 7 on 8 win 8.4, paid as 8, and return 15. Place 11 on 5 at 7 to 5 wins 15.4, shown as 15
  // without the stake.
  const Case kCases[] = {
      {5, 3, 4, lay(30), "Lay odds", 50},     {4, 1, 3, odds(5), "Odds", 15},
      {9, 4, 5, odds(5), "Odds", 12},         {8, 2, 6, odds(7), "Odds", 15},
      {9, 1, 4, place(1, 11), "Place 5", 15}, {9, 2, 6, place(3, 5), "Place 8", 5},
      {9, 2, 2, place(0, 10), "Place 4", 18},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    auto [g, o] = craps::settle(with_point(c.point, c.bets), c.d1, c.d2);
    ASSERT_EQ(o.decided.size(), 1u);
    EXPECT_EQ(o.decided[0].bet, c.line);
    EXPECT_EQ(o.decided[0].returned, c.returned);
  }
}

TEST(Craps, SevenOutClearsThePointAndTheStreak) {
  CrapsBets b;
  b.pass = 10;
  b.place[0] = 5;
  b.hard[3] = 5;
  b.any_seven = 1;
  auto [g, o] = craps::settle(with_point(10, b), 3, 4);
  EXPECT_FALSE(g.point);
  EXPECT_EQ(g.streak, 0u);
  EXPECT_EQ(o.after.place[0], 0u);
  EXPECT_EQ(o.after.hard[3], 0u);
  // Any seven pays 4 to 1, so 1 chip returns 5. As paid is also 5, the other bets returned
  // nothing.
  EXPECT_EQ(o.decided.back(), (CrapsLine{"Any seven", 1, true, 5}));
  EXPECT_EQ(o.paid, 5u);
}

TEST(Craps, OneRollBetsOnEveryTotal) {
  CrapsBets b;
  b.field = 10;
  b.any_craps = 10;
  for (std::uint8_t d1 = 1; d1 <= 6; ++d1) {
    for (std::uint8_t d2 = 1; d2 <= 6; ++d2) {
      const unsigned s = d1 + d2;
      auto [g, o] = craps::settle(CrapsGame{.bets = b}, d1, d2);
      // On a field bet of 10, a 2 pays double, a 12 triple, 3, 4 and 9 to 11 even money, and 5 to
      // 8 lose. Any craps pays 7 to 1, so 10 returns 80.
      const std::uint64_t field = s == 2 ? 30 : s == 12 ? 40 : (s == 3 || s == 4 || s >= 9) ? 20 : 0;
      const std::uint64_t any_craps = (s == 2 || s == 3 || s == 12) ? 80 : 0;
      EXPECT_EQ(o.paid, field + any_craps) << s;
      EXPECT_EQ(o.after.field + o.after.any_craps, 0u);
    }
  }
}

TEST(Craps, ARollWithNoBetsStillMovesThePoint) {
  auto [g, o] = craps::settle(CrapsGame{}, 4, 4);
  EXPECT_TRUE(o.decided.empty());
  EXPECT_EQ(o.wagered + o.paid, 0u);
  EXPECT_EQ(g.point, 8);
}

TEST(Craps, BetSetsAreChecked) {
  CrapsBets on;
  on.pass = 10;
  const CrapsGame point8{8, on, 0};
  // check_bets compares a new set with the bets standing in the game, so each case changes one
  // thing in a copy of them.
  const auto with = [&](auto change) {
    CrapsBets b = on;
    change(b);
    return craps::check_bets(point8, b);
  };
  EXPECT_TRUE(with([](CrapsBets& b) { b.pass_odds = 50; }).ok());
  EXPECT_EQ(with([](CrapsBets& b) { b.pass_odds = 51; }).error(), "odds on 8 go up to 5 times the pass line");
  EXPECT_EQ(with([](CrapsBets& b) { b.pass = 20; }).error(), "the pass line can't be changed once there's a point");

  CrapsBets dont;
  dont.dont_pass = 100;
  const CrapsGame point4{4, dont, 0};
  CrapsBets lower = dont, higher = dont, lay = dont;
  // With a point on, don't pass may shrink from 100 to 40 but not grow, and lay odds stop at 600.
  lower.dont_pass = 40;
  higher.dont_pass = 120;
  lay.dont_odds = 601;
  EXPECT_TRUE(craps::check_bets(point4, lower).ok());
  EXPECT_EQ(craps::check_bets(point4, higher).error(), "don't pass goes down before the come-out roll");
  EXPECT_EQ(craps::check_bets(point4, lay).error(), "lay odds go up to 6 times don't pass");

  CrapsBets odds_early;
  odds_early.pass = 10;
  odds_early.pass_odds = 10;
  EXPECT_EQ(craps::check_bets(CrapsGame{}, odds_early).error(), "odds go behind the pass line once there's a point");
  CrapsBets lay_early;
  lay_early.dont_odds = 1;
  EXPECT_EQ(craps::check_bets(CrapsGame{}, lay_early).error(), "lay odds go behind don't pass once there's a point");

  CrapsBets most;
  most.field = 500'000'000;
  EXPECT_TRUE(craps::check_bets(CrapsGame{}, most).ok());
  most.any_seven = 1;
  EXPECT_EQ(craps::check_bets(CrapsGame{}, most).error(), "the most on the table at once is 500000000");
  // Plain addition of 500,000,001 and UINT64_MAX would wrap to exactly 500,000,000, which the
  // limit allows.
  most.hard[0] = UINT64_MAX;  // the total saturates rather than wrapping under the limit
  EXPECT_FALSE(craps::check_bets(CrapsGame{}, most).ok());
}

TEST(Craps, Labels) {
  CrapsBets b;
  // The six slots stand for 4, 5, 6, 8, 9 and 10, with no 7. The hardway bets are left at zero,
  // and their four labels are listed all the same.
  b.place = {1, 2, 3, 4, 5, 6};
  const auto labels = craps::place_labels(b);
  EXPECT_EQ(labels.front(), (std::pair<std::string, std::uint64_t>{"Place 4", 1}));
  EXPECT_EQ(labels.back(), (std::pair<std::string, std::uint64_t>{"Place 10", 6}));
  EXPECT_EQ(craps::hard_labels(b).size(), 4u);
  EXPECT_EQ(craps::hard_label(3), "Hard 10");
}

}  // namespace
}  // namespace qev::poker::casino
