// A hand's events, the legal options and the rules as clients receive them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "poker/card_text.hpp"
#include "poker/hand_log.hpp"
#include "poker/rules.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker {
namespace hand_wire {
namespace {

using poker::testing::cards;

// Each row pairs an event with its exact text, so a renamed key, a moved key or an added space
// fails. A value that does not apply is left out in some places and written as null in others: a
// fold has no "to" and a rake of 0 drops its key, while a pot won without a showdown has
// "hand":null and an empty "best".
TEST(HandEventWire, EveryEventInItsOwnForm) {
  // In declaration order: no check, 100 to call, raises from 200 to 1500, and is_bet false. The
  // turn row below nests these under "legal".
  const Legal facing_a_bet{false, 100, true, 200, 1500, false};
  // Acted takes seat, kind, raise target, chips moved and stack left. The raise row has 600 and
  // 550, so swapping target and amount would show; for fold, check and call the target is 0 and is
  // not written.
  const std::pair<GameEvent, std::string> rows[] = {
      {event::HandStarted{7, 2, {2, 4, 0}}, R"({"event":"hand_started","number":7,"button":2,"seats":[2,4,0]})"},
      // A short stack posts what it has.
      {event::Posted{4, BlindKind::big_blind, 30}, R"({"event":"posted","seat":4,"what":"big_blind","amount":30})"},
      {event::Posted{0, BlindKind::ante, 5}, R"({"event":"posted","seat":0,"what":"ante","amount":5})"},
      {event::Posted{1, BlindKind::small_blind, 5}, R"({"event":"posted","seat":1,"what":"small_blind","amount":5})"},
      {event::Posted{2, BlindKind::straddle, 20}, R"({"event":"posted","seat":2,"what":"straddle","amount":20})"},
      {event::Dealt{0, cards("Ah Td")}, R"({"event":"dealt","seat":0,"cards":["Ah","Td"]})"},
      {event::DealtFaceDown{{2, 4, 0}, 4}, R"({"event":"dealt_face_down","seats":[2,4,0],"count":4})"},
      {event::Acted{2, ActionKind::fold, 0, 0, 500},
       R"({"event":"acted","seat":2,"action":{"do":"fold"},"amount":0,"stack":500})"},
      {event::Acted{2, ActionKind::check, 0, 0, 500},
       R"({"event":"acted","seat":2,"action":{"do":"check"},"amount":0,"stack":500})"},
      {event::Acted{2, ActionKind::call, 0, 100, 400},
       R"({"event":"acted","seat":2,"action":{"do":"call"},"amount":100,"stack":400})"},
      {event::Acted{3, ActionKind::raise, 600, 550, 0},
       R"({"event":"acted","seat":3,"action":{"do":"raise","to":600},"amount":550,"stack":0})"},
      {event::Returned{1, 50}, R"({"event":"returned","seat":1,"amount":50})"},
      {event::Street{Street::flop, cards("2c 3d Th"), cards("2c 3d Th")},
       R"({"event":"street","street":"flop","cards":["2c","3d","Th"],"board":["2c","3d","Th"]})"},
      {event::Street{Street::river, cards("Ks"), cards("2c 3d Th 9s Ks")},
       R"({"event":"street","street":"river","cards":["Ks"],"board":["2c","3d","Th","9s","Ks"]})"},
      {event::Turn{3, facing_a_bet},
       R"({"event":"turn","seat":3,"legal":{"can_check":false,"call":100,"can_raise":true,"min_to":200,"max_to":1500,"is_bet":false}})"},
      {event::Shown{0, cards("Ah Ad"), "Pair of Aces"},
       R"({"event":"shown","seat":0,"cards":["Ah","Ad"],"hand":"Pair of Aces"})"},
      {event::Mucked{1}, R"({"event":"mucked","seat":1})"},
      // Everyone else folded: one seat, no hand, no best cards.
      {event::Won{0, {3}, {150}, std::nullopt, {}},
       R"({"event":"won","pot":0,"seats":[3],"amounts":[150],"hand":null,"best":[]})"},
      {event::Won{1, {0, 2}, {75, 75}, "Two Pair", cards("Ah Ad Ks Kd 9c")},
       R"({"event":"won","pot":1,"seats":[0,2],"amounts":[75,75],"hand":"Two Pair","best":["Ah","Ad","Ks","Kd","9c"]})"},
      {event::HandEnded{7, {{0, 1500}, {3, 0}}, 0},
       R"({"event":"hand_ended","number":7,"stacks":[[0,1500],[3,0]]})"},
      {event::HandEnded{7, {{0, 1475}}, 25}, R"({"event":"hand_ended","number":7,"stacks":[[0,1475]],"rake":25})"},
  };
  for (const auto& [e, want] : rows) {
    // Puts the event's tag into a failure message, since the rows share one loop.
    SCOPED_TRACE(e.tag());
    EXPECT_EQ(json::to_json(e), want);
  }
}

// Legal and Rules write their fields even when these are false or 0, so a client finds the same
// keys each time: the first row has "call":0, the Omaha rules have "ante":0.
TEST(HandEventWire, LegalAndRules) {
  // Under fixed limit the least and most raise are one amount.
  EXPECT_EQ(json::to_json(Legal{true, 0, true, 40, 40, true}),
            R"({"can_check":true,"call":0,"can_raise":true,"min_to":40,"max_to":40,"is_bet":true})");
  EXPECT_EQ(json::to_json(Rules{Variant::omaha, Limit::pot_limit, 5, 10, 0, 6}),
            R"({"variant":"omaha","limit":"pot_limit","small_blind":5,"big_blind":10,"ante":0,"seats":6})");
  EXPECT_EQ(json::to_json(Rules{Variant::holdem, Limit::fixed_limit, 1, 2, 1, 9}),
            R"({"variant":"holdem","limit":"fixed_limit","small_blind":1,"big_blind":2,"ante":1,"seats":9})");
  // On its own a street is a bare JSON string, quotes included, not an object.
  EXPECT_EQ(json::to_json(Street::preflop), R"("preflop")");
  EXPECT_EQ(json::to_json(Street::turn), R"("turn")");
}

TEST(HandEventWire, CardsAreTwoCharacters) {
  // Rank comes first, then the suit in lower case. Ten is T, which keeps a card at two characters.
  // The list keeps the order given.
  EXPECT_EQ(json::to_json(cards("Th 2c Td As 9s Jc Qd Kh")), R"(["Th","2c","Td","As","9s","Jc","Qd","Kh"])");
}

}  // namespace
}  // namespace hand_wire
}  // namespace qev::poker
