/*
 * Checks what a bot gets to see of a hand, first against scripted play and then with views filled
 * in by hand. view_for_seat gives a view to the seat whose turn it is and nothing while another
 * seat is to act. acts_last works from the seats, button and fold flags of such a view, while
 * note_action adds one hand's action list to a player's running counts.
 */
#include "poker/bots/view.hpp"

#include <gtest/gtest.h>

#include "poker/table_script.hpp"

namespace qev::poker::bots {
namespace {

using poker::testing::rules;
using poker::testing::Table;

TEST(BotView, TakenForTheSeatToAct) {
  Table t(rules(5, 10, 4), {{0, 100}, {1, 200}, {2, 300}, {3, 400}});
  t.start({"2c 3d", "4c 5d", "6c 7d", "8c 9d"}, "");  // dealing order 1 2 3 0
  EXPECT_FALSE(view_for_seat(t.game, 0));  // seat 3 is to act
  t.act(3, Act::raise, 30);
  const std::optional<BotView> v = view_for_seat(t.game, 0);
  ASSERT_TRUE(v);
  // Players come in dealing order with the button last. The blinds and the raise to 30 have left
  // the stacks (200 is now 195), and pot() below adds up 5 + 10 + 30 + 0 = 45.
  EXPECT_EQ(v->players, (std::vector<ViewPlayer>{{1, 195, 5, 5, false, false},
                                                  {2, 290, 10, 10, false, false},
                                                  {3, 370, 30, 30, false, false},
                                                  {0, 100, 0, 0, false, false}}));
  EXPECT_EQ(v->legal, *t.game.legal(0));
  EXPECT_EQ(v->actions.size(), 1u);
  EXPECT_EQ(v->seat, 0u);
  EXPECT_EQ(v->big_blind, 10u);
  EXPECT_EQ(v->seats, 4u);
  EXPECT_EQ(v->button, 0u);
  EXPECT_EQ(v->street, Street::preflop);
  EXPECT_EQ(poker::testing::text(v->hole), "8c 9d");
  EXPECT_TRUE(v->opponents.empty());
  EXPECT_EQ(v->pot(), 45u);
  EXPECT_EQ(v->others_in(), 3u);
  EXPECT_EQ(v->me().behind, 100u);

  Game idle(rules(1, 2, 2));
  EXPECT_FALSE(view_for_seat(idle, 0));
}

TEST(BotView, MeAndStats) {
  BotView v;
  v.seat = 4;
  v.opponents = {{1, ActionStats{12, 3, 1, 0, 0}}};
  // Seat 4 has no entry in players, so me() falls back to an empty one marked folded.
  EXPECT_EQ(v.me(), (ViewPlayer{4, 0, 0, 0, true, false}));
  EXPECT_EQ(v.stats_of(1), (ActionStats{12, 3, 1, 0, 0}));
  EXPECT_EQ(v.stats_of(2), std::nullopt);
}

TEST(ActsLast, WalksBackFromTheButton) {
  BotView v;
  v.seats = 6;
  v.button = 2;
  v.players = {{3, 0, 0, 0, false, false}, {5, 0, 0, 0, false, false}, {2, 0, 0, 0, false, false}};
  v.seat = 2;
  EXPECT_TRUE(acts_last(v));  // the button
  v.seat = 5;
  EXPECT_FALSE(acts_last(v));
  v.players[2].folded = true;  // the button folded: the first still in going back from it is seat 5
  EXPECT_TRUE(acts_last(v));
  v.players[2].all_in = true, v.players[2].folded = false;  // all-in players count
  EXPECT_FALSE(acts_last(v));
  v.seats = 0;  // treated as one seat: only seat 0 can be met
  v.button = 0;
  EXPECT_FALSE(acts_last(v));
}

TEST(NoteAction, CountsOneHand) {
  using K = ActionKind;
  const std::vector<ActionRecord> actions = {
      {K::check, 0, 2, 0, Street::preflop},  // the big blind checks
      {K::call, 0, 1, 10, Street::preflop},   {K::raise, 40, 1, 40, Street::turn},
      {K::raise, 120, 1, 80, Street::turn},  {K::call, 0, 1, 30, Street::river},
      {K::raise, 50, 3, 50, Street::preflop}, {K::fold, 0, 3, 0, Street::flop},
  };
  ActionStats big_blind, caller, raiser;
  note_action(big_blind, 2, actions);
  note_action(caller, 1, actions);
  note_action(raiser, 3, actions);
  EXPECT_EQ(big_blind, (ActionStats{1, 0, 0, 0, 0}));
  // Seat 1's preflop call counts the hand and its entry into the pot; later come two turn raises
  // and one river call.
  EXPECT_EQ(caller, (ActionStats{1, 1, 0, 2, 1}));
  EXPECT_EQ(raiser, (ActionStats{1, 1, 1, 0, 0}));
  // Counts add up across calls, so noting the same hand twice doubles it.
  note_action(raiser, 3, actions);
  EXPECT_EQ(raiser, (ActionStats{2, 2, 2, 0, 0}));
}

}  // namespace
}  // namespace qev::poker::bots
