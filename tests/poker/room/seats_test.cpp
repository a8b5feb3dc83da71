/*
 * Covers what a player can ask of a seat: sitting, standing, topping up, sitting out, setting
 * preferences, acting and watching, along with the tournament's own ways of seating and unseating.
 * Refusals are compared by their exact text, because that is what tells one check from another.
 * Several tests set room.tourney directly to turn the same cash room into a tournament table and
 * see which requests change their answer. Tests that need a hand pass the 3000 ms wait first, then
 * tick until the cards are dealt.
 */
#include "poker/bots/chat.hpp"
#include "poker/chips.hpp"
#include "poker/room/fixture.hpp"
#include "support/search.hpp"

namespace qev::poker::testing {
namespace {

// Blinds 5 and 10, buy-in 20 to 200 big blinds: 200 to 2000 chips.
using SeatsTest = RoomTest;

TEST_F(SeatsTest, TheBuyInBoundsAreInclusive) {
  EXPECT_EQ(room.sit("a", "A", 0, 199, SeatLook{}, now).error(), "sit down with 200 to 2000 chips");
  EXPECT_EQ(room.sit("a", "A", 0, 2001, SeatLook{}, now).error(), "sit down with 200 to 2000 chips");
  EXPECT_TRUE(room.sit("a", "A", 0, 200, SeatLook{}, now).ok());
  EXPECT_TRUE(room.sit("b", "B", 1, 2000, SeatLook{}, now).ok());
  // Seat 9 is outside the six seats, which are numbered from 0.
  EXPECT_EQ(room.sit("c", "C", 9, 500, SeatLook{}, now).error(), "there's no such seat");
  EXPECT_EQ(room.sit("c", "C", 1, 500, SeatLook{}, now).error(), "that seat is taken");
  EXPECT_EQ(room.sit("a", "A", 2, 500, SeatLook{}, now).error(), "you're already at this table");
  // Seat 2 is free and 500 chips is within bounds, so the tournament is the only reason left to
  // refuse.
  room.tourney = 4;
  EXPECT_EQ(room.sit("c", "C", 2, 500, SeatLook{}, now).error(),
            "this is a tournament table: register for the tournament to play");
}

TEST_F(SeatsTest, SittingDownStoresTheSeatAndFollowsTheTable) {
  TickOutput out = sit("alice", 3, 1000, "Ace of Spades");
  const SeatInfo& i = *room.info(3);
  EXPECT_EQ(i.card_back, "back");
  EXPECT_EQ(i.frame, "frame");
  EXPECT_EQ(i.xp_level, 12u);
  EXPECT_EQ(i.time_bank_ms, 30000u);
  EXPECT_EQ(i.level, 5u);
  EXPECT_EQ(i.profile->name, "Ace") << "a member's display name finds a profile too";
  EXPECT_TRUE(room.watchers.contains("alice"));
  EXPECT_TRUE(snapshot_for(out, "alice"));
  EXPECT_EQ(count<msg::Say>(out), 0u) << "no bots, no greeting";
}

TEST_F(SeatsTest, TheOnlyBotIsTheOneOfferedTheGreeting) {
  bot(2);
  // Works on a copy so that the shared profile stays as it is. The room keeps only a pointer to
  // this local, so it has to live until the last call that may make the bot speak.
  BotProfile chatty = *room.info(2)->profile;
  chatty.chattiness = 100;
  room.info(2)->profile = &chatty;
  // The greeting stream is keyed by the time and the seat: find a moment
  // at which the bot speaks, replaying its draws.
  std::uint64_t t = kStart;
  for (;; ++t) {
    if (t - kStart >= test::kMostTries) test::nothing_found("moments");
    // Seat 4, where alice will sit, goes into the bits from 48 up and the time stays below them,
    // so the seed differs for each pair of time and seat.
    FairStream s(fair::test_seed(t ^ (std::uint64_t{4} << 48)));
    // Choosing among the bots comes first in the stream. With one bot the answer can only be 0,
    // but the draw is replayed in its place so that the later draws line up with the room's.
    EXPECT_EQ(s.below(1), 0u);
    if (talk::maybe_say(ChatTrigger::sat_down, room.info(2)->level, chatty, {}, s)) break;
  }
  // sit hands now to the room, so the greeting is drawn from the very stream that was just found
  // to speak.
  now = t;
  const auto said = messages<msg::Say>(sit("alice", 4));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].second.seat, 2u);
}

TEST_F(SeatsTest, StandingBetweenHandsReturnsTheStack) {
  sit("alice", 0, 700);
  EXPECT_EQ(room.stand("bob", now).error(), "you aren't sitting here");
  Result<TickOutput, std::string> stood = room.stand("alice", now);
  ASSERT_TRUE(stood.ok());
  const auto cash = results<result::Cash>(*stood);
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_EQ(cash[0].chips, 700u);
  EXPECT_EQ(room.game.seat(0), nullptr);
  EXPECT_FALSE(room.info(0));
  // Giving up the seat does not end the following: alice goes on as a spectator.
  EXPECT_TRUE(room.watchers.contains("alice"));
  room.tourney = 1;
  // alice has no seat any more and still gets the tournament's answer, so that check comes before
  // the search for the seat.
  EXPECT_EQ(room.stand("alice", now).error(), "in a tournament you play until you're out (sit out to be folded for)");
}

TEST_F(SeatsTest, TopUpsComeBetweenHandsAndUpToTheMost) {
  sit("alice", 0, 1000);
  sit("bob", 1, 1000);
  EXPECT_EQ(room.top_up("carl", 5).error(), "you aren't sitting here");
  // The limit applies to the stack after the top-up: 1000 + 1001 is 2001, one over the 200 big
  // blinds of 10.
  EXPECT_EQ(room.top_up("alice", 1001).error(), "you can have 2000 chips at this table at most");
  EXPECT_TRUE(room.top_up("alice", 1000).ok()) << "exactly the most";
  EXPECT_EQ(stack(0), 2000u);
  at(now + 3000);
  until_dealt();
  EXPECT_EQ(room.top_up("bob", 1).error(), "you can add chips between hands");
  // With two players one fold ends the hand, so bob's next top-up falls between hands again.
  act(name_to_act(), fold());
  EXPECT_TRUE(room.top_up("bob", 1).ok());
  room.tourney = 2;
  EXPECT_EQ(room.top_up("bob", 1).error(), "no adding chips in a tournament");
}

TEST_F(SeatsTest, AFoldedPlayerStillCannotTopUpDuringTheHand) {
  sit("a", 0);
  sit("b", 1);
  sit("c", 2);
  at(now + 3000);
  until_dealt();
  // a has the button and acts first of three. After the fold b and c play on, and a still belongs
  // to the hand for as long as it runs.
  act("a", fold());
  EXPECT_EQ(room.top_up("a", 10).error(), "you can add chips between hands");
}

TEST_F(SeatsTest, SittingOutAtACashTableAndAtATournamentTable) {
  sit("alice", 0);
  // Starts from 1 so that the 0 read below proves a reset and not just an untouched field.
  room.info(0)->timeouts = 1;
  ASSERT_TRUE(room.sit_out("alice", true).ok());
  EXPECT_TRUE(room.game.seat(0)->sitting_out);
  EXPECT_EQ(room.info(0)->timeouts, 0u);
  EXPECT_EQ(room.sit_out("bob", true).error(), "you aren't sitting here");

  Room tourney = make();
  tourney.tourney = 5;
  TickOutput out;
  ASSERT_TRUE(tourney.seat_entrant("t", "T", 0, 1000, SeatLook{}, 5, out).ok());
  ASSERT_TRUE(tourney.sit_out("t", true).ok());
  EXPECT_FALSE(tourney.game.seat(0)->sitting_out);
  // At a tournament table sitting out is not kept in the seat's flag but as a timeout count of 2,
  // and coming back sets the count to 0.
  EXPECT_EQ(tourney.info(0)->timeouts, 2u);
  ASSERT_TRUE(tourney.sit_out("t", false).ok());
  EXPECT_EQ(tourney.info(0)->timeouts, 0u);
}

TEST_F(SeatsTest, StraddleAndMuckPreferences) {
  sit("alice", 0);
  ASSERT_TRUE(room.set_straddle("alice", true).ok());
  ASSERT_TRUE(room.muck("alice", true).ok());
  EXPECT_TRUE(room.game.seat(0)->straddle);
  EXPECT_TRUE(room.game.seat(0)->muck);
  EXPECT_EQ(room.muck("bob", true).error(), "you aren't sitting here");
  room.tourney = 1;
  EXPECT_EQ(room.set_straddle("alice", true).error(), "there's no straddling in a tournament");
  // Only turning the straddle on is refused, so a preference left over from before can still be
  // cleared.
  EXPECT_TRUE(room.set_straddle("alice", false).ok());
  EXPECT_FALSE(room.game.seat(0)->straddle);
  EXPECT_TRUE(room.muck("alice", false).ok());
}

TEST_F(SeatsTest, ActingNamesTheHandBeingPlayed) {
  sit("alice", 0);
  sit("bob", 1);
  // With no hand in play no number can match, and 0 gets the same answer as the number of a
  // finished hand.
  EXPECT_EQ(room.act("alice", 0, call(), now).error(), "that hand is over");
  at(now + 3000);
  until_dealt();
  const std::uint64_t hand = room.game.hand()->number;
  EXPECT_EQ(room.act("alice", hand - 1, call(), now).error(), "that hand is over");
  EXPECT_EQ(room.act("carl", hand, call(), now).error(), "you aren't sitting here");
  EXPECT_EQ(room.act("bob", hand, call(), now).error(), "it isn't your turn");
  // A count of 1 tells both outcomes apart: the refused raise has to leave it, the accepted one
  // has to clear it.
  room.info(0)->timeouts = 1;
  // The bet to match is the big blind of 10 and a raise adds at least 10 more, so 20 is the least
  // and 11 falls short.
  EXPECT_EQ(room.act("alice", hand, raise_to(11), now).error(), "a raise has to be to 20 at least");
  EXPECT_EQ(room.info(0)->timeouts, 1u) << "a refused action changes nothing";
  EXPECT_TRUE(room.act("alice", hand, raise_to(20), now).ok());
  EXPECT_EQ(room.info(0)->timeouts, 0u);
}

TEST_F(SeatsTest, WatchingAddsAFollower) {
  const PokerMsg view = room.watch("w");
  ASSERT_TRUE(qev::holds_alternative<msg::Snapshot>(view));
  EXPECT_FALSE(qev::get<msg::Snapshot>(view).table.my_seat);
  EXPECT_TRUE(room.watchers.contains("w"));
  // Followers form a set: watching twice leaves one entry, and a single unwatch removes it.
  room.watch("w");
  EXPECT_EQ(room.watchers.size(), 1u);
  room.unwatch("w");
  EXPECT_TRUE(room.watchers.empty());
}

TEST_F(SeatsTest, TournamentsSeatAndUnseatTheirPlayers) {
  room.tourney = 8;
  TickOutput out;
  ASSERT_TRUE(room.seat_entrant("m", "Member", 0, 1500, SeatLook{"cb", "fr", 40}, 5, out).ok());
  // The "bot:" name makes this entrant a bot: it gets no time bank and does not follow the table.
  // Its profile is found from the display name "Ivy 2" without the number.
  ASSERT_TRUE(room.seat_entrant("bot:x", "Ivy 2", 1, 1500, SeatLook{"", "", 20}, 3, out).ok());
  EXPECT_EQ(room.seat_entrant("n", "N", 1, 1500, SeatLook{}, 5, out).error(), "that seat is taken");
  EXPECT_EQ(room.info(0)->time_bank_ms, 30000u);
  EXPECT_EQ(room.info(1)->time_bank_ms, 0u);
  EXPECT_EQ(room.info(1)->level, 3u);
  EXPECT_EQ(room.info(1)->profile->name, "Ivy");
  EXPECT_EQ(room.info(1)->xp_level, 20u);
  EXPECT_TRUE(room.watchers.contains("m"));
  EXPECT_FALSE(room.watchers.contains("bot:x"));
  EXPECT_TRUE(snapshot_for(out, "m"));
  EXPECT_FALSE(idle().waiting) << "the tournament starts its tables itself";

  room.set_timeouts(0, 1);
  room.set_timeouts(5, 1);  // an empty seat: nothing
  // A fresh output, so that the Closed message counted below can only come from the unseating.
  TickOutput moved;
  // Unseating hands back what another table needs to seat the player again: names, look, stack,
  // level and the timeouts so far.
  const std::optional<Unseated> u = room.unseat(0, moved);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->name, "m");
  EXPECT_EQ(u->display, "Member");
  EXPECT_EQ(u->card_back, "cb");
  EXPECT_EQ(u->frame, "fr");
  EXPECT_EQ(u->look_level, 40u);
  EXPECT_EQ(u->stack, 1500u);
  EXPECT_EQ(u->timeouts, 1u);
  EXPECT_EQ(u->level, 5u);
  EXPECT_FALSE(room.watchers.contains("m"));
  const auto closed = messages<msg::Closed>(moved);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].first, "m");
  EXPECT_FALSE(room.unseat(0, moved)) << "an empty seat";
}

TEST_F(SeatsTest, NobodyIsUnseatedDuringAHand) {
  room.tourney = 8;
  TickOutput out;
  ASSERT_TRUE(room.seat_entrant("a", "A", 0, 1000, SeatLook{}, 5, out).ok());
  ASSERT_TRUE(room.seat_entrant("b", "B", 1, 1000, SeatLook{}, 5, out).ok());
  // Seating an entrant does not start the wait for the next hand as sit does, so a tick at the
  // present time has to come before the 3000 ms are let pass.
  at(now);
  at(now + 3000);
  until_dealt();
  EXPECT_FALSE(room.unseat(1, out));
  EXPECT_NE(room.game.seat(1), nullptr);
}

TEST_F(SeatsTest, ChipsInPlayCountWhatIsInThePot) {
  sit("a", 0);
  sit("b", 1);
  sit("c", 2);
  // Set before the deal, so the hand is played by a and b alone and c only holds a seat beside it.
  room.game.seat(2)->sitting_out = true;
  at(now + 3000);
  until_dealt();
  // The bet stays inside a's stack until the hand is settled, which is why the count below is
  // still 1000 and not 700.
  act("a", raise_to(300));
  EXPECT_EQ(room.chips_in_play("a"), 1000u);
  EXPECT_EQ(room.chips_in_play("nobody"), 0u);
  // A player sitting this hand out may top up during it; the new chips
  // count at once, and a table closed now pays them back.
  ASSERT_TRUE(room.top_up("c", 500).ok());
  EXPECT_EQ(room.chips_in_play("c"), 1500u);
  sit("d", 3, 400);  // sits down during the hand
  EXPECT_EQ(room.chips_in_play("d"), 400u);
  // Closing in the middle of a hand undoes its bets and pays out by seat, so indexes 0 to 3 are a,
  // b, c and d.
  const auto closed = results<result::Cash>(room.close());
  ASSERT_EQ(closed.size(), 4u);
  EXPECT_EQ(closed[0].chips, 1000u) << "the stack the hand was dealt with";
  EXPECT_EQ(closed[2].chips, 1500u);
  EXPECT_EQ(closed[3].chips, 400u);
}

TEST_F(SeatsTest, BuyInsAndBotStacksNeverWrap) {
  // A tournament-like buy-in range at a cash table: 2^62 - 1 big blinds of
  // 10^15 chips is far beyond 64 bits; the bounds stop at what a table holds.
  Rules big = rules(1'000'000'000'000'000, 1'000'000'000'000'000, 3);
  room = make(big, 1, (std::uint64_t{1} << 62) - 1);
  EXPECT_EQ(room.max_chips(), kMaxTableChips);
  EXPECT_EQ(room.min_chips(), 1'000'000'000'000'000u);
  EXPECT_EQ(room.sit("a", "A", 0, kMaxU64, SeatLook{}, now).error(),
            "sit down with 1000000000000000 to 1000000000000000000 chips");
  bot(1);
  EXPECT_EQ(stack(1), kMaxTableChips) << "a bot brings the table's most, no more";
  // The limit holds for the table as a whole: the first bot already fills it, so the second has no
  // chips left to bring.
  EXPECT_EQ(room.add_bot(2, Level::rookie, std::nullopt, now, random).error(), "that's more chips than a table can hold");
  ASSERT_TRUE(room.remove_bot(1).ok());
  sit("a", 0, 1'000'000'000'000'000);
  // Adding first and comparing after would wrap: 10^15 plus the largest 64-bit number comes to
  // 10^15 - 1, which looks well within the most.
  EXPECT_EQ(room.top_up("a", kMaxU64).error(), "you can have 1000000000000000000 chips at this table at most");
}

}  // namespace
}  // namespace qev::poker::testing
