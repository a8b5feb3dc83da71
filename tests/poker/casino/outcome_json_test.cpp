// Every casino round's outcome as clients see it in a round's reveal.
#include <gtest/gtest.h>

#include <string>

#include "poker/card_text.hpp"
#include "poker/casino/outcome.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker::casino {
namespace outcome_wire {
namespace {

using poker::testing::cards;

// Each cell holds its own index, so a grid written row by row would come out as [0,3,6,...] and
// fail. Cell = reel * 3 + row, counted from the top.
Grid15 counting_grid() {
  Grid15 g{};
  for (std::uint8_t k = 0; k < 15; ++k) g[k] = k;
  return g;
}
// Reel by reel, top to bottom.
constexpr std::string_view kCountingGrid = "[[0,1,2],[3,4,5],[6,7,8],[9,10,11],[12,13,14]]";

// Taking an Outcome makes each concrete round convert to the shared type first, so the text
// includes the "game" tag that tells clients which round they hold.
std::string json_of(const Outcome& o) { return json::to_json(o); }

// One Slots value is changed step by step, and each expected text builds on what earlier steps
// left behind. Key order is part of the check, because whole strings are compared.
TEST(OutcomeWire, Slots) {
  outcome::Slots s;
  s.line_bet = 10;
  s.spins = {SlotSpin{{1, 2, 3, 4, 5}, {SlotWin{3, 2, 3, 50}}, 0, 0, 10, false, 50, false}};
  s.jackpot_pool = 1000;
  s.paid = 50;
  // No feature bought, free spins at x3, no luck: none of the four written.
  EXPECT_EQ(json_of(s), R"({"game":"slots","line_bet":10,"spins":[{"stops":[1,2,3,4,5],)"
                        R"("wins":[{"line":3,"symbol":2,"count":3,"pay":50}],"stars":0,"star_pay":0,"free_spins":10,)"
                        R"("free":false,"pay":50}],"jackpot_pool":1000,"jackpot_won":0,"paid":50})");
  // Moving the multiplier off x3 makes "free_x" appear after "paid". "wild_reel" is written only
  // when true, while "free" beside it is written even when false.
  s.free_x = 5;
  s.spins[0].wild_reel = true;
  EXPECT_EQ(json_of(s), R"({"game":"slots","line_bet":10,"spins":[{"stops":[1,2,3,4,5],)"
                        R"("wins":[{"line":3,"symbol":2,"count":3,"pay":50}],"stars":0,"star_pay":0,"free_spins":10,)"
                        R"("free":false,"pay":50,"wild_reel":true}],"jackpot_pool":1000,"jackpot_won":0,"paid":50,)"
                        R"("free_x":5})");
  // An emptied list stays as [] and "paid" stays 50: the writer copies the totals it is given and
  // doesn't add up the spins. "free_x" is still 5 from the step before.
  s.spins.clear();
  s.feature = Feature::all_in;
  s.cost = 300;
  s.lucky = true;
  EXPECT_EQ(json_of(s), R"({"game":"slots","line_bet":10,"spins":[],"jackpot_pool":1000,"jackpot_won":0,)"
                        R"("paid":50,"feature":"all_in","cost":300,"free_x":5,"lucky":true})");
}

TEST(OutcomeWire, BlackjackRouletteAndBaccarat) {
  outcome::Blackjack bj;
  bj.base = 100;
  bj.dealer = cards("Ts 7h");
  // After the cards and the bet come doubled, from_split, split_aces and done, then the result and
  // the chips paid. The second hand has no result yet, which is written as null and not left out,
  // so both hands have the same keys.
  bj.hands = {BjHand{cards("As Ks"), 100, false, false, false, true, HandResult::blackjack, 250},
              BjHand{cards("9d"), 100, true, true, false, false, std::nullopt, 0}};
  bj.insurance = 50;
  bj.actions = {records::BjAction::split, records::BjAction::no_insurance};
  bj.wagered = 250;
  bj.paid = 250;
  EXPECT_EQ(json_of(bj),
            R"({"game":"blackjack","base":100,"dealer":["Ts","7h"],"hands":[{"cards":["As","Ks"],"bet":100,)"
            R"("doubled":false,"from_split":false,"split_aces":false,"done":true,"result":"blackjack","paid":250},)"
            R"({"cards":["9d"],"bet":100,"doubled":true,"from_split":true,"split_aces":false,"done":false,)"
            R"("result":null,"paid":0}],"insurance":50,"dealer_blackjack":false,)"
            R"("actions":["split","no_insurance"],"wagered":250,"paid":250})");

  // The number and its pocket on the wheel are separate values. Each spot is tagged by "on" and
  // has only the members its kind needs: one number for a straight, two for a split, none for
  // black. Returns line up with chips by index, so 360 belongs to the straight on 17.
  outcome::Roulette rl;
  rl.number = 17;
  rl.pocket = 22;
  rl.chips = {{requests::spot::Straight{17}, 10}, {requests::spot::Black{}, 20}, {requests::spot::Split{1, 2}, 5}};
  rl.returns = {360, 0, 0};
  rl.paid = 360;
  EXPECT_EQ(json_of(rl), R"({"game":"roulette","number":17,"pocket":22,"chips":[)"
                         R"({"spot":{"on":"straight","n":17},"chips":10},{"spot":{"on":"black"},"chips":20},)"
                         R"({"spot":{"on":"split","a":1,"b":2},"chips":5}],"returns":[360,0,0],"paid":360})");

  outcome::Baccarat bac;
  // The five stakes are in the order player, banker, tie, player pair, banker pair, and become
  // named keys with zeros included. "player_pair" thus occurs twice in the text: as a stake inside
  // "bets" and as a flag at the top level.
  bac.bets = {10, 0, 5, 0, 1};
  bac.player = cards("9c Kd");
  bac.banker = cards("4h 5s");
  bac.player_total = 9;
  bac.banker_total = 9;
  bac.winner = BacWinner::tie;
  bac.paid = 50;
  EXPECT_EQ(json_of(bac), R"({"game":"baccarat","bets":{"player":10,"banker":0,"tie":5,"player_pair":0,)"
                          R"("banker_pair":1},"player":["9c","Kd"],"banker":["4h","5s"],"player_total":9,)"
                          R"("banker_total":9,"winner":"tie","player_pair":false,"banker_pair":false,"paid":50})");
}

TEST(OutcomeWire, CrapsDiceKenoPlinkoAndDomino) {
  // With no point set, both point members are null. The bets before and after the roll are written
  // in full, zeros included, and the pass stake of 10 shows only in "before" because "after" is
  // left at its defaults.
  outcome::Craps c;
  c.dice = {3, 4};
  c.before.pass = 10;
  c.decided = {CrapsLine{"Pass line", 10, true, 20}};
  c.wagered = 10;
  c.paid = 20;
  c.streak = 1;
  EXPECT_EQ(json_of(c), R"({"game":"craps","dice":[3,4],"point_before":null,"point_after":null,)"
                        R"("before":{"pass":10,"pass_odds":0,"dont_pass":0,"dont_odds":0,"field":0,"any_seven":0,)"
                        R"("any_craps":0,"place":[0,0,0,0,0,0],"hard":[0,0,0,0]},)"
                        R"("after":{"pass":0,"pass_odds":0,"dont_pass":0,"dont_odds":0,"field":0,"any_seven":0,)"
                        R"("any_craps":0,"place":[0,0,0,0,0,0],"hard":[0,0,0,0]},)"
                        R"("decided":[{"bet":"Pass line","stake":10,"won":true,"returned":20}],"wagered":10,)"
                        R"("paid":20,"kept":0,"streak":1})");

  // The members are chips, chance, over, roll, won and paid, in that order. The two differing
  // flags would expose a swap between them.
  EXPECT_EQ(json_of(outcome::Dice{100, 4950, false, 12, true, 198}),
            R"({"game":"dice","chips":100,"chance":4950,"over":false,"roll":12,"won":true,"paid":198})");
  // Drawn numbers keep the order they were drawn in: 5, 80, 3 is not sorted on the way out.
  EXPECT_EQ(json_of(outcome::Keno{10, {1, 80}, {5, 80, 3}, {80}, 0}),
            R"({"game":"keno","chips":10,"picks":[1,80],"drawn":[5,80,3],"hits":[80],"paid":0})");
  // The path is written as booleans, one for each row. The sample agrees with itself: three of the
  // eight steps are true and the bucket is 3, and 10 chips at 40 hundredths pay 4.
  outcome::Plinko p;
  p.chips = 10;
  p.risk = Risk::expert;
  p.rows = 8;
  p.path = {true, false, true, false, false, true, false, false};
  p.bucket = 3;
  p.multiplier_x100 = 40;
  p.paid = 4;
  EXPECT_EQ(json_of(p), R"({"game":"plinko","chips":10,"risk":"expert","rows":8,)"
                        R"("path":[true,false,true,false,false,true,false,false],"bucket":3,"multiplier_x100":40,)"
                        R"("paid":4})");
  EXPECT_EQ(json_of(outcome::Domino{500, 990, true, "domino by Ann", 2}),
            R"({"game":"domino","wagered":500,"paid":990,"won":true,"how":"domino by Ann","mult":2})");
}

TEST(OutcomeWire, ReelsWithTheirBonusRounds) {
  outcome::Reels r;
  r.machine = 3;
  r.bet = 100;
  r.grid = counting_grid();
  // A win is symbol, count, ways, pay. Four different numbers make a swapped pair of members
  // visible.
  r.wins = {LineWin{2, 3, 9, 150}};
  r.scatters = 1;
  r.paid = 150;
  EXPECT_EQ(json_of(r), R"({"game":"reels","machine":3,"bet":100,"bought":false,"grid":)" + std::string(kCountingGrid) +
                            R"(,"wins":[{"symbol":2,"count":3,"ways":9,"pay":150}],"scatters":1,"bonus":null,)"
                            R"("paid":150})");
  // A bought round has no grid, so "grid" turns null while "wins" stays as an empty list. Clients
  // find the same keys in both kinds of round.
  r.bought = true;
  r.grid.reset();
  r.wins.clear();
  r.bonus = WheelBonus{18, 3, 2000};
  EXPECT_EQ(json_of(r), R"({"game":"reels","machine":3,"bet":100,"bought":true,"grid":null,"wins":[],"scatters":1,)"
                        R"("bonus":{"kind":"wheel","slice":18,"inner":3,"won":2000},"paid":150})");
  // Only chips and gold tiles have an amount; life, saved and busted are written as their kind
  // alone, even though the struct has a zero prize for them. The total of 440 is 40 + 400.
  r.bonus = PickBonus{{PickTile{PickTile::Kind::chips, 40}, PickTile{PickTile::Kind::gold, 400},
                       PickTile{PickTile::Kind::life, 0}, PickTile{PickTile::Kind::saved, 0},
                       PickTile{PickTile::Kind::busted, 0}},
                      false, 440};
  EXPECT_EQ(json_of(r), R"({"game":"reels","machine":3,"bet":100,"bought":true,"grid":null,"wins":[],"scatters":1,)"
                        R"("bonus":{"kind":"pick","picks":[{"is":"chips","chips":40},{"is":"gold","chips":400},)"
                        R"({"is":"life"},{"is":"saved"},{"is":"busted"}],"finale":false,"won":440},"paid":150})");
}

TEST(OutcomeWire, ReelRowWithEachBonusGame) {
  outcome::Row row;
  row.machine = 1;
  row.bet = 50;
  row.cost = 50;
  row.paid = 0;
  // No bonus and no pool: "bonus" null, no "pool" key.
  EXPECT_EQ(json_of(row), R"({"game":"row","machine":1,"bet":50,"feature":"spin","cost":50,"grid":null,"wins":[],)"
                          R"("scatters":0,"bonus":null,"lucky":false,"paid":0})");

  using namespace rowgame;
  // Pairs a game value with its exact text. Steps are tagged by "is", and the tag decides which
  // members follow: a cleared rung gives chips and milk, a hot one gives saved. The doors not
  // chosen are bare codes, 0 for prize, 1 for life, 2 for danger, while a life that was found
  // reads "extra". A ball's path is a bit pattern written as a number, 0b1010 as 10. The chips a
  // game won are not in its own text; the bonus around it gives them.
  const std::pair<RowGame, std::string> games[] = {
      {Ladder{{Rung{true, 40, true, false}, Rung{false, 0, false, true}}, true, 40},
       R"({"game":"ladder","rungs":[{"is":"cleared","chips":40,"milk":true},{"is":"hot","saved":true}],"top":true})"},
      {Dive{{Door{DoorTile::prize, 616, false, {DoorTile::life, DoorTile::danger}},
             Door{DoorTile::life, 0, false, {DoorTile::prize, DoorTile::danger}},
             Door{DoorTile::danger, 0, true, {DoorTile::prize, DoorTile::prize}}},
            false, 616},
       R"({"game":"dive","depths":[{"found":{"is":"prize","kind":0,"chips":616},"others":[1,2]},)"
       R"({"found":{"is":"extra"},"others":[0,2]},{"found":{"is":"danger","saved":true},"others":[0,0]}],)"
       R"("chest":false})"},
      {Cargo{250, 125}, R"({"game":"cargo","x100":250})"},
      {Claw{{Grab{false, 4, 90}, Grab{true, 0, 0}}, 90},
       R"({"game":"claw","grabs":[{"is":"prize","kind":4,"chips":90},{"is":"extra"}]})"},
      {Mine{{PickTile{PickTile::Kind::chips, 5}}, true, 5},
       R"({"game":"mine","picks":[{"is":"chips","chips":5}],"finale":true})"},
      {Drop{{Ball{0b1010, 2, 30}}, 30}, R"({"game":"drop","balls":[{"path":10,"bin":2,"chips":30}]})"},
      {Tomb{{Door{DoorTile::danger, 0, false, {DoorTile::life, DoorTile::prize}}}, true, 0},
       R"({"game":"tomb","chambers":[{"found":{"is":"danger","saved":false},"others":[1,0]}],"mask":true})"},
      {Fishing{{Cast{Cast::Kind::catch_, 5, 70, false}, Cast{Cast::Kind::life, 0, 0, false},
                Cast{Cast::Kind::crack, 0, 0, true}},
               70},
       R"({"game":"fishing","casts":[{"is":"prize","kind":5,"chips":70},{"is":"extra"},)"
       R"({"is":"danger","saved":true}]})"},
      {Potion{{Jar{2, 4, 11}}, 11}, R"({"game":"potion","jars":[{"colour":2,"herb":4,"chips":11}]})"},
      {Match{{0, 4, 0, 0}, 0, true, 99}, R"({"game":"match","opened":[0,4,0,0],"treasure":0,"egg":true})"},
      {Cups{{Cup{true, 20, 0, false}, Cup{false, 0, 1, true}}, false, 20},
       R"({"game":"cups","rounds":[{"is":"found","chips":20},{"is":"missed","saved":true,"other":1}],)"
       R"("finale":false})"},
      {Tower{{TowerTier{true, 150, true, false}, TowerTier{false, 0, false, false}}, 150, 75},
       R"({"game":"tower","tiers":[{"is":"poured","tower":150,"encore":true},{"is":"toppled","saved":false}],)"
       R"("tower":150})"},
  };
  for (const auto& [game, want] : games) {
    // The first 20 characters include the game's name, which is enough to tell which entry failed.
    SCOPED_TRACE(want.substr(0, 20));
    EXPECT_EQ(json::to_json(game), want);
  }

  row.feature = Feature::super;
  row.grid = counting_grid();
  // The bonus holds the game, its win, the multiplier and the top prize. 125 won at times 3 gives
  // the 375 paid below. A top prize of zero is left out, and the game's own win appears here as
  // "won".
  row.bonus = RowBonus{Cargo{250, 125}, 125, 3, 0};
  row.lucky = true;
  row.paid = 375;
  row.pool = 900;
  EXPECT_EQ(json_of(row),
            R"({"game":"row","machine":1,"bet":50,"feature":"super","cost":50,"grid":)" + std::string(kCountingGrid) +
                R"(,"wins":[],"scatters":0,"bonus":{"game":{"game":"cargo","x100":250},"won":125,"times":3},)"
                R"("lucky":true,"paid":375,"pool":900})");
  // Once it isn't zero, "top" is written. The closing brace in the searched text also pins it as
  // the last member of the bonus.
  row.bonus->top = 7;
  EXPECT_NE(json_of(row).find(R"("times":3,"top":7})"), std::string::npos);
}

TEST(OutcomeWire, RemasteredMachines) {
  outcome::Remaster m;
  m.machine = 2;
  m.bet = 20;
  m.cost = 20;
  // A step left at its defaults writes only its grid and wins, which the full step below is
  // compared with.
  RemasterStep plain;
  plain.grid = counting_grid();
  m.steps = {plain};
  m.paid = 0;
  // Nothing optional happened: none of the left-out members appear.
  EXPECT_EQ(json_of(m), R"({"game":"remaster","machine":2,"bet":20,"feature":"spin","cost":20,"steps":[{"grid":)" +
                            std::string(kCountingGrid) +
                            R"(,"wins":[]}],"ways_won":0,"scatters":0,"paid":0})");

  RemasterStep full = plain;
  // Index 1 is reel 0's middle cell and index 14 is reel 4's bottom cell, so the values come out
  // as [0,5,0] first and [0,0,7] last.
  full.vals[1] = 5;
  full.vals[14] = 7;
  // An all-zero grid is still written once it has been set: for "landed", being present is what
  // counts, not its contents.
  full.landed = Grid15{};
  full.reel_x = {0, 2, 0, 0, 3};
  full.held = {{0, 1}, {4, 2}};
  full.wins = {LineWin{1, 5, 243, 1000}};
  m.feature = Feature::bonus;
  m.ante = true;
  m.steps = {full};
  m.ways_won = 1000;
  m.bombs = 2;
  m.collected = 30;
  // A coin is built as x100, reel, row, kind, collect, but its text starts with reel and row. Kind
  // 0 and a false collect are left out, so the first coin has three members and the second has
  // five. The empty first respin stays as [], which keeps each respin at its own position in the
  // list. With no grand win and no values, those two keys are missing as well.
  m.hold = HoldRound{{HoldCoin{150, 1, 2, 0, false}, HoldCoin{200, 0, 0, 2, true}}, {{}, {HoldCoin{50, 3, 1, 1, false}}},
                     false, 400, 0, {}};
  m.scatters = 3;
  m.bonus = RowBonus{rowgame::Cargo{100, 20}, 20, 1, 0};
  m.lucky = true;
  m.capped = true;
  m.paid = 1450;
  m.pool = 5;
  // The struct starts with ways_won and paid, while the text starts with "first" and "n". All
  // seven numbers differ, so a mix-up between the two orders can't go unnoticed.
  m.spins = {FreeSpin{10, 12, 2, 3, 0, 1, 5}};
  EXPECT_EQ(json_of(m),
            R"({"game":"remaster","machine":2,"bet":20,"feature":"bonus","ante":true,"cost":20,"steps":[{"grid":)" +
                std::string(kCountingGrid) +
                R"(,"vals":[[0,5,0],[0,0,0],[0,0,0],[0,0,0],[0,0,7]],"landed":[[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]],)"
                R"("reel_x":[0,2,0,0,3],"held":[[0,1],[4,2]],"wins":[{"symbol":1,"count":5,"ways":243,"pay":1000}]}],)"
                R"("ways_won":1000,"bombs":2,"collected":30,"hold":{"start":[{"reel":1,"row":2,"x100":150},)"
                R"({"reel":0,"row":0,"x100":200,"collect":true,"kind":2}],"respins":[[],[{"reel":3,"row":1,"x100":50,)"
                R"("kind":1}]],"grand":false,"won":400},"scatters":3,)"
                R"("bonus":{"game":{"game":"cargo","x100":100},"won":20,"times":1},"lucky":true,"capped":true,)"
                R"("paid":1450,"pool":5,"spins":[{"first":0,"n":1,"ways_won":10,"bombs":2,"mult":3,"paid":12,"more":5}]})");

  // Written on its own, a hold round has no "game" tag. A nonzero grand win and a filled list of
  // values bring out the two keys that the round above leaves out.
  HoldRound grand{{}, {}, true, 9000, 5000, {{100, 200}}};
  EXPECT_EQ(json::to_json(grand),
            R"({"start":[],"respins":[],"grand":true,"won":9000,"grand_won":5000,"values":[[100,200]]})");
}

TEST(OutcomeWire, TheDragon) {
  outcome::Dragon d;
  d.bet = 100;
  d.growth = 4;
  d.growth_after = 5;
  d.grid = counting_grid();
  // A fireball is written as a pair of its cell and its prize. The prize is either a multiplier or
  // a jackpot tier, and the explicit std::uint64_t selects the multiplier.
  d.fires = {Fireball{3, std::uint64_t{5}}, Fireball{7, JackpotTier::grand}};
  d.eggs = 1;
  d.wins = {DragonWin{0, 3, 4, 20}};
  d.reels_paid = 20;
  d.pools = {2000, 10000, 50000, 250000};
  d.paid = 20;
  // No respins and nothing bought: "respins" null, no "feature" or "cost".
  const std::string base = R"({"game":"dragon","bet":100,"growth":4,"growth_after":5,"grid":)" +
                            std::string(kCountingGrid) +
                            R"(,"fires":[[3,{"is":"prize","x":5}],[7,{"is":"jackpot","which":"grand"}]],"eggs":1,)"
                            R"("wins":[{"symbol":0,"count":3,"ways":4,"points":20}],"reels_paid":20,)";
  EXPECT_EQ(json_of(d), base + R"("respins":null,"pools":[2000,10000,50000,250000],"paid":20})");

  // Respins list the new fireballs of each spin and then the board they leave, so the mini at cell
  // 1 appears in both. The sample's sums agree: x15 on a bet of 100 is 1500, and 2000 from the
  // pools makes 3500.
  d.respins = EmberRespins{{{Fireball{1, JackpotTier::mini}}, {}}, {Fireball{1, JackpotTier::mini}}, false, 15,
                           {2000, 0, 0, 0}, 3500};
  d.feature = Feature::super;
  d.cost = 500;
  d.super_respins = true;
  d.lucky = true;
  // The optional keys come after "paid", so the same opening text serves both cases and only the
  // tail differs.
  EXPECT_EQ(json_of(d), base + R"("respins":{"spins":[[[1,{"is":"jackpot","which":"mini"}]],[]],)"
                               R"("board":[[1,{"is":"jackpot","which":"mini"}]],"full":false,"x":15,)"
                               R"("pooled":[2000,0,0,0],"paid":3500},"pools":[2000,10000,50000,250000],"paid":20,)"
                               R"("feature":"super","cost":500,"super_respins":true,"lucky":true})");
}

}  // namespace
}  // namespace outcome_wire
}  // namespace qev::poker::casino
