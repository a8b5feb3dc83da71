/*
 * Runs the log queries over one small hand and checks their results, including the order of the
 * cards. Logged events carry an addressee, none when public, and the same queries also take bare
 * events without one. A second test checks that a seat's later cards replace its earlier ones, and
 * the last checks the tag of each event alternative.
 */
#include "poker/hand_log.hpp"

#include <gtest/gtest.h>

#include "poker/card_text.hpp"

namespace qev::poker {
namespace {

using testing::cards;

// Queries picks entries by position (1, 4, 5 and 8), so an event inserted here shifts them. Seat 1
// is dealt first but seat 0 shows first, which makes log order visible in the results.
EventLog sample_hand() {
  return {
      {std::nullopt, event::HandStarted{7, 0, {1, 0}}},
      {1, event::Dealt{1, cards("Ah Ad")}},
      {0, event::Dealt{0, cards("Kc Kd")}},
      {std::nullopt, event::DealtFaceDown{{1, 0}, 2}},
      {std::nullopt, event::Street{Street::flop, cards("2c 3c 4c"), cards("2c 3c 4c")}},
      {std::nullopt, event::Shown{0, cards("Kc Kd"), "Pair of Kings"}},
      {std::nullopt, event::Street{Street::turn, cards("9h"), cards("2c 3c 4c 9h")}},
      {std::nullopt, event::Shown{1, cards("Ah Ad"), "Pair of Aces"}},
      {std::nullopt, event::Won{0, {1, 0}, {51, 50}, "Pair of Aces", cards("Ah Ad 2c 3c 4c")}},
      {std::nullopt, event::HandEnded{7, {{0, 50}, {1, 151}}, 0}},
  };
}

TEST(HandLog, Queries) {
  const EventLog log = sample_hand();
  // A street gives only its new cards: the turn adds 9h, not the four-card board.
  EXPECT_EQ(game::street_cards(log), (std::vector<Cards>{cards("2c 3c 4c"), cards("9h")}));
  EXPECT_EQ(game::shown_cards(log), (std::vector<Cards>{cards("Kc Kd"), cards("Ah Ad")}));
  EXPECT_EQ(game::dealt_cards(log),
            (std::vector<Cards>{cards("Ah Ad"), cards("Kc Kd"), cards("2c 3c 4c"), cards("9h")}));
  EXPECT_EQ(game::held_by_seat(log), (std::map<SeatIndex, Cards>{{0, cards("Kc Kd")}, {1, cards("Ah Ad")}}));
  EXPECT_EQ(game::shown_by_seat(log), (std::map<SeatIndex, Cards>{{0, cards("Kc Kd")}, {1, cards("Ah Ad")}}));
  // Seats {1, 0} and amounts {51, 50} are joined by position, with seat 1 kept first.
  EXPECT_EQ(game::won_shares(std::get<event::Won>(log[8].event)),
            (std::vector<std::pair<SeatIndex, std::uint64_t>>{{1, 51}, {0, 50}}));
  EXPECT_TRUE(game::is_shown(log[5].event));
  EXPECT_FALSE(game::is_shown(log[4].event));
  EXPECT_FALSE(log[1].is_public());

  // The same over bare events.
  std::vector<GameEvent> bare;
  for (const LoggedEvent& e : log) bare.push_back(e.event);
  EXPECT_EQ(game::dealt_cards(bare), game::dealt_cards(log));
  EXPECT_EQ(game::held_by_seat(bare), game::held_by_seat(log));
}

TEST(HandLog, ALaterEventOfASeatReplacesItsCards) {
  const EventLog log = {{2, event::Dealt{2, cards("2c 2d")}}, {std::nullopt, event::Shown{2, cards("3c 3d"), ""}}};
  EXPECT_EQ(game::held_by_seat(log).at(2), cards("3c 3d"));
}

TEST(HandLog, Tags) {
  const char* expected[] = {"hand_started", "posted", "dealt", "dealt_face_down", "acted", "returned",
                            "street", "turn", "shown", "mucked", "won", "hand_ended"};
  // The bound is the variant's size, so expected needs a tag for each alternative, in declaration
  // order.
  for (std::size_t i = 0; i < std::variant_size_v<GameEvent::variant>; ++i) {
    GameEvent e;
    // Each alternative, default-built, by index.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((I == i ? (e = GameEvent(std::in_place_index<I>), 0) : 0), ...);
    }(std::make_index_sequence<std::variant_size_v<GameEvent::variant>>{});
    EXPECT_EQ(e.tag(), expected[i]);
  }
}

}  // namespace
}  // namespace qev::poker
