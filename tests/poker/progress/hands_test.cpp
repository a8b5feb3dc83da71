/*
 * Builds the event log of one poker hand, reduces it to the summary of a single seat, and folds
 * such summaries into a player's record to check statistics, XP, achievements and embers. The log
 * tests share one sample hand and change copies of it by position, so the order of its events is
 * part of the setup. A stub takes the place of the hand evaluator, which lets a test pick a hand's
 * category without dealing cards. The record tests skip the log and fill in the summary
 * themselves, so a failure there lies in the recording and not in the reading of events.
 */
#include "poker/progress/hands.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::progress {
namespace {

using testing::kDay;
using testing::record_with;

// A hand value: category in bits 20..23, top rank in bits 16..19.
constexpr HandValue value(std::uint32_t category, std::uint32_t top) { return category << 20 | top << 16; }

// The callable ignores the seat, so each seat asked about holds the same hand. It captures both
// numbers by value and can outlive this call.
SeatHandOf engine(std::uint32_t category, std::uint32_t top = 10) {
  return [=](SeatIndex) { return SeatHand{value(category, top), static_cast<std::uint8_t>(category), "a hand"}; };
}

// Entries built here leave the first field of the log entry empty, whatever seat the event itself
// names.
LoggedEvent public_event(GameEvent e) { return LoggedEvent{std::nullopt, std::move(e)}; }

// The events of a hand, with only the fields summarize_hand reads.
event::HandStarted started(std::vector<SeatIndex> seats) {
  event::HandStarted e;
  e.seats = std::move(seats);
  return e;
}
event::Posted posted(SeatIndex seat, std::uint64_t amount) {
  event::Posted e;
  e.seat = seat;
  e.amount = amount;
  return e;
}
event::Acted acted(SeatIndex seat, ActionKind action, std::uint64_t amount, std::uint64_t stack) {
  event::Acted e;
  e.seat = seat;
  e.action = action;
  // `amount` is what this action adds and `stack` what is left after it: in the sample hand the
  // raise of 40 takes seat 0 from 985 to 945.
  e.amount = amount;
  e.stack = stack;
  return e;
}
// The part of a bet that nobody called. It has to come off what the seat committed, or an uncalled
// bet would count as chips spent.
event::Returned returned(SeatIndex seat, std::uint64_t amount) {
  event::Returned e;
  e.seat = seat;
  e.amount = amount;
  return e;
}
event::Street street(Street s) {
  event::Street e;
  e.street = s;
  return e;
}
event::Shown shown(SeatIndex seat) {
  event::Shown e;
  e.seat = seat;
  return e;
}
event::Won won(std::vector<SeatIndex> seats, std::vector<std::uint64_t> amounts) {
  event::Won e;
  // The two lists run in parallel: `amounts[i]` goes to `seats[i]`, so they need the same length.
  e.seats = std::move(seats);
  e.amounts = std::move(amounts);
  return e;
}
event::HandEnded ended(std::uint64_t rake) {
  event::HandEnded e;
  e.rake = rake;
  return e;
}

// Seat 0 bets the river and seat 1 folds; seat 0 takes the pot uncontested.
std::vector<LoggedEvent> river_bluff() {
  // Tests address these entries by position: the river raise is entry 12 and the fold is entry 13.
  // An event inserted before them shifts both. Each seat ends up with 10 in the pot, which gives
  // the 20 that is won.
  const std::vector<GameEvent> events = {
      started({0, 1}),
      posted(0, 5),
      posted(1, 10),
      event::Dealt{},
      acted(0, ActionKind::call, 5, 985),
      acted(1, ActionKind::check, 0, 990),
      street(Street::flop),
      acted(1, ActionKind::check, 0, 990),
      acted(0, ActionKind::check, 0, 985),
      street(Street::turn),
      street(Street::river),
      acted(1, ActionKind::check, 0, 990),
      acted(0, ActionKind::raise, 40, 945),
      acted(1, ActionKind::fold, 0, 990),
      returned(0, 40),
      won({0}, {20}),
      ended(0),
  };
  std::vector<LoggedEvent> log;
  for (const GameEvent& e : events) log.push_back(public_event(e));
  return log;
}

TEST(SummarizeHand, ARiverBetThatWinsWithoutShowing) {
  // Seat 0 is judged with a category 1 hand. The bluff rests on the river raise, the missing
  // showdown and the win together.
  const auto s = summarize_hand(river_bluff(), 0, engine(1));
  EXPECT_TRUE(s.dealt_in);
  EXPECT_TRUE(s.vpip);
  // Seat 0 only called before the flop. Its raise came on the river and must not count here.
  EXPECT_FALSE(s.pfr);
  // 5 posted + 5 called + 40 raised - 40 returned = 10.
  EXPECT_EQ(s.committed, 10u);
  EXPECT_EQ(s.won, 20u);
  EXPECT_TRUE(s.bluff);
  EXPECT_FALSE(s.showdown);
  EXPECT_TRUE(s.best_hand.has_value());  // reached the river without folding

  // The same log seen from the other seat. Seat 1 also saw the river card, but its fold there
  // takes away the best hand.
  const auto folded = summarize_hand(river_bluff(), 1, engine(1));
  EXPECT_FALSE(folded.best_hand.has_value());
  EXPECT_FALSE(folded.bluff);
  EXPECT_EQ(folded.committed, 10u);
  // Seat 2 is not in the list of seats that started the hand.
  EXPECT_FALSE(summarize_hand(river_bluff(), 2, engine(1)).dealt_in);
}

TEST(SummarizeHand, AShowdownIsNoBluffAndTheRakeIsShared) {
  std::vector<LoggedEvent> log = river_bluff();
  // Cuts from entry 13 to the end, which also drops the return, the win and the end of the hand.
  // The pushes below supply a new ending in which the river bet is called.
  log.erase(log.begin() + 13, log.end());  // no fold
  log.push_back(public_event(acted(1, ActionKind::call, 40, 950)));
  log.push_back(public_event(shown(0)));
  log.push_back(public_event(shown(1)));
  log.push_back(public_event(won({0, 1}, {30, 60})));
  log.push_back(public_event(ended(9)));
  const auto s = summarize_hand(log, 0, engine(6));
  EXPECT_TRUE(s.showdown);
  EXPECT_FALSE(s.bluff);
  EXPECT_EQ(s.won, 30u);
  // The rake is split by what each seat won, not evenly: seat 1, with 60 of the 90, would carry 6.
  EXPECT_EQ(s.rake_share, 3u);  // 9 x 30 / 90
  EXPECT_EQ(s.best_hand->category, 6);
}

// An all-in is the call or raise that left nothing behind: it counts as a
// raise before the flop, and a river all-in is no bluffing bet.
TEST(SummarizeHand, AllIns) {
  // The log stops before any flop event, so every action in it counts as before the flop.
  const std::vector<LoggedEvent> preflop = {
      public_event(started({3, 4, 5})), public_event(acted(3, ActionKind::raise, 30, 70)),
      public_event(acted(4, ActionKind::call, 100, 0)), public_event(acted(5, ActionKind::call, 30, 500))};
  const auto raiser = summarize_hand(preflop, 3, engine(0));
  EXPECT_TRUE(raiser.vpip && raiser.pfr);
  // The raise of 30 leaves 70 behind, so it is a plain raise.
  EXPECT_FALSE(raiser.all_in);
  // Seat 4's action is logged as a call, yet the empty stack makes it count as a raise as well.
  // Seat 5 also calls but keeps 500, so it only counts as having put chips in.
  const auto shover = summarize_hand(preflop, 4, engine(0));
  EXPECT_TRUE(shover.vpip && shover.pfr && shover.all_in);
  EXPECT_FALSE(shover.best_hand.has_value());  // the hand never reached the river
  const auto caller = summarize_hand(preflop, 5, engine(0));
  EXPECT_TRUE(caller.vpip);
  EXPECT_FALSE(caller.pfr);

  std::vector<LoggedEvent> river = river_bluff();
  // Only the amount and the remaining stack differ from the hand that did count as a bluff, so the
  // empty stack alone decides the result.
  river[12] = public_event(acted(0, ActionKind::raise, 985, 0));  // the river bet goes all in
  EXPECT_FALSE(summarize_hand(river, 0, engine(1)).bluff);
}

TEST(RecordHand, StatisticsAndXp) {
  Record r = record_with(progress::xp_for_level(50));
  HandSummary s{.best_hand = SeatHand{value(4, 9), 4, "a straight"},
                .won = 500,
                .committed = 100,
                .dealt_in = true,
                .vpip = true,
                .showdown = true};
  // The hand itself earns 16 XP, and the two new achievements add 100 each.
  const ProgressTally t = record_hand(r, s, 10, false, kDay);
  EXPECT_EQ(r.hands, 1u);
  EXPECT_EQ(r.hands_won, 1u);
  EXPECT_EQ(r.showdowns_won, 1u);
  EXPECT_EQ(r.vpip, 1u);
  EXPECT_EQ(r.pfr, 0u);
  // The pot is recorded as won, without taking off the 100 the player put in.
  EXPECT_EQ(r.biggest_pot, 500u);
  EXPECT_EQ(r.best_hand, value(4, 9));
  EXPECT_EQ(r.best_hand_name, "a straight");
  EXPECT_EQ(t.achievements, (std::vector<std::string>{"first_win", "straight"}));
  EXPECT_EQ(t.xp, 16u + 100 + 100);

  // Nothing won, so the showdown is counted but not as a won one, and no achievement adds to the 8
  // XP.
  HandSummary lost{.dealt_in = true, .showdown = true};
  EXPECT_EQ(record_hand(r, lost, 10, false, kDay).xp, 8u);
  EXPECT_EQ(r.showdowns, 2u);
  EXPECT_EQ(r.showdowns_won, 1u);
  EXPECT_EQ(record_hand(r, HandSummary{}, 10, false, kDay).xp, 0u);  // not dealt in
  EXPECT_EQ(r.hands, 2u);
}

// Each case lists exactly what is granted, in order, so an extra achievement fails as surely as a
// missing one.
TEST(RecordHand, Achievements) {
  struct Case {
    const char* name;
    std::uint64_t won, committed;
    bool showdown, all_in, bluff;
    std::uint32_t category, top;  // of the best hand; category 0 for none
    bool shark;
    std::vector<std::string> granted;
  };
  // Top rank 12 turns category 8 into the royal, which replaces the straight flush instead of
  // adding to it. The big pot is measured net of the player's own chips: 1,000 - 10 = 990
  // qualifies, 1,000 - 1,000 = 0 does not. The first win needs only chips won, so it is granted in
  // both cases.
  const Case kCases[] = {
      {"royal, not straight flush", 10, 0, false, false, false, 8, 12, false, {"first_win", "royal"}},
      {"straight flush", 10, 0, false, false, false, 8, 11, false, {"first_win", "straight_flush"}},
      {"a quads hand that lost", 0, 0, false, false, false, 7, 5, false, {}},
      {"a big pot", 1'000, 10, false, false, false, 0, 0, false, {"first_win", "big_pot"}},
      {"a big pot of its own chips", 1'000, 1'000, false, false, false, 0, 0, false, {"first_win"}},
      {"bluff", 10, 0, false, false, true, 0, 0, false, {"first_win", "bluff"}},
      {"all in and won", 50, 20, false, true, false, 0, 0, false, {"first_win", "all_in_win"}},
      {"shark hunter", 50, 0, true, false, false, 0, 0, true, {"first_win", "shark_hunter"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HandSummary summary;
    summary.won = c.won;
    summary.committed = c.committed;
    summary.dealt_in = true;
    summary.showdown = c.showdown;
    summary.all_in = c.all_in;
    summary.bluff = c.bluff;
    // Category 0 leaves the best hand unset, as for a hand that never reached the river.
    if (c.category > 0)
      summary.best_hand = SeatHand{value(c.category, c.top), static_cast<std::uint8_t>(c.category), ""};
    // A fresh record for each case. With a shared one, the first win would be granted only once.
    Record r = record_with(progress::xp_for_level(50));
    EXPECT_EQ(record_hand(r, summary, 10, c.shark, kDay).achievements, c.granted);
  }

  // Both counters stand one short of their marks, so this single won showdown takes hands from 99
  // to 100 and won showdowns from 9 to 10.
  Record regular = record_with(progress::xp_for_level(50));
  regular.hands = 99;
  regular.showdowns_won = 9;
  const auto t = record_hand(regular, {.won = 5, .dealt_in = true, .showdown = true}, 10, false, kDay);
  EXPECT_EQ(t.achievements, (std::vector<std::string>{"first_win", "showdown_10", "hands_100"}));
}

TEST(RecordHand, EmbersFromTheRakeShare) {
  Record r = record_with(progress::xp_for_level(30));  // Blaze: 1,250 basis points
  record_hand(r, {.won = 100, .rake_share = 4, .dealt_in = true}, 10, false, kDay);
  // Embers are kept in hundredths: 4 x 1,250 / 10,000 = 0.5, stored as 50.
  EXPECT_EQ(r.ember_x100, 50u);
}

TEST(TourneyReward, XpByPlace) {
  struct Case {
    std::uint32_t place, entrants;
    std::uint64_t xp;
  };
  // Last place earns 50, and so does a place beyond the field: for 5 of 3, an unsigned `entrants -
  // place` would wrap to a huge number. Place 0 still earns more than last place. A win among 180
  // gives 600, far less than twenty times the 230 for a win among 9.
  constexpr Case kCases[] = {{1, 9, 230}, {9, 9, 50}, {1, 180, 600}, {0, 2, 160}, {5, 3, 50}, {2, 1, 50}};
  for (const Case& c : kCases) {
    Record r = record_with(progress::xp_for_level(50));
    EXPECT_EQ(tourney_reward(r, c.place, c.entrants, kDay).xp, c.xp) << c.place << " of " << c.entrants;
  }
}

}  // namespace
}  // namespace qev::poker::progress
