// The single-player casino: the bodies of CasinoReq, of every Bet and of the
// roulette Spots.
#include <gtest/gtest.h>

#include "reading.hpp"

namespace qev::requests::testing {
namespace {

using records::BjAction;
using records::Feature;
using records::Risk;

// Requests here are tagged by "do" and the bets inside them by "game", so a play row tests one
// tagged value nested in another.
TEST(CasinoRequests, Readings) {
  // Where a row has $S, the expected value holds these 32 bytes.
  const Bytes32 seed = seed_bytes();
  // A tag may be a name or a variant index: 0 is open, 3 is play, and within the bet 2 is
  // baccarat, so [3,$S,$S,[2,500]] is a play with 500 on the player. In an object the tag may
  // stand anywhere, even after the fields it governs, as in the slots row that begins with `bet`.
  // Unknown members are skipped however deeply they nest. An empty craps bets object reads as no
  // stakes set, while the array form needs inner arrays for its two grouped fields.
  expect_readings<CasinoReq>({
      {R"({"do":"open"})", casino_req::Open{}},
      {R"({"do":0,"junk":[1,{"x":null}]})", casino_req::Open{}},
      {R"({"do":"stats","key":"slots","extra":{"deep":[1,2]},"also":null})", casino_req::Stats{"slots"}},
      {R"(["stats",""])", casino_req::Stats{""}},
      {R"({"do":"play","seed":$S,"commit":$S,"bet":{"game":"blackjack","chips":50}})",
       casino_req::Play{seed, seed, bet::Blackjack{50}}},
      {R"({"bet":{"line_bet":10,"game":"slots"},"do":"play","commit":$S,"seed":$S})",
       casino_req::Play{seed, seed, bet::Slots{10}}},
      {R"(["play",$S,$S,["slots",25]])", casino_req::Play{seed, seed, bet::Slots{25}}},
      {R"([3,$S,$S,[2,500]])", casino_req::Play{seed, seed, Bets{.player = 500}}},
      {R"({"do":"blackjack","action":"hit","note":null})", casino_req::Blackjack{BjAction::hit}},
      {R"({"do":"craps_bets","bets":{}})", casino_req::CrapsBets{}},
      {R"(["craps_bets",[1,2,3,4,5,6,7,[1,2,3,4,5,6],[7,8,9,10]]])",
       casino_req::CrapsBets{CrapsBets{1, 2, 3, 4, 5, 6, 7, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10}}}},
      {R"({"do":"craps_roll","commit":$S,"seed":$S})", casino_req::CrapsRoll{seed, seed}},
      {R"(["cheer",7,true])", casino_req::Cheer{7, true}},
  });
}

TEST(CasinoRequests, Refusals) {
  // The seed fields have two separate refusals: a value that isn't a string is a type error, while
  // a string of the wrong size, such as the three bytes of "000102", is not 32 bytes of hex. The
  // tag obeys the duplicate rule too, even when both copies agree. A bare "stats" is refused
  // because a tagged request must be an object or an array, and null can't stand for the empty
  // craps bets that {} gives.
  expect_refusals<CasinoReq>({
      {R"({"do":"stats"})", "missing field `key`"},
      {R"(["stats","slots","dice"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"do":"stats","key":"x","key":5})", "duplicate field `key`"},
      {R"({"do":"stats","key":5})", "invalid type: integer `5`, expected a string"},
      {R"({"do":"stats","key":null})", "invalid type: null, expected a string"},
      {R"({"do":"craps_roll","seed":$S})", "missing field `commit`"},
      {R"({"do":"craps_roll","commit":$S})", "missing field `seed`"},
      {R"(["craps_roll",$S])", "invalid length 1, expected struct variant CasinoReq::CrapsRoll with 2 elements"},
      {R"({"do":"craps_roll","commit":"abc","seed":$S})", "not 32 bytes of hex"},
      {R"({"do":"craps_roll","commit":5,"seed":$S})", "invalid type: integer `5`, expected a string"},
      {R"({"do":"play","seed":$S,"bet":{"game":"blackjack","chips":50}})", "missing field `commit`"},
      {R"({"do":"play","seed":"000102","commit":$S,"bet":{"game":"slots","line_bet":1}})", "not 32 bytes of hex"},
      {R"(["play",$S,$S])", "invalid length 2, expected struct variant CasinoReq::Play with 3 elements"},
      {R"({"do":"cheer","cheer":7})", "missing field `drink`"},
      {R"({"do":"cheer","cheer":7,"drink":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"do":"blackjack"})", "missing field `action`"},
      {R"({"do":"craps_bets","bets":null})", "invalid type: null, expected struct Bets"},
      {R"("stats")", "invalid type: string \"stats\", expected internally tagged enum CasinoReq"},
      {R"({"do":"stats","do":"stats","key":"x"})", "duplicate field `do`"},
  });
}

// Covers bets on their own, without the play request and its seeds around them.
TEST(BetBodies, Readings) {
  // Baccarat reads straight into Bets, where stakes left out keep their defaults and a single
  // array element is the player's. The other bets have a struct each. `ante` comes last in
  // Remaster and defaults to false, so three values after the tag are enough; index 12 selects the
  // same bet. Like the member role, `risk` accepts a map from variant name to null. Keno picks may
  // be empty or repeated at this stage. Each roulette chip pairs a tagged spot with its stake, and
  // the spot may itself be an array.
  expect_readings<Bet>({
      {R"({"game":"baccarat","player":500})", Bets{.player = 500}},
      {R"(["baccarat",500])", Bets{.player = 500}},
      {R"({"game":"baccarat"})", Bets{}},
      {R"({"game":"dice","chips":100,"chance":5000,"over":true})", bet::Dice{100, 5000, true}},
      {R"(["dice",100,65535,false])", bet::Dice{100, 65535, false}},
      {R"({"game":"keno","chips":10,"picks":[]})", bet::Keno{10, {}}},
      {R"({"game":"keno","chips":10,"picks":[3,3,80]})", bet::Keno{10, {3, 3, 80}}},
      {R"({"game":"plinko","chips":10,"risk":{"high":null},"rows":16})", bet::Plinko{10, Risk::high, 16}},
      {R"({"game":"reels","machine":0,"bet":100,"buy":false,"extra":1})", bet::Reels{0, 100, false}},
      {R"({"game":"remaster","machine":2,"bet":100,"feature":"spin"})",
       bet::Remaster{2, 100, Feature::spin, false}},
      {R"(["remaster",2,100,"all_in"])", bet::Remaster{2, 100, Feature::all_in, false}},
      {R"([12,2,100,"build",true])", bet::Remaster{2, 100, Feature::build, true}},
      {R"({"game":"row","machine":3,"bet":100,"feature":"spin"})", bet::Row{3, 100, Feature::spin}},
      {R"(["row",3,100,"spin"])", bet::Row{3, 100, Feature::spin}},
      {R"({"game":"dragon","bet":50,"growth":4294967295})", bet::Dragon{50, 4294967295u}},
      {R"(["slots_plus",10,"mystery"])", bet::SlotsPlus{10, Feature::mystery}},
      {R"({"game":"dragon_plus","feature":"wild","growth":2,"bet":50})", bet::DragonPlus{50, 2, Feature::wild}},
      {R"({"game":"roulette","chips":[{"spot":{"on":"straight","n":17},"chips":10},{"spot":{"on":"red"},"chips":5}]})",
       bet::Roulette{{{spot::Straight{17}, 10}, {spot::Red{}, 5}}}},
      {R"(["roulette",[[["straight",17],10],[["red"],5]]])",
       bet::Roulette{{{spot::Straight{17}, 10}, {spot::Red{}, 5}}}},
  });
}

// Widths differ by field: `machine` and keno picks are u8, `chance` is u16, `growth` is u32 and
// stakes are u64.
TEST(BetBodies, Refusals) {
  // Each overflow row exceeds its width: 256 is the first value beyond a u8, and 70000 is above
  // the 65535 that a dice chance accepts. A remaster array with two values reports 4 expected,
  // counting the optional `ante`, although three would read. A row bet lacking both `machine` and
  // `feature` names the machine, its earlier field. For the red spot, an extra array element is an
  // error inside the bet, whereas an extra named member is ignored.
  expect_refusals<Bet>({
      {R"({"game":"row","machine":256,"bet":100,"feature":"spin"})", "invalid value: integer `256`, expected u8"},
      {R"({"game":"row","machine":3.0,"bet":100,"feature":"spin"})",
       "invalid type: floating point `3.0`, expected u8"},
      {R"({"game":"row","bet":100})", "missing field `machine`"},
      {R"({"game":"dragon","bet":50,"growth":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"game":"dragon","bet":-5,"growth":1})", "invalid value: integer `-5`, expected u64"},
      {R"({"game":"slots_plus","line_bet":10})", "missing field `feature`"},
      {R"({"game":"slots_plus","line_bet":10,"line_bet":20,"feature":"spin"})", "duplicate field `line_bet`"},
      {R"({"game":"dragon_plus","growth":2,"feature":"wild"})", "missing field `bet`"},
      {R"({"game":"dice","chips":100,"chance":70000,"over":false})", "invalid value: integer `70000`, expected u16"},
      {R"({"game":"dice","chips":10.0,"chance":1,"over":false})", "invalid type: floating point `10.0`, expected u64"},
      {R"(["dice",100,5000])", "invalid length 2, expected struct variant Bet::Dice with 3 elements"},
      {R"({"game":"keno","chips":10,"picks":[3,256]})", "invalid value: integer `256`, expected u8"},
      {R"({"game":"keno","chips":10,"picks":3})", "invalid type: integer `3`, expected a sequence"},
      {R"({"game":"plinko","chips":10,"risk":"extreme","rows":8})",
       "unknown variant `extreme`, expected one of `low`, `medium`, `high`, `expert`"},
      {R"({"game":"remaster","machine":2,"bet":100,"feature":"spin","ante":null})",
       "invalid type: null, expected a boolean"},
      {R"(["remaster",2,100])", "invalid length 2, expected struct variant Bet::Remaster with 4 elements"},
      {R"(["remaster",2,100,"spin",true,1])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"game":"remaster","machine":2,"bet":100,"feature":"free"})",
       "unknown variant `free`, expected one of `spin`, `chance`, `wild`, `bonus`, `super`, `mystery`, `all_in`, "
       "`special`, `build`"},
      {R"(["slots",10,20])", "invalid length 2, expected 1 element in sequence"},
      {R"(["baccarat",1,2,3,4,5,6])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"game":"baccarat","tie":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"game":"roulette","chips":[{"spot":{"on":"split","a":1},"chips":5}]})", "missing field `b`"},
      {R"({"game":"roulette","chips":[{"spot":["red",3],"chips":5}]})",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"game":"roulette","chips":{}})", "invalid type: map, expected a sequence"},
  });
}

TEST(SpotBodies, ReadingsAndRefusals) {
  // Indexes count from zero, so 3 is corner, 7 is red and 12 is high. Only the u8 range is checked
  // for a spot's number: straight 40, dozen 9 and street 255 all read, which leaves the rules of
  // the wheel to later code. Spots without fields, such as red, still allow stray members in the
  // object form.
  expect_readings<Spot>({
      {R"({"on":"corner","a":5})", spot::Corner{5}},
      {R"({"a":5,"on":"corner"})", spot::Corner{5}},
      {R"(["corner",5])", spot::Corner{5}},
      {R"({"on":3,"a":5})", spot::Corner{5}},
      {R"([3,5])", spot::Corner{5}},
      {R"({"on":"straight","n":40})", spot::Straight{40}},  // the roulette game refuses it
      {R"({"on":"dozen","d":9,"color":"red"})", spot::Dozen{9}},
      {R"({"on":"line","row":10})", spot::Line{10}},
      {R"({"on":"street","row":255})", spot::Street{255}},
      {R"(["column",2])", spot::Column{2}},
      {R"({"on":"red","n":3})", spot::Red{}},
      {R"({"on":7})", spot::Red{}},
      {R"([12])", spot::High{}},
  });
  // With thirteen variants the last index is 12, so 13 is the first one refused, and the tag fails
  // before the 5 behind it matters. A split with only `b` reports `a`; the bet rows above cover
  // the opposite case.
  expect_refusals<Spot>({
      {R"([13,5])", "invalid value: integer `13`, expected variant index 0 <= i < 13"},
      {R"({"on":"line","row":null})", "invalid type: null, expected u8"},
      {R"({"on":"corner"})", "missing field `a`"},
      {R"({"on":"split","b":2})", "missing field `a`"},
  });
}

}  // namespace
}  // namespace qev::requests::testing
