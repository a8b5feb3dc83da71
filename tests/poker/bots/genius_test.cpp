#include "poker/bots/genius.hpp"

#include <gtest/gtest.h>

#include "poker/bots/decision_print.hpp"
#include "poker/bots/equity.hpp"
#include "poker/table_script.hpp"
#include "poker/seeds.hpp"

namespace qev::poker::genius {
namespace {

using poker::testing::filled_seed;

using bots::Decision;
using poker::testing::card;
using poker::testing::cards;
using poker::testing::rules;
using poker::testing::Table;

double table_value(const char* a, const char* b) { return preflop_table()[hand_class(card(a), card(b))]; }

TEST(PreflopTable, RanksTheStartingHands) {
  const std::array<float, 169>& table = preflop_table();
  EXPECT_EQ(&table, &preflop_table());  // built once
  // Aces first: half their 6 combinations out of 1326; Kings next.
  EXPECT_FLOAT_EQ(table_value("Ah", "As"), 3.0f / 1326);
  EXPECT_FLOAT_EQ(table_value("Kh", "Ks"), 9.0f / 1326);
  for (float v : table) {
    EXPECT_GT(v, 0.0f);
    EXPECT_LT(v, 1.0f);
    EXPECT_GE(v, table[hand_class(card("Ah"), card("As"))]);
  }
  // The sorted values step by the classes' combinations: every class's value
  // less half its share is what the better classes hold.
  std::vector<float> sorted(table.begin(), table.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_FLOAT_EQ(sorted.back(), (1326.0f - 6) / 1326);  // an offsuit class is the worst
  // Some known orders, and the premium line at 0.12.
  EXPECT_LT(table_value("Ah", "Kh"), table_value("Ac", "Kd"));
  EXPECT_LT(table_value("Ac", "Kd"), 0.12);
  EXPECT_LT(table_value("Jh", "Th"), table_value("Jc", "Td"));
  EXPECT_GT(table_value("2c", "2d"), 0.12);
  EXPECT_GT(table_value("7c", "2d"), 0.9);
  EXPECT_EQ(hand_class(card("Ah"), card("Kh")), 12u * 13 + 11);
  EXPECT_EQ(hand_class(card("Kd"), card("Ac")), 11u * 13 + 12);
  EXPECT_EQ(hand_class(card("5d"), card("5c")), 3u * 13 + 3);
}

TEST(PreflopStrength, ScoresOtherHands) {
  EXPECT_EQ(preflop_strength(false, cards("Ah As")), table_value("Ah", "As"));
  // Cards 0.2683, pairs 0.2 + 0.1883, two suits with their Aces 0.2,
  // connectedness 0.05.
  EXPECT_NEAR(preflop_strength(true, cards("Ac Ad Kc Kd")), 1 - 0.906666666666667, 1e-12);
  // Three of a rank scores below the same hand with a pair.
  EXPECT_GT(preflop_strength(true, cards("Kc Kd Kh 7s")), preflop_strength(true, cards("Kc Kd 2h 7s")));
  EXPECT_NEAR(preflop_strength(true, cards("Kc Kd Kh 7s")), 0.71, 1e-12);
  // Anything but two Hold'em cards is scored the same way; nothing scores -0.05.
  EXPECT_EQ(preflop_strength(false, {}), 1.0);
  EXPECT_GT(preflop_strength(false, cards("Ac Ad Ah")), 0.0);
}

TEST(HandStrength, CategoryAndDraws) {
  const struct {
    bool omaha;
    const char* hole;
    const char* board;
    unsigned category;
    bool draw;
  } cases[] = {
      {false, "Ah Kh", "2h", 0, false},                 // before the flop
      {false, "Ah Kh", "2h 7h 9c", 0, true},            // four hearts with a hole heart
      {false, "Ac Kd", "2h 7h 9h Th", 0, false},        // four hearts, none in hand: no draw
      {false, "Ac 2d", "3h 4s 9c", 0, true},            // A-2-3-4: the wheel draw
      {false, "9c Td", "Jh Qs 2c", 0, true},            // 9-T-J-Q
      {false, "9c Td", "Jh Qs Kc", 4, true},            // T-J-Q-K is four of T-A
      {false, "9c Td", "Jh Qs 2c 3d 4h", 0, false},     // no draws on the river
      {false, "Kc Kd", "Kh 2s 7c", 3, false},
      {true, "Ah Kh 2c 3d", "Qh 9h 7s", 0, true},       // Omaha counts every hole card for draws
      {true, "Ah Ad Ac 2d", "As 9h 7s", 3, false},      // two hole Aces and the board's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hole) + " / " + c.board);
    EXPECT_EQ(hand_strength(c.omaha, cards(c.hole), cards(c.board)), std::make_pair(c.category, c.draw));
  }
}

ActionRecord preflop(ActionKind kind, SeatIndex seat, std::uint64_t to = 0) {
  return {kind, to, seat, 0, Street::preflop};
}

TEST(RangeOf, FromThePreflopActions) {
  using K = ActionKind;
  BotView v;
  // Seat 3 opens, seat 4 calls, seat 5 re-raises, seat 3 raises again, the
  // big blind (seat 2) never acted by choice.
  v.actions = {preflop(K::raise, 3, 300), preflop(K::call, 4), preflop(K::raise, 5, 900),
               preflop(K::raise, 3, 2700), preflop(K::call, 2)};
  EXPECT_DOUBLE_EQ(range_of(v, 5), 0.06);  // one raise before
  EXPECT_DOUBLE_EQ(range_of(v, 3), 0.03);  // its later raise replaces its open
  EXPECT_DOUBLE_EQ(range_of(v, 4), 0.3);   // called a raise
  EXPECT_DOUBLE_EQ(range_of(v, 7), 0.85);  // neither called nor raised
  v.actions = {preflop(K::call, 4), preflop(K::check, 2)};
  EXPECT_DOUBLE_EQ(range_of(v, 4), 0.45);  // limped
  EXPECT_DOUBLE_EQ(range_of(v, 2), 0.85);  // the big blind who checked
  v.actions = {preflop(K::raise, 3, 300)};
  EXPECT_DOUBLE_EQ(range_of(v, 3), 0.18);

  // With twelve hands or more the player's own tendencies count.
  v.opponents = {{3, ActionStats{20, 10, 4, 0, 0}}, {4, ActionStats{20, 0, 19, 0, 0}}, {5, ActionStats{11, 9, 9, 0, 0}}};
  EXPECT_DOUBLE_EQ(range_of(v, 3), 0.2);
  v.actions = {preflop(K::raise, 4, 300), preflop(K::raise, 3, 900), preflop(K::call, 5)};
  EXPECT_DOUBLE_EQ(range_of(v, 4), 0.6);                // pfr 0.95 capped
  EXPECT_DOUBLE_EQ(range_of(v, 3), 0.35 * 0.2);
  EXPECT_DOUBLE_EQ(range_of(v, 5), 0.3);                // eleven hands: no tendencies yet
  v.actions = {preflop(K::call, 3)};
  EXPECT_DOUBLE_EQ(range_of(v, 3), 0.5);
  v.actions = {preflop(K::raise, 5, 300), preflop(K::call, 3)};
  EXPECT_DOUBLE_EQ(range_of(v, 3), 0.4);                // min(vpip 0.5, 0.4)
  v.opponents = {{4, ActionStats{20, 0, 0, 0, 0}}};
  v.actions = {preflop(K::call, 4)};
  EXPECT_DOUBLE_EQ(range_of(v, 4), 0.08);               // vpip floored
}

TEST(OpponentProfiles, ModelsEveryOtherPlayerStillIn) {
  using K = ActionKind;
  BotView v;
  v.seat = 0;
  v.players = {{1, 0, 0, 0, false, false}, {2, 0, 0, 0, true, false}, {3, 0, 0, 0, false, true},
               {4, 0, 0, 0, false, false}, {0, 0, 0, 0, false, false}};
  v.opponents = {{1, ActionStats{0, 0, 0, 6, 2}}, {3, ActionStats{0, 0, 0, 1, 6}}, {4, ActionStats{0, 0, 0, 8, 0}}};
  v.actions = {{K::call, 0, 1, 10, Street::flop}, {K::raise, 50, 1, 50, Street::turn},
               {K::call, 0, 3, 10, Street::flop}};
  const std::vector<OpponentModel> models = opponent_profiles(v);
  ASSERT_EQ(models.size(), 3u);  // seats 1, 3 and 4; seat 2 folded
  EXPECT_DOUBLE_EQ(models[0].aggression, 0.75 * 0.45 + 0.15);
  EXPECT_EQ(models[0].class_, 0);
  EXPECT_DOUBLE_EQ(models[1].aggression, 0.33);  // 7 actions: too few to judge
  EXPECT_EQ(models[1].class_, 1);
  EXPECT_DOUBLE_EQ(models[2].aggression, 0.6);
  EXPECT_EQ(models[2].class_, 2);
  EXPECT_DOUBLE_EQ(models[2].range, 0.85);
}

TEST(EquityVsModels, EdgeCases) {
  FairStream s(filled_seed(1)), untouched(filled_seed(1));
  EXPECT_EQ(equity_vs_models(false, cards("Ah Ad"), {}, {}, 100, s), 1.0);
  const std::vector<OpponentModel> eleven(11, OpponentModel{1, 0.33, 2});
  EXPECT_EQ(equity_vs_models(true, cards("Ah Ad Kh Kd"), {}, eleven, 100, s), 1.0 / 12);
  EXPECT_EQ(s.next_u32(), untouched.next_u32());
}

TEST(EquityVsModels, TheTwentyFifthSampleStandsUntested) {
  // No hand fits a range below 0: each trial tests 24 samples, then takes a
  // 25th, then completes the board: 25 x 2 + 5 draws, all from the deck.
  const std::vector<Card> hole = cards("Ah Ad");
  const OpponentModel nothing_fits{-1, 0, 2};
  FairStream s(filled_seed(5)), shadow(filled_seed(5));
  const double e = equity_vs_models(false, hole, {}, {&nothing_fits, 1}, 1, s);
  EXPECT_TRUE(e == 0 || e == 0.5 || e == 1);
  for (int sample = 0; sample < 25; ++sample) {
    shadow.below(50);
    shadow.below(49);
  }
  for (std::uint32_t n = 48; n > 43; --n) shadow.below(n);
  EXPECT_EQ(s.next_u32(), shadow.next_u32());
}

TEST(EquityVsModels, ATightRangeIsHarderToBeat) {
  const OpponentModel tight{0.03, 0, 2}, loose{1, 0, 2};
  FairStream a(filled_seed(6)), b(filled_seed(6));
  const double against_tight = equity_vs_models(false, cards("Qc Qd"), {}, {&tight, 1}, 800, a);
  const double against_any = equity_vs_models(false, cards("Qc Qd"), {}, {&loose, 1}, 800, b);
  // A hand within 3% turns up in about one sample of fifty, so most trials
  // end on the untested 25th sample; still the difference shows.
  EXPECT_GT(against_any, 0.75);
  EXPECT_LT(against_tight, against_any - 0.1);
}

TEST(Decide, AShortStackShovesItsWidthAndFoldsTheRest) {
  // Ten big blinds on the button of a three-handed table, nobody in yet: two
  // players act after it, so it shoves the top
  // (0.95 - 0.05 x (10 - 3)) x 0.62 = 0.372 of hands.
  Table t(rules(50, 100, 3), {{0, 1000}, {1, 5000}, {2, 5000}});
  t.start({"2c 3d", "4c 5d", "6c 7d"}, "");
  BotView view = *bots::view_for_seat(t.game, 0);
  const double width = 0.6 * 0.62;
  int shoves = 0;
  for (unsigned hi = 0; hi < 13; ++hi) {
    for (unsigned lo = 0; lo <= hi; ++lo) {
      for (const bool suited : {false, true}) {
        if (hi == lo && suited) continue;
        view.hole = {*Card::new_(hi, 0), *Card::new_(lo, suited ? 0 : 1)};
        FairStream s(filled_seed(0));
        const Decision d = decide(view, Level::genius, DEFAULT_PROFILE, s);
        const bool within = preflop_strength(false, view.hole) <= width;
        EXPECT_EQ(d, (within ? Decision{Act::all_in, 1000} : Decision{Act::fold})) << poker::testing::text(view.hole);
        shoves += within;
      }
    }
  }
  EXPECT_GT(shoves, 40);
  EXPECT_LT(shoves, 90);
}

TEST(Decide, ThePremiumLineAndTheBigBlindsOption) {
  // Deep stacks, everyone limps to the big blind: it raises only premium
  // hands and checks the rest.
  Table t(rules(50, 100, 3), {{0, 20000}, {1, 20000}, {2, 20000}});
  t.start({"2c 3d", "4c 5d", "6c 7d"}, "");
  t.act(0, Act::call);
  t.act(1, Act::call);
  BotView view = *bots::view_for_seat(t.game, 2);
  ASSERT_TRUE(view.legal.can_check);
  view.hole = cards("Ac Kd");  // premium
  FairStream s1(filled_seed(8));
  const Decision raise = decide(view, Level::genius, DEFAULT_PROFILE, s1);
  EXPECT_EQ(raise.action, Act::raise);
  EXPECT_GE(raise.amount, 511u);  // (2 limpers + 3.5) big blinds, give or take 7%
  EXPECT_LE(raise.amount, 589u);
  view.hole = cards("9c 8d");
  FairStream s2(filled_seed(8));
  EXPECT_EQ(decide(view, Level::genius, DEFAULT_PROFILE, s2), Decision{Act::check});
}

// Bots of every level play each other for many hands: every decision is
// one the engine accepts, no chip appears or vanishes, and the same seeds
// play the same session.
std::vector<std::uint64_t> bot_session(std::uint8_t salt, Variant variant, Limit limit) {
  Table t(rules(5, 10, 6, limit, 1, variant), {{0, 1000}, {1, 1000}, {2, 1000}, {3, 1000}, {4, 1000}, {5, 1000}});
  const Level levels[] = {Level::rookie, Level::regular, Level::hard, Level::shark, Level::genius, Level::genius};
  FairStream bots_stream(filled_seed(salt));
  std::uint64_t total = 6000;
  for (std::uint64_t hand = 1; hand <= 40 && t.game.playable_seats().size() >= 2; ++hand) {
    Seed deck_seed = filled_seed(salt);
    deck_seed[0] = static_cast<std::uint8_t>(hand);
    const std::array<Card, 52> deck = fair::shuffle_deck(deck_seed);
    EXPECT_TRUE(t.game.start_hand(hand, {deck.begin(), deck.end()}).ok());
    for (int n = 0; t.game.hand() && t.game.hand()->to_act; ++n) {
      if (n == 1'000) {
        ADD_FAILURE() << "the hand never ends";
        return {};
      }
      const SeatIndex seat = *t.game.hand()->to_act;
      const BotView view = *bots::view_for_seat(t.game, seat);
      const BotProfile& profile = BOT_PROFILES[(seat * 3 + hand) % BOT_PROFILES.size()];
      const Decision d = decide(view, levels[seat], profile, bots_stream);
      const auto events = t.game.act(seat, d.action, d.amount);
      if (!events) {
        ADD_FAILURE() << events.error().message();
        return {};
      }
    }
    std::uint64_t now = 0;
    for (const auto& s : t.game.seats()) now += s ? s->stack : 0;
    EXPECT_EQ(now, total);
  }
  std::vector<std::uint64_t> stacks;
  for (const auto& s : t.game.seats()) stacks.push_back(s ? s->stack : 0);
  return stacks;
}

TEST(Decide, BotsPlayWholeSessions) {
  const struct {
    Variant variant;
    Limit limit;
  } games[] = {{Variant::holdem, Limit::no_limit}, {Variant::holdem, Limit::pot_limit},
               {Variant::holdem, Limit::fixed_limit}, {Variant::omaha, Limit::pot_limit}};
  for (const auto& g : games) {
    for (std::uint8_t salt = 1; salt <= 2; ++salt) {
      SCOPED_TRACE(static_cast<int>(g.limit) * 10 + salt);
      const std::vector<std::uint64_t> first = bot_session(salt, g.variant, g.limit);
      EXPECT_EQ(bot_session(salt, g.variant, g.limit), first);
    }
  }
}

// Forty hands of six bots, the last two genius: where the chips end up is
// pinned, so that a change of any bot's behaviour shows.
TEST(Decide, APinnedSession) {
  EXPECT_EQ(bot_session(1, Variant::holdem, Limit::no_limit), (std::vector<std::uint64_t>{0, 641, 0, 630, 1526, 3203}));
}

}  // namespace
}  // namespace qev::poker::genius
