// The records that poker and casino requests carry: table and tournament
// rules, bet sets, roulette chips, domino tiles and Game Master proofs, and
// the text that names a roulette spot.
#include <gtest/gtest.h>

#include "reading.hpp"

namespace qev::requests::testing {
namespace {

using records::Limit;
using records::Variant;

// Reads the records on their own, outside any request, and checks the values they give and the
// exact texts of their errors. Most tests pair a table of readings with a table of refusals, run
// through the shared helpers; a few call one function directly, such as the blind level reader or
// the spot's text. Across the records an array may stop early only where the remaining fields have
// defaults, and an explicit null does not stand for a default unless the field is optional.
TEST(Rules, ReadingsAndRefusals) {
  expect_readings<Rules>({
      {R"({"variant":"omaha","limit":"pot_limit","small_blind":5,"big_blind":10,"seats":6})",
       Rules{Variant::omaha, Limit::pot_limit, 5, 10, 0, 6}},
      {R"(["holdem","fixed_limit",1,2,1,9])", Rules{Variant::holdem, Limit::fixed_limit, 1, 2, 1, 9}},
  });
  // The reported length is the position of the first field that is absent and has no default. With
  // four elements the ante at position 4 is filled in and the seats at position 5 are missing,
  // hence 5; with three, the big blind at position 3 is missing, hence 3. A null ante is refused,
  // and 6.0 is not taken as a whole number of seats.
  expect_refusals<Rules>({
      // the ante may be cut from the array form, the seats may not
      {R"(["holdem","no_limit",1,2])", "invalid length 5, expected struct Rules with 6 elements"},
      {R"(["holdem","no_limit",1,2,0])", "invalid length 5, expected struct Rules with 6 elements"},
      {R"(["holdem","no_limit",1])", "invalid length 3, expected struct Rules with 6 elements"},
      {R"(["holdem","no_limit",1,2,0,6,0])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"variant":"holdem","limit":"no_limit","small_blind":1,"big_blind":2,"ante":null,"seats":6})",
       "invalid type: null, expected u64"},
      {R"({"variant":"holdem","limit":"no_limit","small_blind":1,"big_blind":2,"seats":6.0})",
       "invalid type: floating point `6.0`, expected usize"},
      {R"({"variant":"holdem","limit":"no_limit","small_blind":1,"big_blind":2,"seats":-1})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"variant":"stud","limit":"no_limit"})", "unknown variant `stud`, expected `holdem` or `omaha`"},
      {R"({"limit":"no_limit","small_blind":1,"big_blind":2,"seats":6})", "missing field `variant`"},
      {"5", "invalid type: integer `5`, expected struct Rules"},
  });
  // The keys come in reverse order, so a reader that filled the fields by position would swap the
  // two limits.
  expect_readings<BuyIn>({{R"({"max_bb":100,"min_bb":20})", BuyIn{20, 100}}});
  expect_refusals<BuyIn>({
      {"[20]", "invalid length 1, expected struct BuyIn with 2 elements"},
      {R"({"min_bb":20})", "missing field `max_bb`"},
  });
}

TEST(TourneyRules, ReadingsAndRefusals) {
  // The ten required values before the levels, with the opening bracket left off and a trailing
  // comma kept, so each case can append the levels and whatever follows them.
  constexpr std::string_view kFirstTen = R"("Fri","omaha","pot_limit",9,1500,100,2,90,1700000000000,600000,)";
  // late_levels and added are not named here and take the struct's own initialisers, which is what
  // a text that stops after the levels must also give.
  const TourneyRules base{.name = "Fri",
                          .variant = Variant::omaha,
                          .limit = Limit::pot_limit,
                          .seats = 9,
                          .stack = 1500,
                          .buy_in = 100,
                          .min_players = 2,
                          .max_players = 90,
                          .start_ms = 1700000000000,
                          .level_ms = 600000,
                          .levels = {},
                          .bomb = std::nullopt,
                          .bounty = std::nullopt};
  // Every optional part is set. The first level's ante of 0 comes from the two-element [10,20],
  // the second's 5 is given in [20,40,5].
  TourneyRules full = base;
  full.levels = {{10, 20, 0}, {20, 40, 5}};
  full.late_levels = 3;
  full.added = 5000;
  full.bomb = Bomb{30000};
  full.bounty = Bounty{50};
  TourneyRules bomb_only = base;
  bomb_only.bomb = Bomb{1};

  // The second text mixes forms in one array, with the bomb as an object and the bounty as an
  // array. The third needs its two zeros as placeholders to reach the bomb, and null leaves the
  // bounty unset, as it does the bomb in the last text.
  expect_readings<TourneyRules>({
      {"[" + std::string(kFirstTen) + "[]]", base},
      {"[" + std::string(kFirstTen) + R"([[10,20],[20,40,5]],3,5000,{"fuse_ms":30000},[50]])", full},
      {"[" + std::string(kFirstTen) + "[],0,0,[1],null]", bomb_only},
      {R"({"name":"Fri","variant":"omaha","limit":"pot_limit","seats":9,"stack":1500,"buy_in":100,)"
       R"("min_players":2,"max_players":90,"start_ms":1700000000000,"level_ms":600000,"levels":[],)"
       R"("bomb":null,"note":"x"})",
       base},
  });
  // The first case also cuts the trailing comma to stay valid JSON; it stops at ten because the
  // levels have no default. 4294967296 is 2^32, one more than a u32 holds. In the last case the
  // array is short as well, but -9 is reported, since elements are checked as they are reached and
  // the length only when they run out.
  expect_refusals<TourneyRules>({
      {"[" + std::string(kFirstTen.substr(0, kFirstTen.size() - 1)) + "]",
       "invalid length 10, expected struct TourneyRules with 15 elements"},
      {"[" + std::string(kFirstTen) + "[],0,0,null,null,1]", "invalid length 16, expected 15 elements in sequence"},
      {R"({"levels":[]})", "missing field `name`"},
      {R"({"name":"Fri","variant":"omaha","limit":"pot_limit","seats":9,"stack":1500,"buy_in":100,)"
       R"("min_players":2,"max_players":90,"start_ms":0,"level_ms":600000})",
       "missing field `levels`"},
      {"[" + std::string(kFirstTen) + "[],4294967296]", "invalid value: integer `4294967296`, expected u32"},
      {"[" + std::string(kFirstTen) + "[],0,0,{}]", "missing field `fuse_ms`"},
      {"[" + std::string(kFirstTen) + "[],0,0,null,[]]", "invalid length 0, expected struct Bounty with 1 element"},
      {"[" + std::string(kFirstTen) + "[[50,100],[50]]]", "invalid length 1, expected struct BlindLevel with 3 elements"},
      {"[" + std::string(kFirstTen) + "5]", "invalid type: integer `5`, expected a sequence"},
      {R"(["Fri","omaha","pot_limit",-9])", "invalid value: integer `-9`, expected usize"},
  });
  expect_readings<Bounty>({{R"({"pct":50,"note":"x"})", Bounty{50}}});
}

TEST(TourneyRules, BlindLevelsReadAWholeListOrNothing) {
  json::ReadState state;
  const json::Member members[] = {{"small", json::Value::unsigned_(1)}};
  // Calls the reader with a map where a list is due, so it fails before reading a single level.
  json::ValueReader not_a_list(json::Value::object(members), state, json::Setting::Buffered);
  // Filled beforehand so that a reader which cleared its target before failing would be caught by
  // the last check.
  std::vector<BlindLevel> levels{{1, 2, 3}};
  EXPECT_FALSE(read_blind_levels(not_a_list, levels));
  // The function itself returns only false; the reason is kept in the shared read state and taken
  // from there.
  EXPECT_EQ(state.take_error().message, "invalid type: map, expected a sequence");
  EXPECT_EQ(levels, (std::vector<BlindLevel>{{1, 2, 3}}));
}

TEST(CasinoRecords, BetSets) {
  // The array form has seven single amounts, then place with six and hard with four, nine elements
  // in all. An empty array is therefore a complete, empty set of bets.
  expect_readings<CrapsBets>({
      {R"({"pass":10,"place":[0,0,5,5,0,0]})", CrapsBets{.pass = 10, .place = {0, 0, 5, 5, 0, 0}}},
      {"[]", CrapsBets{}},
      {R"([0,0,0,0,0,0,0,[0,0,0,0,0,0],[1,2,3,4]])", CrapsBets{.hard = {1, 2, 3, 4}}},
  });
  // The inner arrays have a fixed length and no defaults of their own: three amounts for hard are
  // too few and five too many, with a different text for each. The error for a wrong type calls
  // this record "Bets".
  expect_refusals<CrapsBets>({
      {R"({"hard":[1,2,3]})", "invalid length 3, expected an array of length 4"},
      {R"({"hard":[1,2,3,4,5]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"place":"x"})", "invalid type: string \"x\", expected an array of length 6"},
      {R"({"place":[1,2,3,4,5,-6]})", "invalid value: integer `-6`, expected u64"},
      {"[0,0,0,0,0,0,0,[0,0,0,0,0,0],[0,0,0,0],0]", "invalid length 10, expected 9 elements in sequence"},
      {R"("x")", "invalid type: string \"x\", expected struct Bets"},
  });
  expect_readings<Bets>({{"[0,100]", Bets{.banker = 100}}, {"{}", Bets{}}});
  // A field with a default may be left out but not given as null, and amounts must be whole.
  expect_refusals<Bets>({
      {"[1,2,3,4,5,6]", "invalid length 6, expected 5 elements in sequence"},
      {R"({"tie":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"tie":null})", "invalid type: null, expected u64"},
  });

  // The key lookup of the craps record; anything else is skipped.
  EXPECT_EQ(CrapsBets::field_from_name("pass"), 0u);
  // The result is the field's position in declaration order, the same order the array form uses.
  EXPECT_EQ(CrapsBets::field_from_name("dont_odds"), 3u);
  EXPECT_EQ(CrapsBets::field_from_name("hard"), 8u);
  // Nine is the number of fields and stands for no match. Names are compared exactly, so a capital
  // letter is enough to miss.
  EXPECT_EQ(CrapsBets::field_from_name("Pass"), 9u);
  EXPECT_EQ(CrapsBets::field_from_name(""), 9u);
}

TEST(CasinoRecords, ChipsAndTiles) {
  // The spot is a nested family and takes either form inside the chip, whichever form the chip
  // has.
  expect_readings<Chip>({
      {R"({"spot":{"on":"red"},"chips":25})", Chip{spot::Red{}, 25}},
      {R"({"chips":25,"spot":["split",1,2]})", Chip{spot::Split{1, 2}, 25}},
  });
  expect_refusals<Chip>({
      {R"({"chips":25})", "missing field `spot`"},
      {"5", "invalid type: integer `5`, expected struct Chip"},
      {R"([["red"],5,1])", "invalid length 3, expected 2 elements in sequence"},
  });
  // A tile is a pair of u8 read by position. 255 is the largest value that fits, and reading does
  // not hold it to the numbers found on real dominoes.
  expect_readings<Tile>({{"[3,5]", Tile{3, 5}}, {"[255,0]", Tile{255, 0}}});
  // 256 is one past the u8 range. The object form is refused outright, which sets tiles apart from
  // the other records here.
  expect_refusals<Tile>({
      {"[3,256]", "invalid value: integer `256`, expected u8"},
      {R"({"a":3,"b":5})", "invalid type: map, expected tuple struct Tile"},
      {"[3]", "invalid length 1, expected tuple struct Tile with 2 elements"},
      {"[]", "invalid length 0, expected tuple struct Tile with 2 elements"},
  });
}

TEST(SignedGm, FourTextsNothingDecoded) {
  // The payload is JSON carried as a string and must come out character for character, with the
  // inner quotes unescaped once and nothing parsed. Four empty strings are accepted and equal a
  // default SignedGm.
  expect_readings<SignedGm>({
      {R"({"cert":"","scheme":"","payload":"","sig":""})", SignedGm{}},
      {R"(["c","ed25519","{\"role\":\"game_master\"}","s"])", SignedGm{"c", "ed25519", R"({"role":"game_master"})", "s"}},
  });
  // A payload given as a real object is refused, so a sender has to turn it into text first.
  expect_refusals<SignedGm>({
      {R"({"cert":"x","scheme":"ed25519","payload":"{}"})", "missing field `sig`"},
      {R"({"cert":"x","scheme":"ed25519","payload":{},"sig":"s"})", "invalid type: map, expected a string"},
      {R"(["a","b","c"])", "invalid length 3, expected struct SignedGm with 4 elements"},
      {R"(["a","b","c","d","e"])", "invalid length 5, expected 4 elements in sequence"},
  });
}

TEST(SpotDetailText, NamesTheSpotAndItsNumbers) {
  // Spots with numbers print their field names and values in braces, units print the bare name.
  // 255 for a dozen shows that the text gives the number as it stands, without a range check. The
  // same text is what a failing comparison of spots prints.
  const std::pair<Spot, std::string_view> cases[] = {
      {spot::Straight{17}, "Straight { n: 17 }"}, {spot::Split{1, 2}, "Split { a: 1, b: 2 }"},
      {spot::Street{4}, "Street { row: 4 }"},     {spot::Corner{1}, "Corner { a: 1 }"},
      {spot::Line{2}, "Line { row: 2 }"},         {spot::Column{3}, "Column { c: 3 }"},
      {spot::Dozen{255}, "Dozen { d: 255 }"},     {spot::Red{}, "Red"},
      {spot::Black{}, "Black"},                   {spot::Odd{}, "Odd"},
      {spot::Even{}, "Even"},                     {spot::Low{}, "Low"},
      {spot::High{}, "High"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(spot_detail_text(s), text);
}

}  // namespace
}  // namespace qev::requests::testing
