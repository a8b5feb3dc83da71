/*
 * Drives a DomRoom through sit, ready, tick and leave, then checks the chips credited, the rounds
 * booked and the deadlines set. Time moves only when a test passes it in: a test reads the
 * deadline or the hand's turn_at and ticks exactly there. Hands either run to their end on
 * timeouts or have their ending written into hand.over, so that one more tick settles a known
 * result. Expected amounts are worked out from the ante, the pot of four antes and the rake.
 */
#include "poker/tables/domroom.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::tables {
namespace domroom_test {

using casino::domino::DomMove;
using testing::accepted;
using testing::credited;
using testing::credits;
using testing::filled;
using testing::kStart;
using testing::look;
using testing::Pay;
using testing::refusal;
using testing::rounds;
namespace dom = casino::domino;

// Adds domino steps to the fixture's table and hides its name in this namespace. The defaults give
// a pairs table with an ante of 100, the figures most sums below rest on.
struct Table : testing::Table<DomRoom> {
  explicit Table(Kind kind = Kind::pairs, std::uint64_t ante = 100) : testing::Table<DomRoom>(kind, ante) {}

  // Plays the hand out on the clock: bots think, members time out.
  TickOutput finish() {
    // Collects the output of every tick, because credits and booked rounds would be lost if only
    // one tick's output were kept.
    TickOutput all;
    // Each pass jumps to the moment the current turn runs out. The limit of 500 stops a hand that
    // never ends from hanging the test.
    for (int i = 0; i < 500 && room.round; ++i) testing::add(all, tick_at(room.round->turn_at));
    return all;
  }
  // alice sits at `seat` and puts up `chips`; the hand is dealt when the
  // cut window ends.
  TickOutput deal_with_alice(std::size_t seat, std::uint64_t chips) {
    accepted(room.sit("alice", "Alice", look(), seat, now));
    accepted(room.ready("alice", chips, filled(0xa1), now));
    // The deadline is read only after ready, which is what opens or shortens the window.
    return tick_at(room.deadline);
  }
};

TEST(DomRoom, ASeatInTheHandCannotBeTakenUntilItEnds) {
  Table t;
  t.deal_with_alice(0, 100);
  ASSERT_TRUE(t.room.round);
  // Leaving empties the room's seat at once, but the hand still holds that place. This is why bob
  // is refused seat 0 even though it looks free.
  t.room.leave("alice", t.now);
  EXPECT_FALSE(t.room.seats[0]);
  const struct {
    const char* player;
    std::size_t seat;
    const char* text;
  } cases[] = {{"bob", 0, "that seat's in the hand being played: after it"},
               {"bob", 4, "there's no such seat"},
               {"bob", 1, "that seat's in the hand being played: after it"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal(t.room.sit(c.player, "Bob", look(), c.seat, t.now)), c.text);
  }
  EXPECT_EQ(refusal(t.room.add_bot(0, t.now, t.random)), "after this hand");
  EXPECT_EQ(refusal(t.room.remove_bot(1, t.now)), "after this hand");
}

TEST(DomRoom, ChipsPutUpAreChecked) {
  Table t;
  EXPECT_EQ(refusal(t.room.ready("alice", 100, filled(1), kStart)), "sit down first");
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
  // 99 and 801 lie just outside the range of one to eight antes; 800, the upper end, is accepted
  // below.
  EXPECT_EQ(refusal(t.room.ready("alice", 99, filled(1), kStart)), "this table's ante is 100; put up 100 to 800");
  EXPECT_EQ(refusal(t.room.ready("alice", 801, filled(1), kStart)), "this table's ante is 100; put up 100 to 800");
  EXPECT_EQ(t.room.stage, Stage::idle);  // sitting opens no window
  accepted(t.room.ready("alice", 800, filled(1), kStart + 10));
  EXPECT_EQ(t.room.stage, Stage::betting);
  // The first ready opens a window of 15 s, counted from the time passed to ready.
  EXPECT_EQ(t.room.deadline, kStart + 10 + 15'000);
  EXPECT_EQ(refusal(t.room.ready("alice", 100, filled(1), kStart)), "you're in the next hand already");
  // The refused second ready added nothing: still 800, not 900.
  EXPECT_EQ(t.room.chips_in_play("alice"), 800u);
  accepted(t.room.ready("bob", 100, filled(2), kStart + 20));
  // Once the last seated member is ready the deadline is pulled in to 1.5 s from that call,
  // replacing the 15 s window.
  EXPECT_EQ(t.room.deadline, kStart + 20 + 1'500);  // everyone seated is ready
  t.tick_at(t.room.deadline);
  ASSERT_TRUE(t.room.round);
  EXPECT_EQ(refusal(t.room.ready("bob", 100, filled(2), t.now)), "a hand's being played: you're in the next");
}

TEST(DomRoom, ALoneMemberAtAPairsTableGetsThreeBotsAndTheRake) {
  Table t;
  // A lone member who puts up chips cuts his own window: dealt 1.5 s later.
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.ready("alice", 100, filled(0xa1), kStart));
  EXPECT_EQ(t.room.deadline, kStart + 1'500);
  TickOutput out = t.tick_at(kStart + 1'500);
  ASSERT_TRUE(t.room.round);
  ASSERT_EQ(t.room.round->players.size(), 4u);
  for (std::size_t seat = 1; seat < 4; ++seat) {
    ASSERT_TRUE(t.room.seats[seat]);
    EXPECT_TRUE(t.room.seats[seat]->bot);
    EXPECT_EQ(t.room.seats[seat]->player, "bot:dom:" + t.room.seats[seat]->name);
  }
  // The cap is how far the stake can be multiplied: 100 put up at an ante of 100 covers it once.
  EXPECT_EQ(t.room.round->cap, 1u);
  testing::add(out, t.finish());
  ASSERT_TRUE(t.room.result);
  const DomResult& r = *t.room.result;
  EXPECT_EQ(r.pot, 400u);
  EXPECT_EQ(r.rake, 12u);
  EXPECT_EQ(r.mult, 1u);  // nobody can double past what alice covers
  // All four seats are in the hand, so alice's seat 0 is also her index among the players.
  const bool alice_won = std::find(r.winners.begin(), r.winners.end(), 0) != r.winners.end();
  const bool tie = std::holds_alternative<dom::SeatBlocked>(t.room.last->over) && r.winners.size() == 4;
  // The winners share 400 - 12; with a bonus on a capicúa or a chiva.
  const std::uint64_t share = tie ? 97 : 194;
  // The bonus is a percentage on top of the share, not taken from the other winner. At 50 percent,
  // a share of 194 pays 194 + 97 = 291.
  const std::uint64_t won = alice_won ? share + share * r.bonus_pct / 100 : 0;
  EXPECT_EQ(credited(out, "alice"), won);
  // Three bots played too, yet the single booked round shows that bots get none.
  ASSERT_EQ(rounds(out).size(), 1u);
  const auto o = std::get<casino::outcome::Domino>(rounds(out)[0].second);
  EXPECT_EQ(o.wagered, 100u);
  EXPECT_EQ(o.paid, won);
  EXPECT_EQ(o.won, alice_won);
  EXPECT_EQ(o.how, r.how);
  // The bots stay; alice is not in the next hand until she puts up again.
  EXPECT_EQ(t.room.bots(), 3u);
  EXPECT_FALSE(t.room.seats[0]->ready);
  EXPECT_EQ(t.room.seats[0]->escrow, 0u);
  EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
}

// A pairs hand of alice (seat 0, 100 up) and three bots whose end is written
// over by `over`, as the rules would have ended it.
TickOutput end_as(Table& t, dom::Over over) {
  t.deal_with_alice(0, 100);
  // Replaces whatever state the deal left; the room acts on it at the next tick.
  t.room.round->hand.over = std::move(over);
  // Only this tick's output is returned, and the settlement's credits are in it.
  return t.tick_at(t.room.round->turn_at);
}

TEST(DomRoom, TheTitleAndTheBonusComeFromHowTheHandEnded) {
  // Seats 0 and 2 are partners, so player 2 going out pays alice as well. A capicúa adds 50
  // percent of the share (97), a chiva 100 percent (194), both together 150 percent (291). A
  // blocked hand names pairs, not seats: with winners 0 and 1 all four players split 388, which is
  // 97 each.
  const struct {
    const char* how;
    dom::Over over;
    std::uint64_t alice_gets;  // ante 100, pot 400, rake 12: a share of 194
  } cases[] = {
      {"¡Dominó!", dom::WentOut{.player = 0}, 194},
      {"¡Capicúa!", dom::WentOut{.player = 2, .capicua = true}, 194 + 97},
      {"¡Chiva!", dom::WentOut{.player = 0, .chiva = true}, 194 + 194},
      {"¡Capicúa y Chiva!", dom::WentOut{.player = 0, .capicua = true, .chiva = true}, 194 + 291},
      {"¡Dominó!", dom::WentOut{.player = 1}, 0},
      {"Tranque", dom::Blocked{.winners = {1}, .pips = {30, 12}}, 0},
      {"Tranque: a tie", dom::Blocked{.winners = {0, 1}, .pips = {12, 12}}, 97},
      {"Folded to a double", dom::Folded{.winner = 0}, 194},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // A new table for each case keeps chips, bots and the round number from carrying over.
    Table t;
    const TickOutput out = end_as(t, c.over);
    ASSERT_TRUE(t.room.result);
    EXPECT_EQ(t.room.result->how, c.how);
    EXPECT_EQ(credited(out, "alice"), c.alice_gets);
    EXPECT_EQ(t.room.stage, Stage::results);
    // The result stays up for 8 s, counted from the tick that settled the hand.
    EXPECT_EQ(t.room.deadline, t.now + 8'000);
  }
}

TEST(DomRoom, WhatWasNotStakedComesBack) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.ready("alice", 150, filled(0xa1), kStart));
  t.tick_at(t.room.deadline);
  ASSERT_TRUE(t.room.round);
  EXPECT_EQ(t.room.round->cap, 1u);  // 150 covers one ante
  EXPECT_EQ(refusal(t.room.play_move("alice", DomMove{.kind = dom::kDouble}, t.now)),
            "the stake can't be doubled now (or not as far as everyone can cover)");
  t.room.round->hand.over = dom::WentOut{.player = 1};
  const TickOutput out = t.tick_at(t.room.round->turn_at);
  // Alice lost, so the only credit is the part that was never at stake: 150 - 100 = 50.
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 50}}));
  EXPECT_EQ(std::get<casino::outcome::Domino>(rounds(out).at(0).second).wagered, 100u);
}

TEST(DomRoom, TheCapIsTheLeastEveryMemberCovers) {
  // The cap is the largest power of two that the poorest member's chips cover. 799 at an ante of
  // 100 covers 7 antes, so 4; 300 covers 3, so 2. The two bots that fill the table do not lower
  // it.
  const struct {
    std::uint64_t alice, bob;
    std::uint32_t cap;
  } cases[] = {{800, 800, 8}, {800, 400, 4}, {799, 800, 4}, {300, 800, 2}, {100, 800, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alice);
    Table t;
    accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
    accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
    accepted(t.room.ready("alice", c.alice, filled(1), kStart));
    accepted(t.room.ready("bob", c.bob, filled(2), kStart));
    t.tick_at(t.room.deadline);
    ASSERT_TRUE(t.room.round);
    EXPECT_EQ(t.room.round->cap, c.cap);
  }
}

TEST(DomRoom, AnUnreadyMemberAtAPairsTableIsPlayedByAFillInAndCountsAnIdleHand) {
  Table t;
  // Bob sits but never calls ready, so he holds seat 2 without chips in the hand.
  accepted(t.room.sit("bob", "Bob", look(), 2, kStart));
  t.deal_with_alice(0, 100);
  ASSERT_TRUE(t.room.round);
  const auto& players = t.room.round->players;
  ASSERT_EQ(players.size(), 4u);
  // The fill-in exists only in the hand's player list. The room's seat still belongs to bob, so he
  // can join a later hand from it.
  EXPECT_EQ(players[2].name, "bot:dom:Bot");
  EXPECT_TRUE(players[2].bot);
  EXPECT_EQ(t.room.seats[2]->player, "bob");
  EXPECT_EQ(t.room.seats[2]->idle_rounds, 1u);
  EXPECT_EQ(t.room.my_seat("bob"), 2);
}

TEST(DomRoom, AMemberWhoNeverPutsUpIsStoodUpWhenTheFourthHandIsDealt) {
  Table t;
  accepted(t.room.sit("bob", "Bob", look(), 2, kStart));
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  // Bob's idle count reads 1, 2 and 3 after the first three deals; the fourth deal takes his seat
  // away.
  for (int hand = 1; hand <= 4; ++hand) {
    SCOPED_TRACE(hand);
    accepted(t.room.ready("alice", 100, filled(1), t.now));
    // After a finished hand the room must pass through the results pause and a betting window, so
    // it can take several deadlines to reach the next deal. The limit of 10 makes a stuck room
    // fail instead of loop.
    for (int n = 0; !t.room.round; ++n) {
      ASSERT_LT(n, 10) << "no hand dealt";
      t.tick_at(t.room.deadline);
    }
    if (hand < 4) {
      ASSERT_TRUE(t.room.seats[2]);
      EXPECT_EQ(t.room.seats[2]->idle_rounds, static_cast<std::uint32_t>(hand));
    }
    t.finish();
  }
  // A bot may have filled seat 2 by now, so only a member still sitting there counts as a failure.
  EXPECT_FALSE(t.room.seats[2] && !t.room.seats[2]->bot);
  EXPECT_TRUE(t.room.watchers.contains("bob"));
}

TEST(DomRoom, AMemberWhoLeavesDuringAHandIsPlayedForAndPaidByName) {
  Table t;
  TickOutput out = t.deal_with_alice(0, 200);
  // Overwrites the deal's output, so the next check sees what leaving alone pays: nothing, as the
  // 200 stays in play until the hand settles.
  out = t.room.leave("alice", t.now);
  EXPECT_TRUE(credits(out).empty());
  EXPECT_EQ(t.room.chips_in_play("alice"), 200u);
  EXPECT_TRUE(t.room.seated_names().contains("alice"));
  EXPECT_EQ(t.room.my_seat("alice"), 0);
  testing::add(out, t.finish());
  ASSERT_EQ(rounds(out).size(), 1u);
  EXPECT_EQ(rounds(out)[0].first, "alice");
  const auto o = std::get<casino::outcome::Domino>(rounds(out)[0].second);
  // She gets her winnings plus the chips not staked. Losing at a single ante gives 0 + 200 - 100 =
  // 100; losing after a double gives 0.
  EXPECT_EQ(credited(out, "alice"), o.paid + 200 - o.wagered);
  EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
  EXPECT_FALSE(t.room.my_seat("alice"));
}

TEST(DomRoom, LeavingOutsideAHandGivesTheChipsBack) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.ready("alice", 300, filled(1), kStart));
  EXPECT_EQ(credits(t.room.leave("alice", kStart + 1)), (std::vector<Pay>{{"alice", 300}}));
  EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
  // This is well before the 1.5 s window would have ended, so the window was dropped, not run out.
  t.tick_at(kStart + 2);
  EXPECT_EQ(t.room.stage, Stage::idle);
}

TEST(DomRoom, ALoneReadyPlayerAtAFullSoloTableWaitsForAnOpponent) {
  Table t(Kind::solo, 500);
  const char* names[] = {"alice", "bob", "carol", "dave"};
  for (std::size_t i = 0; i < 4; ++i) accepted(t.room.sit(names[i], names[i], look(), i, kStart));
  accepted(t.room.ready("alice", 500, filled(1), kStart));
  // All four seats are taken by members, so no bot can sit down as an opponent. The room opens
  // another 15 s window and keeps alice's chips and readiness, while the others are still charged
  // an idle round.
  const TickOutput out = t.tick_at(t.room.deadline);
  EXPECT_FALSE(t.room.round);
  EXPECT_EQ(t.room.stage, Stage::betting);
  EXPECT_EQ(t.room.deadline, t.now + 15'000);
  EXPECT_TRUE(credits(out).empty());
  EXPECT_EQ(t.room.chips_in_play("alice"), 500u);
  EXPECT_TRUE(t.room.seats[0]->ready);
  EXPECT_EQ(t.room.seats[1]->idle_rounds, 1u);
  // Once bob puts up too, the two play.
  accepted(t.room.ready("bob", 500, filled(2), t.now));
  t.tick_at(t.room.deadline);
  ASSERT_TRUE(t.room.round);
  // Carol and dave are simply left out; a solo table does not play unready members by fill-ins as
  // a pairs table does.
  EXPECT_EQ(t.room.round->players.size(), 2u);
  EXPECT_TRUE(t.room.round->hand.draws);
}

TEST(DomRoom, ALoneMemberAtASoloTablePlaysOneBotInTheFirstEmptySeat) {
  Table t(Kind::solo, 500);
  t.deal_with_alice(2, 500);
  ASSERT_TRUE(t.room.round);
  ASSERT_EQ(t.room.round->players.size(), 2u);
  // Players are listed by seat, so the bot in seat 0 comes before alice in seat 2, and her index
  // differs from her seat.
  EXPECT_EQ(t.room.round->players[0].seat, 0);
  EXPECT_TRUE(t.room.round->players[0].bot);
  EXPECT_EQ(t.room.round->players[1].name, "alice");
}

TEST(DomRoom, AMemberWhoTimesOutIsMarkedAwayAndWaitedForLessAfterwards) {
  Table t;
  t.deal_with_alice(0, 100);
  for (int i = 0; i < 200 && t.room.round; ++i) {
    const auto to_act = dom::seat_to_act(t.room.round->hand);
    const DomPlayer& alice = t.room.round->players[0];
    if (to_act == 0 && !t.room.round->hand.offer) {
      EXPECT_FALSE(t.room.round->pending);
      EXPECT_EQ(t.room.round->turn_at - t.now, alice.away ? 3'000u : 25'000u);
      // Copied before the tick, which sets the flag and may end the hand that the alice reference
      // points into.
      const bool was_away = alice.away;
      t.tick_at(t.room.round->turn_at);
      if (t.room.round) {
        EXPECT_TRUE(t.room.round->players[0].away);
      }
      // The short 3 s wait has now been seen after the full 25 s one, so there is nothing more to
      // check.
      if (was_away) return;
      continue;
    }
    t.tick_at(t.room.round->turn_at);
  }
}

TEST(DomRoom, AReadyDuringThePauseShortensTheNextWindow) {
  Table t;
  t.deal_with_alice(0, 100);
  t.room.round->hand.over = dom::Folded{.winner = 1};
  t.tick_at(t.room.round->turn_at);
  ASSERT_EQ(t.room.stage, Stage::results);
  const std::uint64_t results_at = t.room.deadline;
  accepted(t.room.ready("alice", 100, filled(2), t.now + 100));
  EXPECT_EQ(t.room.stage, Stage::results);
  // A copy, because the tick into the next window replaces the room's commitment.
  const Seed before = t.room.commit;
  t.tick_at(results_at);
  EXPECT_EQ(t.room.stage, Stage::betting);
  // With chips already put up during the pause, the window is 6 s instead of 15 s.
  EXPECT_EQ(t.room.deadline, results_at + 6'000);
  EXPECT_EQ(t.room.round_no, 2u);
  EXPECT_NE(t.room.commit, before);
  // The finished hand's house seed is now shown and must hash to the commitment that stood before.
  EXPECT_EQ(fair::commit(t.room.last->house), before);
}

TEST(DomRoom, ClosingGivesBackWhatMembersPutUp) {
  Table t;
  t.deal_with_alice(0, 300);
  // Closing during a hand settles nothing: the whole 300 comes back, the staked ante included.
  EXPECT_EQ(credits(t.room.close()), (std::vector<Pay>{{"alice", 300}}));
  EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
}

}  // namespace domroom_test
}  // namespace qev::poker::tables
