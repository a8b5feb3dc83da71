// The bodies of the casino table room requests (blackjack, domino, craps,
// baccarat, roulette), the table emote and the chat deletion, with the
// domino Move.
#include <gtest/gtest.h>

#include "reading.hpp"

namespace qev::requests::testing {
namespace {

using records::BjAction;
using records::End;
using records::Kind;
using records::TableGame;

namespace ts = to_server;

// Checks how JSON texts for the casino table rooms become ToServer values, and which error text a
// bad one gives. A request is either an object whose "op" names it, with members in free order, or
// an array that starts with the name and lists the values by position. The first test pairs texts
// with the values they must equal, the second pairs texts with exact error messages. Both hand
// their rows to the helpers of reading.hpp, so a new request needs a row here and no new logic.
TEST(RoomRequests, Readings) {
  // Rows with $S in their text expect this value in the seed field. A bare $S is not JSON, so it
  // has to be replaced by the seed's quoted hex before the text is read, and both sides must name
  // the same 32 bytes.
  const Bytes32 seed = seed_bytes();
  // Nested values take both forms too: [0,[0,6],"right"] is Play by its index 0, and the spot
  // [1,0,3] is Split{0,3} by index 1. Short bets are filled up with defaults, so {} equals Bets{}
  // and [0,100] sets banker, the second element, to 100. Object members that belong to no field
  // are skipped, such as "dice" on craps_throw or "tile" on a fold. Seat 255 is the top of u8, and
  // emote text is taken as it comes.
  expect_readings<ToServer>({
      {R"(["bj_sit",4,2])", ts::BjSit{4, 2}},
      {R"({"op":"bac_sit","table":2,"seat":4})", ts::BacSit{2, 4}},
      {R"(["bac_sit",2,4])", ts::BacSit{2, 4}},
      {R"({"op":"dom_sit","table":1,"seat":255})", ts::DomSit{1, 255}},
      {R"(["bj_bet",3,100,$S])", ts::BjBet{3, 100, seed}},
      {R"(["dom_ready",3,100,$S])", ts::DomReady{3, 100, seed}},
      {R"({"op":"bj_act","table":1,"action":"no_insurance"})", ts::BjAct{1, BjAction::no_insurance}},
      {R"({"op":"bj_bot","table":1,"seat":2,"add":false})", ts::BjBot{1, 2, false}},
      {R"(["rl_bot",1,0,true])", ts::RlBot{1, 0, true}},
      {R"(["game_emote","craps",7,"gg"])", ts::GameEmote{TableGame::craps, 7, "gg"}},
      {R"({"op":"game_emote","emote":"any text","table":7,"game":{"domino":null}})",
       ts::GameEmote{TableGame::domino, 7, "any text"}},
      // "dom_new" has no table: the member is skipped
      {R"({"op":"dom_new","kind":{"pairs":{}},"ante":10,"table":9})", ts::DomNew{Kind::pairs, 10}},
      {R"({"op":"dom_move","table":1,"mv":{"do":"play","tile":[6,3],"end":"left"}})",
       ts::DomMove{1, move::Play{{6, 3}, End::left}}},
      {R"(["dom_move",1,[0,[0,6],"right"]])", ts::DomMove{1, move::Play{{0, 6}, End::right}}},
      {R"({"op":"dom_move","table":1,"mv":{"do":"fold","tile":[1,2]}})", ts::DomMove{1, move::Fold{}}},
      {R"({"op":"craps_bets","table":1,"roll":5,"bets":{"pass":10,"place":[0,0,5,5,0,0]},"seed":$S,"ready":true})",
       ts::CrapsBets{1, 5, requests::CrapsBets{.pass = 10, .place = {0, 0, 5, 5, 0, 0}}, seed, true}},
      {R"({"op":"craps_throw","table":3,"dice":12})", ts::CrapsThrow{3}},
      {R"({"op":"bac_bets","table":2,"coup":9,"bets":{},"seed":$S,"ready":false})",
       ts::BacBets{2, 9, Bets{}, seed, false}},
      {R"({"op":"bac_bets","table":2,"coup":9,"bets":{"banker":500},"seed":$S,"ready":true})",
       ts::BacBets{2, 9, Bets{.banker = 500}, seed, true}},
      {R"(["bac_bets",2,9,[0,100],$S,true])", ts::BacBets{2, 9, Bets{.banker = 100}, seed, true}},
      {R"({"op":"rl_bets","table":1,"spin":4,"chips":[],"seed":$S,"ready":true})", ts::RlBets{1, 4, {}, seed, true}},
      {R"(["rl_bets",1,4,[{"spot":{"on":"straight","n":17},"chips":10},[["red"],5],{"chips":1,"spot":[1,0,3]}],)"
       R"($S,false])",
       ts::RlBets{1, 4, {{spot::Straight{17}, 10}, {spot::Red{}, 5}, {spot::Split{0, 3}, 1}}, seed, false}},
      {R"(["casino_chat_delete",12])", ts::CasinoChatDelete{12}},
  });
}

// The messages are compared as text, so their wording is part of what is tested. An array that is
// too short names the struct variant and its size, while one that is too long says only how many
// elements were expected. The count leaves out the leading name: ["bj_sit",4] has length 1.
TEST(RoomRequests, Refusals) {
  // Values are checked as they are met and absent fields at the end, in field order: with just
  // "ready" given, craps_bets reports `table`, and a one-number tile is reported before the absent
  // "end". A number outside its type's range is an invalid value (256 or -1 for u8), but 1.5 or
  // null is an invalid type. The short seed has 63 hex digits, one less than 32 bytes need. An
  // extra tile on a fold is refused in the array form, though the object form skips it.
  expect_refusals<ToServer>({
      {R"({"op":"craps_bot","table":1,"seat":2})", "missing field `add`"},
      {R"({"op":"rl_bets","table":1,"spin":4,"chips":[],"seed":$S})", "missing field `ready`"},
      {R"({"op":"bac_bets","table":1})", "missing field `coup`"},
      {R"({"op":"craps_bets","ready":true})", "missing field `table`"},
      {R"({"op":"dom_new","ante":10})", "missing field `kind`"},
      {R"({"op":"dom_new","kind":"solo"})", "missing field `ante`"},
      {R"({"op":"dom_move","table":1})", "missing field `mv`"},
      {R"({"op":"game_emote","table":1})", "missing field `game`"},
      {R"({"op":"bj_sit","table":1,"seat":256})", "invalid value: integer `256`, expected u8"},
      {R"({"op":"bj_sit","table":1,"seat":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"op":"bj_sit","table":-1,"seat":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"bj_watch","table":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"op":"bj_leave","table":null})", "invalid type: null, expected u64"},
      {R"({"op":"rl_bets","table":1,"spin":4,"chips":[],"seed":$S,"ready":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"rl_bets","table":1,"spin":4,"chips":[],"seed":$S,"ready":null})",
       "invalid type: null, expected a boolean"},
      {R"({"op":"dom_bot","table":1,"seat":2,"add":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"(["bj_bet",3,100,"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1"])",
       "not 32 bytes of hex"},
      {R"(["bj_sit",4])", "invalid length 1, expected struct variant ToServer::BjSit with 2 elements"},
      {R"(["bac_sit",2,4,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["bj_watch",4,5])", "invalid length 2, expected 1 element in sequence"},
      {R"(["rl_bets",1,4,[],$S,true,0])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"op":"rl_watch","table":1,"table":1})", "duplicate field `table`"},
      {R"({"op":"game_emote","game":"poker","table":2,"emote":"gg"})",
       "unknown variant `poker`, expected one of `blackjack`, `craps`, `baccarat`, `roulette`, `domino`"},
      {R"({"op":"dom_new","kind":"teams","ante":1})", "unknown variant `teams`, expected `pairs` or `solo`"},
      {R"({"op":"bj_act","table":1,"action":"surrender"})",
       "unknown variant `surrender`, expected one of `hit`, `stand`, `double`, `split`, `insure`, `no_insurance`"},
      {R"({"op":"bj_act","table":1,"action":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"op":"bac_bets","table":1,"coup":2,"bets":7,"seed":$S,"ready":true})",
       "invalid type: integer `7`, expected struct Bets"},
      {R"({"op":"craps_bets","table":1,"roll":2,"bets":"x","seed":$S,"ready":true})",
       "invalid type: string \"x\", expected struct Bets"},
      {R"(["rl_bets",1,4,[{"chips":25}],$S,true])", "missing field `spot`"},
      {R"(["rl_bets",1,4,[5],$S,true])", "invalid type: integer `5`, expected struct Chip"},
      {R"(["rl_bets",1,4,[[["red"]]],$S,true])", "invalid length 1, expected struct Chip with 2 elements"},
      // the domino move
      {R"({"op":"dom_move","table":1,"mv":{"tile":[6,3]}})", "missing field `do`"},
      {R"(["dom_move",1,["fold",[1,2]]])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["dom_move",1,{"do":"play","tile":[6]}])", "invalid length 1, expected tuple struct Tile with 2 elements"},
      {R"(["dom_move",1,{"do":"play","tile":[6,3,1]}])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["dom_move",1,{"do":"play","tile":[6,300]}])", "invalid value: integer `300`, expected u8"},
      {R"(["dom_move",1,{"do":"play","tile":{"a":6,"b":3},"end":"left"}])",
       "invalid type: map, expected tuple struct Tile"},
      {R"(["dom_move",1,{"do":"play","tile":[6,3],"end":"middle"}])",
       "unknown variant `middle`, expected `left` or `right`"},
      {R"(["dom_move",1,{"do":"play","tile":[6,3]}])", "missing field `end`"},
      {R"(["dom_move",1,["play",[6,3]]])", "invalid length 1, expected struct variant Move::Play with 2 elements"},
  });
}

}  // namespace
}  // namespace qev::requests::testing
