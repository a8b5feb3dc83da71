/*
 * Plays the machines on streams seeded from fixed nonces and judges the rounds in two ways:
 * exactly, as text compared with reference rows, and by rule, over many nonces. The text helpers
 * flatten an outcome into one string, so that one reference row covers its steps, respins and free
 * spins together. Later tests call the parts of a round by themselves, from the stake check and
 * the cell weights to the hold rounds, the free spins and the final settling. A stream moves on as
 * it is drawn from, so the loops build a new one for each nonce.
 */
#include "poker/casino/remaster.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "poker/casino/chips.hpp"
#include "poker/casino/reelrow.hpp"

namespace qev::poker::casino {
namespace {

using testing::number;

// Reel and row are one digit each, so they need no separator: a coin on reel 2, row 1 worth 300 of
// kind 0 starts "21:300:0", and the collect flag follows directly.
std::string coin_text(const HoldCoin& c) {
  return fmt::format("{}{}:{}:{}{}", c.reel, c.row, c.x100, c.kind, testing::bit(c.collect));
}

// Coins are joined by dots because colons already split the parts of a coin and bars split the
// respins.
std::string coins_text(const std::vector<HoldCoin>& coins) {
  std::vector<std::string> out;
  for (const HoldCoin& c : coins) out.push_back(coin_text(c));
  return testing::joined(out, ".");
}

// The order and spelling of the fields must match the reference rows, which are compared as whole
// strings. An all-in round gives only its luck and its pay.
std::string text_of(const outcome::Remaster& o) {
  if (o.feature == Feature::all_in) return fmt::format("all_in lucky={} paid={}", testing::bit(o.lucky), o.paid);
  std::vector<std::string> steps;
  for (const RemasterStep& s : o.steps) {
    Grid15 grid = s.grid;
    // Cell values and line pays go in as sums for the step; the digits of the grid carry the
    // positions.
    std::uint64_t vals = 0, pays = 0;
    for (std::uint32_t v : s.vals) vals += v;
    for (const LineWin& w : s.wins) pays += w.pay;
    steps.push_back(fmt::format("{}:{}:{}:{}:{}:{}", testing::digits(grid), vals, pays, s.held.size(),
                                testing::bit(s.landed.has_value()), testing::joined(s.reel_x, "")));
  }
  // A dash means no hold round took place, which differs from a hold round without respins: that
  // one still prints its start.
  std::string hold = "-";
  if (o.hold) {
    std::vector<std::string> respins;
    // A respin on which nothing landed still adds an entry, so the bars keep the count of respins.
    for (const auto& r : o.hold->respins) respins.push_back(coins_text(r));
    // Only the values after the last respin are printed. The test for empty must come first, since
    // back() on an empty vector is undefined.
    hold = fmt::format("start={};respins={};grand={};won={};grand_won={};values={}", coins_text(o.hold->start),
                       testing::joined(respins, "|"), testing::bit(o.hold->grand), o.hold->won, o.hold->grand_won,
                       o.hold->values.empty() ? "" : testing::joined(o.hold->values.back()));
  }
  std::vector<std::string> spins;
  for (const FreeSpin& f : o.spins)
    spins.push_back(fmt::format("{}:{}:{}:{}:{}:{}:{}", f.ways_won, f.paid, f.bombs, f.mult, f.first, f.n, f.more));
  return fmt::format(
      "steps={} ways_won={} bombs={} collected={} scatters={} hold={} spins={} bonus={} lucky={} capped={} paid={}",
      testing::joined(steps, "|"), o.ways_won, o.bombs, o.collected, o.scatters, hold, testing::joined(spins, "|"),
      testing::row_bonus_text(o.bonus), testing::bit(o.lucky), testing::bit(o.capped), o.paid);
}

TEST(Remaster, RoundsMatchTheReference) {
  testing::expect_references("remaster", [](const auto& p) {
    // The stream depends on the row's nonce alone, so rows can be run in any order.
    FairStream stream = testing::stream_for(CasinoGame::reels, number(p, "nonce"));
    const Feature feature = records::from_name<Feature>(p.at("feature")).value();
    return text_of(remaster::spin(static_cast<std::uint8_t>(number(p, "machine")), number(p, "bet"), feature,
                                  number(p, "ante") == 1, stream, number(p, "pool")));
  });
}

// The stake is judged before the feature, so a wild bet on a stake off the
// list gets the stake's text.
TEST(Remaster, ChecksInOrder) {
  EXPECT_EQ(remaster::check(0, 100, Feature::wild, false).error(),
            "Reel Row's machines haven't that feature any more");
  // 25 lies between 20 and 100000 and is still refused: stakes come from a list, not from a range.
  EXPECT_EQ(remaster::check(0, 25, Feature::wild, false).error(), "a spin is 20 to 100000 chips");
  EXPECT_EQ(remaster::check(0, 100, Feature::bonus, true).error(), "Ante goes with a spin, not a feature");
  // The same feature is refused on machine 0 and accepted on machines 1 and 2, so the answer
  // depends on the machine.
  EXPECT_EQ(remaster::check(0, 100, Feature::build, false).error(), "that machine hasn't a bonus round that builds");
  EXPECT_TRUE(remaster::check(2, 100, Feature::build, false).ok());
  EXPECT_TRUE(remaster::check(1, 100, Feature::build, false).ok());
  EXPECT_TRUE(remaster::check(7, 100, Feature::spin, true).ok());
}

// A price is the stake times a factor set by feature and machine. Ante adds a quarter, so 100
// becomes 125, and the bonus on machine 3 costs 60 stakes.
TEST(Remaster, Costs) {
  EXPECT_EQ(remaster::cost(3, 100, Feature::spin, true), 125u);
  EXPECT_EQ(remaster::cost(3, 1'000, Feature::spin, true), 1'250u);
  EXPECT_EQ(remaster::cost(3, 1'000, Feature::bonus, false), 60'000u);
  EXPECT_EQ(remaster::cost(2, 50, Feature::chance, false), 95u);  // 94.5 rounds up
  EXPECT_EQ(remaster::cost(8, 20, Feature::special, false), 34u);
  EXPECT_EQ(remaster::cost(5, 100, Feature::build, false), 9'860u);
}

// Weights are parts of 100,000. Each reel must add up to exactly that over the twelve symbols,
// with and without ante, so raising one weight means lowering another.
TEST(Remaster, CellWeightsMakeUpEachReel) {
  for (std::uint8_t m = 0; m < 12; ++m) {
    for (std::size_t reel = 0; reel < 5; ++reel) {
      for (bool ante : {false, true}) {
        std::uint32_t sum = 0;
        for (std::uint8_t s = 0; s < 12; ++s) sum += remaster::cell_weight(m, reel, ante, s);
        EXPECT_EQ(sum, 100'000u);
      }
      // Without ante, wilds can land on the three middle reels and have no weight on the outer
      // two.
      EXPECT_EQ(remaster::cell_weight(m, reel, false, remaster::kWild) > 0, reel >= 1 && reel <= 3);
      // With ante the scatter has the same weight on all five reels, taken from the machine's
      // catalogue entry.
      EXPECT_EQ(remaster::cell_weight(m, reel, true, remaster::kScatter), remaster::kCatalogue[m].ante_scatter);
    }
  }
  // On machine 1 the collector has half a percent on the last reel and nothing on the reel before
  // it.
  EXPECT_EQ(remaster::cell_weight(1, 4, false, remaster::kCollector), 500u);
  EXPECT_EQ(remaster::cell_weight(1, 3, false, remaster::kCollector), 0u);
  EXPECT_EQ(remaster::cell_weight(1, 4, false, remaster::kBlank), 14'500u);
}

// The families' rules, read back from many paid spins.
TEST(Remaster, FamilyShapes) {
  for (std::uint64_t nonce = 0; nonce < 200; ++nonce) {
    for (std::uint8_t m = 0; m < 12; ++m) {
      // Every machine gets a new stream from the same nonce, so one machine's draws don't shift
      // the next one's. Odd nonces play the special spin.
      FairStream stream = testing::stream_for(CasinoGame::reels, 10'000 + nonce);
      const auto p = remaster::play_feature(m, 100, false, nonce % 2 == 1, 0, stream);
      ASSERT_FALSE(p.steps.empty());
      // ways_won is the plain sum of the line pays over all steps; bombs are not multiplied in at
      // this stage.
      std::uint64_t ways = 0;
      for (const auto& s : p.steps)
        for (const LineWin& w : s.wins) ways += w.pay;
      EXPECT_EQ(p.ways_won, ways);
      switch (remaster::kCatalogue[m].family) {
        case remaster::Family::Tumbles:
          // Tumbling goes on while a grid wins, so a round shorter than the limit of 40 steps must
          // end on a grid without a win. A round of exactly 40 may still be winning.
          EXPECT_LE(p.steps.size(), 40u);
          if (p.steps.size() < 40) {
            EXPECT_TRUE(p.steps.back().wins.empty());
          }
          // Bombs count only in a round that won something.
          if (p.ways_won == 0) {
            EXPECT_EQ(p.bombs, 0u);
          }
          break;
        case remaster::Family::HoldAndWin:
          EXPECT_EQ(p.steps.size(), 1u);
          // Collected cash and a hold round exclude each other within one spin.
          EXPECT_FALSE(p.hold && p.collected > 0);
          break;
        case remaster::Family::HotWilds: EXPECT_EQ(p.steps.size(), 1u); break;
        // Nothing can be held on the first grid, as no step came before it. The case then falls
        // through to share the limit of 21 steps.
        case remaster::Family::FrozenWilds: EXPECT_TRUE(p.steps.front().held.empty()); [[fallthrough]];
        default: EXPECT_LE(p.steps.size(), 21u); break;
      }
    }
  }
}

TEST(Remaster, TheSpotlightWildWalksOffTheGrid) {
  // A special spin puts a wild on reel 4; when no other wild lands it stands
  // on reels 3, 2, 1 and 0, and the sixth step is without it.
  for (std::uint64_t nonce = 0; nonce < 500; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::reels, 20'000 + nonce);
    const auto p = remaster::play_feature(11, 100, false, true, 0, stream);
    const auto wilds = [](const RemasterStep& s) {
      return std::count(s.grid.begin(), s.grid.end(), remaster::kWild);
    };
    // Rounds in which another wild landed are passed over. The size is tested first, so end() - 1
    // is valid when all_of runs.
    if (p.steps.size() != 6 ||
        !std::all_of(p.steps.begin(), p.steps.end() - 1, [&](const auto& s) { return wilds(s) == 1; }))
      continue;
    for (std::size_t k = 0; k < 5; ++k) {
      // The grid is stored column by column with three cells each, so index / 3 is the reel: index
      // 13 is reel 4, and index 1 is reel 0.
      const auto at =
          std::find(p.steps[k].grid.begin(), p.steps[k].grid.end(), remaster::kWild) - p.steps[k].grid.begin();
      EXPECT_EQ(at / 3, 4 - static_cast<long>(k));
    }
    EXPECT_EQ(wilds(p.steps[5]), 0);
    // One matching round is enough.
    return;
  }
  // Reached only when no nonce gave a matching round, so the test can't pass without having
  // checked one.
  FAIL() << "no lone walking wild in 500 spins";
}

// Turns a cell number into reel and row: cell 4 is reel 1, row 1, and cell 11 is reel 3, row 2.
HoldCoin coin(std::uint32_t x100, std::uint8_t cell, bool collect = false) {
  return HoldCoin{x100, static_cast<std::uint8_t>(cell / 3), static_cast<std::uint8_t>(cell % 3), 0, collect};
}

// Fifteen coins fill the grid, so there is nothing left to respin for.
TEST(Remaster, AHoldAndWinRoundThatStartsFullPaysTheGrandAtOnce) {
  std::vector<HoldCoin> start;
  for (std::uint8_t cell = 0; cell < 15; ++cell) start.push_back(coin(100, cell));
  FairStream stream(fair::test_seed(1));
  const HoldRound fixed = remaster::hold_round(1, 200, 0, start, stream);
  EXPECT_TRUE(fixed.respins.empty());
  EXPECT_TRUE(fixed.grand);
  EXPECT_EQ(fixed.grand_won, 200'000u);
  EXPECT_EQ(fixed.won, 3'000u);  // 1500 hundredths of 200
  // No draw was made, which also lets the next two calls share this stream.
  EXPECT_EQ(stream.counter(), 0u);
  // On a progressive machine the Grand comes from the pool: all of it here at a stake of 20,000,
  // and half of it below on machine 9 at 5,000.
  const HoldRound progressive = remaster::hold_round(4, 20'000, 100'000'000, start, stream);
  EXPECT_EQ(progressive.grand_won, 100'000'000u);
  EXPECT_EQ(remaster::hold_round(9, 5'000, 100'000'000, start, stream).grand_won, 50'000'000u);
}

TEST(Remaster, HoldAndWinRespins) {
  for (std::uint64_t nonce = 0; nonce < 100; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const HoldRound r = remaster::hold_round(6, 100, 0, {coin(200, 0), coin(300, 4)}, stream);
    ASSERT_FALSE(r.respins.empty());
    // Both counters begin with the two coins given: two cells taken, 200 + 300 hundredths.
    std::size_t taken = 2;
    std::uint64_t total = 500;
    for (const auto& landed : r.respins) {
      taken += landed.size();
      bool seen_collector = false;
      for (const HoldCoin& c : landed) {
        // Coins first, then collectors, each worth the total so far.
        if (c.collect) {
          // With 500 held, a coin of 100 makes 600, a collector after it is worth 600, and the
          // total becomes 1,200.
          EXPECT_EQ(c.x100, total);
          seen_collector = true;
        } else {
          EXPECT_FALSE(seen_collector);
        }
        total += c.x100;
      }
    }
    // Without the Grand a round ends on three empty respins in a row. The size is asserted first
    // because the unsigned subtraction would wrap below three.
    if (!r.grand) {
      ASSERT_GE(r.respins.size(), 3u);
      for (std::size_t i = r.respins.size() - 3; i < r.respins.size(); ++i) EXPECT_TRUE(r.respins[i].empty());
    }
    EXPECT_EQ(r.grand, taken == 15);
    // Hundredths of the stake, rounded to the nearest chip; at a stake of 100 the total and the
    // win are the same number.
    EXPECT_EQ(r.won, (total * 100 + 50) / 100);
  }
}

TEST(Remaster, TheBoughtRounds) {
  for (std::uint64_t nonce = 0; nonce < 40; ++nonce) {
    FairStream a = testing::stream_for(CasinoGame::reels, nonce);
    const HoldRound start = remaster::hold_start(1, 100, 0, a);
    EXPECT_EQ(start.start.size(), 6u);
    // Strictly rising cell numbers show both that the coins are sorted and that no two share a
    // cell.
    for (std::size_t i = 1; i < start.start.size(); ++i)
      EXPECT_LT(start.start[i - 1].reel * 3 + start.start[i - 1].row, start.start[i].reel * 3 + start.start[i].row);

    FairStream b = testing::stream_for(CasinoGame::reels, nonce);
    const auto [steps, spins] = remaster::free_spins(3, 100, b);
    EXPECT_GE(spins.size(), 10u);
    EXPECT_LE(spins.size(), 30u);
    std::size_t more = 0;
    std::uint32_t building = 0;
    for (const FreeSpin& s : spins) {
      EXPECT_LE(s.n, 40u);
      more += s.more;
      // The multiplier is a running sum that includes the present spin: bombs of 3, 0 and 5 give
      // multipliers 3, 3 and 8.
      building += s.bombs;
      EXPECT_EQ(s.mult, building);
      // Until the first bomb the sum is 0, and the win is then paid as it is, not multiplied by
      // zero.
      EXPECT_EQ(s.paid, building > 0 ? s.ways_won * building : s.ways_won);
      if (s.ways_won == 0) {
        EXPECT_EQ(s.bombs, 0u);
      }
    }
    // Ten spins to begin with plus those won on the way, up to 30: 5 more make 15, while 25 more
    // stop at 30.
    EXPECT_EQ(spins.size(), std::min<std::size_t>(10 + more, 30));

    FairStream c = testing::stream_for(CasinoGame::reels, nonce);
    const HoldRound build = remaster::building_hold(4, 100, 100'000'000, c);
    ASSERT_EQ(build.values.size(), build.respins.size());
    // This round starts with six coins. After each respin there is one value for every coin held,
    // the new ones included.
    std::size_t held = 6;
    for (std::size_t i = 0; i < build.respins.size(); ++i) {
      held += build.respins[i].size();
      EXPECT_EQ(build.values[i].size(), held);
    }
    EXPECT_EQ(build.grand, held == 15);
  }
}

TEST(Remaster, WinLimitsAndTheProgressiveOnTop) {
  struct Case {
    const char* name;
    outcome::Remaster round;
    std::uint64_t paid;
    bool capped;
  };
  // The game's own win of 1,000 and its top prize of 5,000,000 differ widely, so the result shows
  // which of them was paid.
  const RowBonus top_prize{.game = rowgame::Cargo{}, .won = 1'000, .times = 1, .top = 5'000'000};
  // Limits are counted in stakes: machine 3 stops at 5,000 × 100 = 500,000, which also cuts a
  // fixed top prize. On machine 4 the ways are cut to 2,500,000 and the progressive prize is added
  // afterwards, making 7,500,000.
  const Case kCases[] = {
      {"machine 3 stops at 5,000 stakes", {.machine = 3, .bet = 100, .ways_won = 600'000}, 500'000, true},
      {"machine 2 stops at its top prize", {.machine = 2, .bet = 100, .ways_won = 600'000}, 600'000, false},
      {"bombs multiply the ways", {.machine = 2, .bet = 100, .ways_won = 300, .bombs = 12}, 3'600, false},
      {"a fixed top prize replaces the game's win",
       {.machine = 3, .bet = 100, .bonus = top_prize, .ways_won = 10},
       500'000,
       true},
      {"a progressive top prize comes on top of the limit",
       {.machine = 4, .bet = 100, .bonus = top_prize, .ways_won = 3'000'000},
       2'500'000 + 5'000'000,
       true},
      {"a progressive Grand too",
       {.machine = 9, .bet = 100, .hold = HoldRound{.won = 700, .grand_won = 9'000}},
       9'700,
       false},
      {"a fixed Grand counts towards the limit",
       {.machine = 6, .bet = 100, .hold = HoldRound{.won = 700, .grand_won = 100'000}},
       100'700,
       false},
      {"free spins pay their own sums",
       {.machine = 5, .bet = 100, .spins = {FreeSpin{.paid = 40}, FreeSpin{.paid = 2}}, .ways_won = 999, .bombs = 7},
       42,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // settle writes paid and capped into the round, so it works on a copy of the constant case.
    outcome::Remaster round = c.round;
    remaster::settle(round);
    EXPECT_EQ(round.paid, c.paid);
    EXPECT_EQ(round.capped, c.capped);
  }
}

TEST(Remaster, ColumnCashAndGridScans) {
  using namespace remaster;
  // Cells left alone keep their zero value; the index is column × 3 + row.
  Grid grid{};
  grid[0] = Cell{kBomb, 5};      // column 0, top
  grid[4] = Cell{kWild, 0};      // column 1, middle
  grid[8] = Cell{kBomb, 20};     // column 2, bottom
  grid[9] = Cell{kScatter, 0};   // column 3, top
  grid[14] = Cell{kBomb, 100};   // column 4, bottom
  // 5 + 20 + 100; the wild and the scatter carry no cash.
  EXPECT_EQ(column_cash(grid, 0, 5), 125u);
  EXPECT_EQ(column_cash(grid, 1, 3), 20u);
  // A range that reaches past the last column ends there.
  EXPECT_EQ(column_cash(grid, 4, 9), 100u) << "there are five columns";
  using Positions = std::vector<std::pair<std::size_t, std::size_t>>;
  // A scan starts at the given column and lists {column, row} pairs in grid order, so the bomb in
  // column 0 is absent from the scan that starts at 2.
  EXPECT_EQ(grid_scan(grid, 0, Scan::wilds), (Positions{{1, 1}}));
  EXPECT_EQ(grid_scan(grid, 2, Scan::scatter_or_bomb), (Positions{{2, 2}, {3, 0}, {4, 2}}));
  EXPECT_EQ(grid_scan(grid, 0, Scan::valued), (Positions{{0, 0}, {2, 2}, {4, 2}}));
  EXPECT_EQ(grid_scan(grid, 4, Scan::not_wilds).size(), 3u);
  // Starting beyond the last column gives an empty list.
  EXPECT_TRUE(grid_scan(grid, 5, Scan::not_wilds).empty());
}

}  // namespace
}  // namespace qev::poker::casino
