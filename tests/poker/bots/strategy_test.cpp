#include "poker/bots/strategy.hpp"

#include <gtest/gtest.h>

#include "poker/bots/decision_print.hpp"
#include "poker/table_script.hpp"
#include "poker/seeds.hpp"

namespace qev::poker::bots {
namespace {

using poker::testing::filled_seed;

using poker::testing::card;
using poker::testing::rules;
using poker::testing::Table;

TEST(ChenScore, Values) {
  const struct {
    const char* a;
    const char* b;
    double score;
  } cases[] = {
      {"Ah", "As", 20},   {"7c", "2d", -1.5}, {"Jh", "Th", 9},  {"Kc", "Kd", 16}, {"2c", "2d", 5},
      {"Ah", "Kh", 12},   {"Ac", "Kd", 10},   {"Tc", "9d", 6},  {"Qh", "9h", 7},  {"8s", "5s", 4},
      {"Jc", "9c", 8},    {"Qc", "Jd", 7},    {"5c", "5d", 5},  {"6c", "6d", 6},  {"Ac", "2d", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + c.b);
    EXPECT_DOUBLE_EQ(chen_score(card(c.a), card(c.b)), c.score);
    EXPECT_DOUBLE_EQ(chen_score(card(c.b), card(c.a)), c.score);
  }
}

TEST(HandPersonality, AWildcardChangesModeAsTheButtonMoves) {
  const BotProfile& hex = profile_named("hex");
  ASSERT_EQ(hex.name, "Hex");
  BotView v;
  v.seat = 1;
  v.big_blind = 10;  // r = (button + 7 + 0) mod 3
  v.button = 0;
  EXPECT_EQ(hand_personality(hex, v).looseness, 1.2);  // r = 1: its own values
  v.button = 1;
  const HandPersonality wild = hand_personality(hex, v);
  EXPECT_EQ(wild.looseness, 1.7);
  EXPECT_EQ(wild.bluffing, 2.6);
  EXPECT_EQ(wild.trapping, 0);
  v.button = 2;
  const HandPersonality tight = hand_personality(hex, v);
  EXPECT_EQ(tight.looseness, 0.7);
  EXPECT_EQ(tight.aggression, 0.8);
  EXPECT_EQ(tight.stickiness, hex.stickiness);  // never changed
  EXPECT_EQ(tight.bet_size, hex.bet_size);
  // Others keep their row whatever the button.
  EXPECT_EQ(hand_personality(profile_named("Ace"), v).looseness, 0.95);
}

TEST(Profiles, LookupIgnoresAsciiCaseOnly) {
  EXPECT_EQ(profile_named("ace").name, "Ace");
  EXPECT_EQ(profile_named("WREN").name, "Wren");
  EXPECT_EQ(profile_named("Aces").name, "Bot");
  EXPECT_EQ(profile_named("").name, "Bot");
  EXPECT_EQ(BOT_PROFILES.size(), 22u);
  EXPECT_EQ(profile_named("Blaze").snap_chance(), 0.25);
  EXPECT_EQ(profile_named("Moss").slow_chance(), 0.15);
  EXPECT_EQ(DEFAULT_PROFILE.blurb, "Plays the way its level does.");
}

// Seat 0's view preflop in a three-handed no-limit game (seat 0 is on the
// button and first to act), holding `hole`.
BotView preflop_view(const char* hole) {
  Table t(rules(50, 100, 3), {{0, 10000}, {1, 10000}, {2, 10000}});
  t.start({"2c 3d", "4c 5d", hole}, "");
  return *view_for_seat(t.game, 0);
}

TEST(DecideByLevel, AValueRaiseAtTheWholeStackIsAnAllIn) {
  HandPersonality maniac{1, 100, 1, 0, 0, 1000};  // always raises, enormous sizes, never traps
  const BotView view = preflop_view("Ah As");
  int all_ins = 0;
  for (std::uint8_t b = 0; b < 30; ++b) {
    FairStream s(filled_seed(b));
    const Decision d = decide_by_level(view, Level::shark, maniac, s);
    if (d.action == Act::all_in) {
      ++all_ins;
      EXPECT_EQ(d.amount, view.legal.max_to);
    }
    EXPECT_NE(d.action, Act::raise);  // every raise reaches the whole stack
    EXPECT_NE(d.action, Act::fold);
  }
  EXPECT_GE(all_ins, 25);
}

TEST(DecideByLevel, ABetWhileCheckingIsAllowedStaysARaise) {
  // The big blind's option with a hopeless hand: no value, but a bluffer
  // bets, and the bet keeps kind "raise" even at the whole stack.
  Table t(rules(50, 100, 2), {{0, 10000}, {1, 10000}});
  t.start({"Ah As", "7c 2d"}, "");
  t.act(0, Act::call);
  const BotView view = *view_for_seat(t.game, 1);
  ASSERT_TRUE(view.legal.can_check);
  HandPersonality bluffer{1, 0, 100, 0, 0, 1000};
  int bets = 0;
  for (std::uint8_t b = 0; b < 30; ++b) {
    FairStream s(filled_seed(b));
    const Decision d = decide_by_level(view, Level::rookie, bluffer, s);
    EXPECT_TRUE(d.action == Act::check || d.action == Act::raise);
    if (d.action == Act::raise) {
      ++bets;
      EXPECT_EQ(d.amount, view.legal.max_to);
    }
  }
  EXPECT_GT(bets, 10);
}

TEST(DecideByLevel, NoSlowPlayOnTheRiver) {
  // The nuts, a bot that always traps when it may: on the flop it checks;
  // on the river it never traps and bets.
  HandPersonality trapper{1, 100, 0, 0, 1, 1};
  auto decisions = [&](int streets_to_check) {
    Table t(rules(5, 10, 2), {{0, 1000}, {1, 1000}});
    t.start({"2c 3d", "Ah Kh"}, "Qh Jh Th 4c 5d");
    t.act(0, Act::call);
    t.act(1, Act::check);
    for (int i = 0; i < streets_to_check; ++i) {
      t.act(1, Act::check);
      t.act(0, Act::check);
    }
    const BotView view = *view_for_seat(t.game, 1);
    std::vector<Act> out;
    for (std::uint8_t b = 0; b < 30; ++b) {
      FairStream s(filled_seed(b));
      out.push_back(decide_by_level(view, Level::shark, trapper, s).action);
    }
    return out;
  };
  const std::vector<Act> flop = decisions(0), river = decisions(2);
  EXPECT_GE(std::count(flop.begin(), flop.end(), Act::check), 28);
  EXPECT_EQ(std::count(river.begin(), river.end(), Act::check), 0);
}

// The decisions were also computed with a separate Python script (hashlib for
// the stream) from the same rule.
TEST(DecideByLevel, StableForAFixedSeed) {
  const BotView view = preflop_view("Jh Th");
  const Decision expected[] = {{Act::call, 0}, {Act::raise, 328}, {Act::fold, 0}, {Act::fold, 0}};
  const Level levels[] = {Level::rookie, Level::regular, Level::hard, Level::shark};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    FairStream s(filled_seed(static_cast<std::uint8_t>(50 + i)));
    const HandPersonality style = hand_personality(BOT_PROFILES[i], view);
    EXPECT_EQ(decide_by_level(view, levels[i], style, s), expected[i]);
  }
}

}  // namespace
}  // namespace qev::poker::bots
