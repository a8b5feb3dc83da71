// The bodies of the poker table, gift, staff, tournament and casino-chat
// requests, and the two wrappers that carry the control room and the
// single-player casino.
#include <gtest/gtest.h>

#include "reading.hpp"

namespace qev::requests::testing {
namespace {

using records::GmRole;
using records::Level;
using records::Limit;
using records::Variant;

using namespace to_server;

// Checks the reading of poker table, gift, staff, tournament and chat requests, and of the cms and
// casino wrappers that hold a request of their own. The long create and tourney_create texts are
// built from shared pieces, so that good and bad rows differ just in the part under test. The
// Readings test compares whole values, and the Refusals test compares exact error messages. kRules
// is the value that kRulesJson must read as, and a change to one needs the same change in the
// other.
const Rules kRules{Variant::omaha, Limit::pot_limit, 5, 10, 0, 6};
// Leaves out the member behind the 0 in kRules, so the create rows also show that its absence
// reads as zero. The text is a bare object with no comma around it, which lets it stand as a
// member's value or as an array element.
constexpr std::string_view kRulesJson =
    R"({"variant":"omaha","limit":"pot_limit","small_blind":5,"big_blind":10,"seats":6})";

// Joins the three pieces with nothing between them, so the callers supply the commas, quotes and
// closing brackets. For example, before = ["create","T", and after = ,[],[1]] give an array whose
// second argument is the rules object. The views are turned into strings first because operator+
// needs a std::string to build on.
std::string with_rules(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kRulesJson) + std::string(after);
}

// Many requests appear in more than one spelling with the same expected value, which ties the
// object form, the array form and the numeric index together. A change to the order of fields in a
// request breaks its array rows first.
TEST(TableRequests, Readings) {
  // Uses both spellings of a variant without data, "rookie" and {"genius":null}. The entries of
  // "bots" and "who" are pairs of seat and value, so [5,"Ember"] becomes {5, "Ember"}.
  const std::string create = with_rules(R"({"op":"create","name":"T","rules":)",
                                        R"(,"bots":[[0,"rookie"],[5,{"genius":null}]],"buy_in":{"min_bb":20,)"
                                        R"("max_bb":100},"who":[[5,"Ember"]]})");
  // Gives four of the five elements: rules, name, an empty bot list and the buy-in by position.
  // This works because the absent one, "who", comes last; leaving out the buy-in as well is
  // refused below with length 3.
  const std::string create_array = with_rules(R"(["create","T",)", R"(,[],[20,100]])");
  // Stops after "levels", so the last four of the fifteen fields are absent and must take their
  // defaults. "bots" is absent as well and reads as an empty list.
  const std::string tourney = R"({"op":"tourney_create","rules":{"name":"Fri","variant":"holdem",)"
                              R"("limit":"no_limit","seats":9,"stack":1500,"buy_in":0,"min_players":2,)"
                              R"("max_players":90,"start_ms":0,"level_ms":600000,"levels":[[10,20]]}})";
  // The expected value for both the object text above and the eleven-element array in the table
  // below. The level [10,20] has two of its three numbers, so the third reads as 0. The trailing
  // 0, 0 and two nullopt are the defaults of the four fields that neither text gives.
  const TourneyRules rules{"Fri", Variant::holdem, Limit::no_limit, 9, 1500, 0, 2, 90, 0, 600000, {{10, 20, 0}},
                           0, 0, std::nullopt, std::nullopt};

  // An optional value at the end of an array may be dropped, as in add_bot without "who", but not
  // in every request: set_role and drop_prize need an explicit null there. A gift's item sits
  // before the note, so null has to hold its place. In [12,7,12,{"to":400,"do":3}] the first 12 is
  // the index of act, the second is the hand, and 3 is the index of raise. Seat
  // 18446744073709551615 is the largest 64-bit count, and seed hex is read in upper case too.
  expect_readings<ToServer>({
      {create, Create{"T", kRules, {{0, Level::rookie}, {5, Level::genius}}, {20, 100}, {{5, "Ember"}}}},
      // "who" may be left out; "bots" may be empty
      {create_array, Create{"T", kRules, {}, {20, 100}, {}}},
      {R"({"op":"sit","seat":2,"chips":500,"table":7})", Sit{7, 2, 500}},
      {R"(["sit",7,2,500])", Sit{7, 2, 500}},
      {R"(["sit",7,18446744073709551615,0])", Sit{7, 18446744073709551615u, 0}},
      {R"({"op":"act","table":7,"hand":12,"action":{"do":"raise","to":400}})", Act{7, 12, action::Raise{400}}},
      {R"([12,7,12,{"to":400,"do":3}])", Act{7, 12, action::Raise{400}}},
      {R"({"op":"act","table":7,"hand":12,"action":{"do":"all_in"}})", Act{7, 12, action::AllIn{}}},
      {R"(["seed",1,2,$S])", Seed{1, 2, seed_bytes()}},
      {R"(["seed",1,2,"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"])",
       Seed{1, 2, seed_bytes()}},
      {R"(["add_bot",7,3,"shark"])", AddBot{7, 3, Level::shark, std::nullopt}},
      {R"(["add_bot",7,3,"shark",null])", AddBot{7, 3, Level::shark, std::nullopt}},
      {R"({"op":"add_bot","who":"Ace","level":"shark","seat":3,"table":7})", AddBot{7, 3, Level::shark, "Ace"}},
      {R"(["gift","U",100,null,"thanks"])", Gift{"U", 100, std::nullopt, "thanks"}},
      {R"({"op":"gift","uid":"U","chips":100,"note":"n"})", Gift{"U", 100, std::nullopt, "n"}},
      {R"({"op":"gift","uid":"U","chips":0,"item":"hat","note":""})", Gift{"U", 0, "hat", ""}},
      {R"({"op":"set_role","uid":"u"})", to_server::SetRole{"u", std::nullopt}},
      {R"(["set_role","u",null])", to_server::SetRole{"u", std::nullopt}},
      {R"({"op":"set_role","uid":"u","role":"ambassador"})", to_server::SetRole{"u", GmRole::ambassador}},
      {R"({"op":"drop_prize","table":3,"chips":0})", DropPrize{3, 0, std::nullopt}},
      {R"(["drop_prize",3,500,"hat"])", DropPrize{3, 500, "hat"}},
      {tourney, TourneyCreate{rules, {}}},
      {R"(["tourney_create",["Fri","holdem","no_limit",9,1500,0,2,90,0,600000,[[10,20]]],["rookie","shark"]])",
       TourneyCreate{rules, {Level::rookie, Level::shark}}},
      {R"({"op":"invite_to_table","uid":"u","table":{"game":"craps","id":7}})",
       InviteToTable{"u", {TableRef::Game::craps, 7}}},
      {R"({"op":"invite_to_table","uid":"u","table":{"id":7,"game":"craps"}})",
       InviteToTable{"u", {TableRef::Game::craps, 7}}},
      {R"(["invite_to_table","u",["craps",7]])", InviteToTable{"u", {TableRef::Game::craps, 7}}},
      {R"({"op":"stand","table":4,"seat":1,"seat":2})", Stand{4}},  // names of no field, even repeated
      {R"({"op":"muck","table":1,"on":false})", Muck{1, false}},
      {R"({"op":"emote","table":1,"emote":"no such emote"})", Emote{1, "no such emote"}},
      {R"({"op":"casino_chat","text":""})", CasinoChat{""}},
      {R"(["gm_proof",{"cert":"","scheme":"","payload":"","sig":""}])", GmProof{}},
      {R"({"op":"cms","req":{"op":"access"}})", Cms{cms_req::Access{}}},
      {R"({"req":{"op":"overview"},"op":"cms"})", Cms{cms_req::Overview{}}},
      {R"({"op":"casino","req":["stats","slots"]})", Casino{casino_req::Stats{"slots"}}},
  });
}

// Where a text has several faults, the message shows which one is met first. For tourney_create
// with "rules":[] and "bots":null it is the empty rules, and for a repeated "op" it is the repeat,
// although "table" holds a string.
TEST(TableRequests, Refusals) {
  // Ends right after "bots": so that a row adds the bot list and the closing brace. The name,
  // rules and buy-in are valid, which leaves the added part as the source of the error.
  const std::string create = with_rules(R"({"op":"create","name":"T","rules":)", R"(,"buy_in":[1,2],"bots":)");
  // 18446744073709551616 is one past the largest u64 and is taken as a floating-point number, so
  // the error is a wrong type and not a value out of range. Seats name usize in their errors and
  // tables u64. In ["gift","U",100,"thanks"] the text lands in the item's place, and the note is
  // then absent at length 3. For the wrappers, the expected count tells the levels apart: the
  // extra value inside set_access is measured against 2, the one after the inner request against
  // 1. Variant names are matched by case, so "Rookie" is unknown.
  expect_refusals<ToServer>({
      {R"(["sit",1])", "invalid length 1, expected struct variant ToServer::Sit with 3 elements"},
      {R"(["sit",7,2,500,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"sit","table":7})", "missing field `seat`"},
      {R"(["sit",7,18446744073709551616,1])",
       "invalid type: floating point `1.8446744073709552e19`, expected usize"},
      // the seat is a count, the table a plain u64
      {R"({"op":"remove_bot","table":1,"seat":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"remove_bot","table":-1,"seat":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"remove_bot","table":1,"seat":2.0})", "invalid type: floating point `2.0`, expected usize"},
      {with_rules(R"({"op":"create","name":"T","buy_in":[1,2],"rules":)", "}"), "missing field `bots`"},
      {create + R"([],"who":null})", "invalid type: null, expected a sequence"},
      {create + "[[0]]}", "invalid length 1, expected a tuple of size 2"},
      {create + R"([[0,"rookie",1]]})", "invalid length 3, expected 2 elements in sequence"},
      {create + R"([["shark",3]]})", "invalid type: string \"shark\", expected usize"},
      {create + "[5]}", "invalid type: integer `5`, expected a tuple of size 2"},
      {create + R"([[0,"Rookie"]]})",
       "unknown variant `Rookie`, expected one of `rookie`, `regular`, `hard`, `shark`, `genius`"},
      {with_rules(R"(["create","T",)", ",[]]"),
       "invalid length 3, expected struct variant ToServer::Create with 5 elements"},
      {with_rules(R"(["create","T",)", ",[],[1,2],[],0]"), "invalid length 6, expected 5 elements in sequence"},
      {with_rules(R"(["create","T",)", ",[],[1]]"), "invalid length 1, expected struct BuyIn with 2 elements"},
      // "item" keeps its place in the array form
      {R"(["gift","U",100,"thanks"])", "invalid length 3, expected struct variant ToServer::Gift with 4 elements"},
      {R"(["gift","U",100])", "invalid length 2, expected struct variant ToServer::Gift with 4 elements"},
      {R"({"op":"gift","uid":"U","chips":1})", "missing field `note`"},
      {R"(["set_role","u"])", "invalid length 1, expected struct variant ToServer::SetRole with 2 elements"},
      {R"({"op":"set_role","uid":"u","role":"gm"})", "unknown variant `gm`, expected `game_master` or `ambassador`"},
      {R"(["drop_prize",3,500])", "invalid length 2, expected struct variant ToServer::DropPrize with 3 elements"},
      {R"({"op":"drop_prize","item":"hat"})", "missing field `table`"},
      {R"({"op":"sit_out","table":1,"out":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"muck","table":1,"on":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"op":"act","table":1,"hand":2})", "missing field `action`"},
      {R"({"op":"act","table":1,"hand":2,"action":{"do":"raise"}})", "missing field `to`"},
      {R"({"op":"act","table":1,"hand":2,"action":"fold"})",
       "invalid type: string \"fold\", expected internally tagged enum Action"},
      {R"(["add_bot",7,3])", "invalid length 2, expected struct variant ToServer::AddBot with 4 elements"},
      {R"(["add_bot",7,3,"shark","Ace",1])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["add_bot",7,3,4])", "invalid type: integer `4`, expected string or map"},
      {R"(["seed",1,2,"00"])", "not 32 bytes of hex"},
      {R"(["seed",1,2,"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1g"])",
       "not 32 bytes of hex"},
      {R"(["seed",1,2,7])", "invalid type: integer `7`, expected a string"},
      {R"({"op":"time_bank","table":7,"table":8})", "duplicate field `table`"},
      {R"({"op":"tourney_create","bots":[]})", "missing field `rules`"},
      {R"({"op":"tourney_create","rules":[],"bots":null})",
       "invalid length 0, expected struct TourneyRules with 15 elements"},
      {R"(["tourney_create",{},[]])", "missing field `name`"},
      {R"(["tourney_create",["Fri","holdem","no_limit",9,1500,0,2,90,0,600000,[]],null])",
       "invalid type: null, expected a sequence"},
      {R"(["tourney_create",["Fri","holdem","no_limit",9,1500,0,2,90,0,600000,[]],[3]])",
       "invalid type: integer `3`, expected string or map"},
      {R"(["tourney_create",["Fri","holdem","no_limit",9,1500,0,2,90,0,600000,[]],[],1])",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"time_bomb","buy_in":-100})", "invalid value: integer `-100`, expected u64"},
      {R"({"op":"casino_chat"})", "missing field `text`"},
      {R"({"op":"gm_proof","signed":{"cert":"x","scheme":"ed25519","payload":"{}"}})", "missing field `sig`"},
      {R"({"op":"invite_to_table","uid":"u","table":{"game":"chess","id":1}})",
       "unknown variant `chess`, expected one of `poker`, `blackjack`, `craps`, `baccarat`, `roulette`, `domino`"},
      // the wrappers
      {R"({"op":"cms"})", "missing field `req`"},
      {R"({"op":"cms","req":{"op":"access"},"req":{"op":"access"}})", "duplicate field `req`"},
      {R"(["cms",["set_access","x",true,1]])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["cms",["access"],1])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"casino","req":5})", "invalid type: integer `5`, expected internally tagged enum CasinoReq"},
      {R"({"op":"casino","req":{"do":8}})", "invalid value: integer `8`, expected variant index 0 <= i < 8"},
      // the tag is settled first, wherever it stands
      {R"({"table":"x","op":"watch","op":"watch"})", "duplicate field `op`"},
      {R"({"op":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"op":4.0,"table":1,"seat":2,"chips":3})", "invalid type: floating point `4.0`, expected variant identifier"},
      {R"({"op":{"lobby":null}})", "invalid type: map, expected variant identifier"},
  });
}

}  // namespace
}  // namespace qev::requests::testing
