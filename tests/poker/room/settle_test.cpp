/*
 * Plays hands to their end and checks what settling leaves behind: stacks, rake, records, reveal,
 * statistics and the wait before the next hand. Where the winner matters, a server seed is
 * searched for whose deck gives the wanted ranking, and it is pushed before the room commits to
 * the hand. Actions then drive the hand, and their outputs are joined, because settling happens
 * inside the action or tick that ends it. Cash and tournament tables are told apart by
 * room.tourney, and the last two tests call the settling helpers directly on made-up seats and
 * cards.
 */
#include "poker/room/settle.hpp"

#include "poker/room/fixture.hpp"

namespace qev::poker::testing {
namespace {

// Stacks of 10 to 2000 chips at blinds of 5 and 10.
class SettleTest : public RoomTest {
 protected:
  // Replaces the fixture's room, whose least buy-in of 20 big blinds, 200 chips, would refuse the
  // short stacks of 100 used below.
  void SetUp() override { room = make(rules(5, 10, 6), 1, 200); }

  // Seats ann, ben and cat in seats 0, 1 and 2 and deals hand 1 from
  // `server`: dealing order ben, cat, ann (seat 0 has the button).
  void three(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::optional<Seed> server = std::nullopt) {
    sit("ann", 0, a);
    sit("ben", 1, b);
    sit("cat", 2, c);
    // The room draws its server seed in the tick that commits, which is the next one. Pushed any
    // later, the seed would miss hand 1, and the deck would not be the one the test searched for.
    if (server) random.push_seed(*server);
    at(now + 3000);
    until_dealt();
  }

  TickOutput settled;  // everything up to the end of the hand
};

TEST_F(SettleTest, EveryoneFoldsToTheBigBlind) {
  // Any deck will do, so the first seed tried is taken; the point is to know it and compare the
  // reveal and the undealt board with it.
  const Seed server = seed_where(1, 3, [](const DealtCards&) { return true; });
  three(1000, 1000, 1000, server);
  TickOutput out = act("ann", fold());
  out.append(act("ben", fold()));
  const std::uint64_t ended = now;

  // A hand won by folds is followed by the short wait of 3000 ms; the showdown in the next test
  // waits longer.
  EXPECT_EQ(idle().start_at_ms, ended + 3000);
  const auto reveal = messages<msg::Reveal>(out);
  ASSERT_EQ(reveal.size(), 1u);
  EXPECT_EQ(reveal[0].second.dealer, server);
  EXPECT_TRUE(reveal[0].second.dealt.empty()) << "nothing was seen, so nothing is revealed";

  ASSERT_TRUE(room.last_rabbit);
  // No board card was out when the hand ended, yet the full board that would have come is kept.
  EXPECT_EQ(room.last_rabbit->had, 0u);
  EXPECT_EQ(room.last_rabbit->board, dealt_from(server, 1, 3).board);

  EXPECT_EQ(room.player_hands["cat"].front().line, "Won (everyone else folded)");
  EXPECT_EQ(room.player_hands["ann"].front().line, "Folded before the flop");
  // ben loses the small blind of 5, and cat wins just that: the pot of 10 holds 5 of cat's own
  // chips.
  EXPECT_EQ(room.player_hands["ben"].front().net, -5);
  EXPECT_EQ(room.player_hands["cat"].front().net, 5);
  EXPECT_EQ(results<result::Hand>(out).size(), 3u);
  EXPECT_TRUE(results<result::Rake>(out).empty()) << "no rake before the flop";
  EXPECT_EQ(room.stats["cat"].hands_won, 1u);
  // The big blind's 5 that nobody matched went back: the pot was 10.
  EXPECT_EQ(room.stats["cat"].biggest_pot, 10u);
  EXPECT_EQ(room.recent_pots.back(), 10u);
  EXPECT_EQ(room.past_hands.size(), 1u);
}

TEST_F(SettleTest, SidePotsAtTheShowdown) {
  // ann (100) has the best hand, ben (300) the second, cat (1000) the worst.
  const Seed server = seed_where(1, 3, [](const DealtCards& d) {
    // Dealing starts at the small blind, so holes 0, 1 and 2 belong to ben, cat and ann, not to
    // seats 0, 1 and 2.
    const HandValue ben = holdem_value(d.holes[0], d.board), cat = holdem_value(d.holes[1], d.board),
                    ann = holdem_value(d.holes[2], d.board);
    return ann > ben && ben > cat;
  });
  three(100, 300, 1000, server);
  TickOutput out = act("ann", all_in());
  out.append(act("ben", all_in()));
  out.append(act("cat", all_in()));
  const std::uint64_t ended = now;

  // cat's 700 nobody could match come back; the main pot of 300 pays the
  // rake (5%, at most three big blinds: 30); ben takes the side pot of 400.
  const auto won = events_of<event::Won>(out);
  ASSERT_EQ(won.size(), 2u);
  EXPECT_EQ(won[0].seats, std::vector<SeatIndex>{0});
  // The matched chips are 300 + 400 = 700, and 5% of that is 35, capped at 30. All of it comes out
  // of the main pot, so ann gets 300 - 30 = 270 and the side pot is paid in full.
  EXPECT_EQ(won[0].amounts, std::vector<std::uint64_t>{270});
  EXPECT_EQ(won[1].seats, std::vector<SeatIndex>{1});
  EXPECT_EQ(won[1].amounts, std::vector<std::uint64_t>{400});
  EXPECT_EQ(stack(0), 270u);
  EXPECT_EQ(stack(1), 400u);
  EXPECT_EQ(stack(2), 700u);
  const auto rake = results<result::Rake>(out);
  ASSERT_EQ(rake.size(), 1u);
  EXPECT_EQ(rake[0].chips, 30u);
  // The table started with 100 + 300 + 1000 = 1400 chips; the stacks now hold 1370 and the rake is
  // the other 30.
  EXPECT_EQ(table_chips(room) + rake[0].chips, 1400u);

  // A showdown after a run-out of three streets.
  EXPECT_EQ(idle().start_at_ms, ended + 7000 + 1500 + 3 * 2100);

  // The reveal shows every card seen: all hole cards and the board, with
  // the burn cards between them hidden.
  const auto reveal = messages<msg::Reveal>(out);
  ASSERT_EQ(reveal.size(), 1u);
  const std::vector<std::optional<Card>>& dealt = reveal[0].second.dealt;
  const auto deck = fair::shuffle_deck(fair::deck_seed(server, {}, 1));
  // Six hole cards, five board cards and three burns make 14. The burns lie at 6 before the flop
  // (7 to 9), at 10 before the turn (11) and at 12 before the river (13).
  ASSERT_EQ(dealt.size(), 14u);
  for (std::size_t i = 0; i < dealt.size(); ++i) {
    SCOPED_TRACE(i);
    const bool burn = i == 6 || i == 10 || i == 12;
    EXPECT_EQ(dealt[i], burn ? std::nullopt : std::optional(deck[i]));
  }
  EXPECT_FALSE(room.last_rabbit) << "the board was complete";

  // Records: a hand per member, the ratings in big blinds.
  const auto hands = results<result::Hand>(out);
  ASSERT_EQ(hands.size(), 3u);
  EXPECT_EQ(hands[0].name, "ann");
  EXPECT_EQ(hands[0].big_blind, 10u);
  EXPECT_FALSE(hands[0].shark);
  const auto ratings = results<result::HandRatings>(out);
  ASSERT_EQ(ratings.size(), 1u);
  ASSERT_EQ(ratings[0].entries.size(), 3u);
  EXPECT_EQ(ratings[0].entries[0].key, "ann");
  // Net result over the big blind: ann went from 100 to 270, so 170 / 10 = 17; cat lost 300, so
  // -30.
  EXPECT_DOUBLE_EQ(ratings[0].entries[0].value, 17.0);
  EXPECT_DOUBLE_EQ(ratings[0].entries[2].value, -30.0);

  EXPECT_EQ(room.stats["ann"].showdowns_won, 1u);
  EXPECT_EQ(room.stats["ann"].net, 170);
  EXPECT_EQ(room.stats["cat"].net, -300);
  EXPECT_EQ(room.stats["cat"].showdowns, 1u);
  EXPECT_EQ(room.stats["cat"].showdowns_won, 0u);
  const std::string ann_line = room.player_hands["ann"].front().line;
  const std::string cat_line = room.player_hands["cat"].front().line;
  EXPECT_TRUE(ann_line.starts_with("Won at the showdown with ")) << ann_line;
  EXPECT_TRUE(cat_line.starts_with("Lost at the showdown with ")) << cat_line;
  // "Won at the showdown with " is 25 characters long, so the rest of the line is the name of the
  // hand alone.
  EXPECT_EQ(ann_line.substr(25), room.stats["ann"].best_text);
  EXPECT_TRUE(room.player_hands["ann"].front().shown);
}

TEST_F(SettleTest, StandingUpAfterFoldingTakesOnlyTheChipsBehind) {
  three(1000, 1000, 1000);
  act("ann", raise_to(100));
  act("ben", call());
  act("cat", call());
  // Flop: ben bets, cat folds and leaves while the hand goes on.
  act("ben", raise_to(200));
  act("cat", fold());
  // cat has folded and has no more say in the hand, so the stand takes effect at once and pays out
  // in the middle of it.
  Result<TickOutput, std::string> left = room.stand("cat", now);
  ASSERT_TRUE(left.ok());
  const auto cash = results<result::Cash>(*left);
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_EQ(cash[0].name, "cat");
  EXPECT_EQ(cash[0].chips, 900u) << "the 100 cat put in stays in the pot";
  EXPECT_EQ(room.game.seat(2), nullptr);

  // Nobody takes the seat before the hand is settled.
  EXPECT_EQ(room.sit("dan", "Dan", 2, 500, SeatLook{}, now).error(), "that seat's in the hand being played: after it");
  EXPECT_EQ(room.chips_in_play("cat"), 0u);

  act("ann", call());
  TickOutput rest;
  // Both players left only check from here. Acting does not move the clock, so no deadline would
  // ever end a stuck hand, and the count of 100 stops the loop instead.
  for (int n = 0; room.hand_in_play(); ++n) {
    ASSERT_LT(n, 100) << "the hand never ends";
    rest.append(act(name_to_act(), check()));
  }
  const auto rake = results<result::Rake>(rest);
  const std::uint64_t raked = rake.empty() ? 0 : rake[0].chips;
  // The three stacks of 1000 have to add up again: what is on the table, the 900 cat left with,
  // and the rake if one was taken.
  EXPECT_EQ(table_chips(room) + 900 + raked, 3000u) << "no chip made, none lost";
  EXPECT_TRUE(room.sit("dan", "Dan", 2, 500, SeatLook{}, now).ok());
}

TEST_F(SettleTest, ALeaverStillInTheHandIsPaidWhatIsLeftAtTheEnd) {
  three(1000, 1000, 1000);
  act("ann", raise_to(100));
  ASSERT_TRUE(room.stand("cat", now).ok());  // not cat's turn: marked
  EXPECT_EQ(room.chips_in_play("cat"), 1000u) << "chips in a pot still count as cat's";
  act("ben", call());
  // Only the clock moves here, so the players left in the hand also run into their deadlines until
  // it is over.
  TickOutput rest = until_settled();  // cat is folded at the deadline
  const auto cash = results<result::Cash>(rest);
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_EQ(cash[0].name, "cat");
  // cat put in the blind of 10 and folded, so 1000 - 10 is paid out, and only once the hand is
  // settled.
  EXPECT_EQ(cash[0].chips, 990u);  // the big blind stays in the pot
  EXPECT_EQ(room.game.seat(2), nullptr);
  EXPECT_TRUE(room.watchers.contains("cat")) << "a leaver still follows the table";
}

TEST_F(SettleTest, ThePrizeBoxGoesToTheWinner) {
  three(1000, 1000, 1000);
  TickOutput out;
  ASSERT_TRUE(room.drop_prize(Prize{500, "felt_gold", "staff"}, out).ok());
  TickOutput end = act("ann", fold());
  end.append(act("ben", fold()));
  const auto prize = results<result::PrizeBox>(end);
  ASSERT_EQ(prize.size(), 1u);
  EXPECT_EQ(prize[0].name, "cat");
  EXPECT_EQ(prize[0].item, "felt_gold");
  EXPECT_EQ(prize[0].chips, 500u);
  const auto won = messages<msg::PrizeWon>(end);
  ASSERT_EQ(won.size(), 1u);
  EXPECT_EQ(won[0].second.seat, 2u);
  EXPECT_EQ(won[0].second.name, "Player cat");
  // The box is emptied when it is won, so the next hand cannot pay it a second time.
  EXPECT_FALSE(room.prize_box);
}

TEST_F(SettleTest, ABotWinningThePrizeBoxKeepsItsChipsAndNoRecordIsMade) {
  sit("ann", 0);
  bot(1);
  TickOutput out;
  ASSERT_TRUE(room.drop_prize(Prize{500, std::nullopt, "staff"}, out).ok());
  at(now + 3000);
  until_dealt();
  // Read during the hand, when the bot's blind still counts in its stack, so the difference below
  // is pure winnings: ann's small blind of 5 and the 500 from the box.
  const std::uint64_t bot_stack = stack(1);
  TickOutput end = act("ann", fold());  // ann has the button and acts first
  EXPECT_TRUE(results<result::PrizeBox>(end).empty());
  EXPECT_EQ(stack(1), bot_stack + 5 + 500);
  EXPECT_EQ(count<msg::PrizeWon>(end), 1u);
}

TEST_F(SettleTest, ABrokeBotBuysInAgainAtACashTable) {
  sit("ann", 0, 2000);
  bot(1);
  // Set directly, because no buy-in is this small next to the most a bot brings. It has to happen
  // before the deal, since the blind of 10 is what puts the bot all in.
  room.game.seat(1)->stack = 10;  // all in with its big blind
  random.push_seed(seed_where(1, 2, [](const DealtCards& d) {
    // With two players the button posts the small blind and is dealt first, so hole 0 is ann's and
    // hole 1 the bot's.
    return holdem_value(d.holes[0], d.board) > holdem_value(d.holes[1], d.board);  // ann wins
  }));
  at(now + 3000);
  until_dealt();
  // Calling an all-in leaves nobody to bet, so the board runs out and the hand is settled within
  // this one action.
  act("ann", call());
  ASSERT_FALSE(room.hand_in_play());
  EXPECT_EQ(stack(1), room.max_chips());
}

TEST_F(SettleTest, ATournamentBustLeavesWithItsKnockout) {
  room.tourney = 9;
  const Seed server = seed_where(1, 3, [](const DealtCards& d) {
    // ann (seat 0, short) loses to ben.
    return holdem_value(d.holes[0], d.board) > holdem_value(d.holes[2], d.board) &&
           holdem_value(d.holes[0], d.board) > holdem_value(d.holes[1], d.board);
  });
  // Entrants come in through seat_entrant, as sit refuses everyone once room.tourney is set.
  for (auto [name, seat, chips] : {std::tuple("ann", 0u, 100u), std::tuple("ben", 1u, 1000u), std::tuple("cat", 2u, 1000u)}) {
    TickOutput out;
    ASSERT_TRUE(room.seat_entrant(name, name, seat, chips, SeatLook{}, 5, out).ok());
  }
  // Starts the wait, which seating entrants does not do. The seed goes in after this tick and
  // before the one that commits, 3000 ms later.
  at(now);
  random.push_seed(server);
  at(now + 3000);
  until_dealt();
  act("ann", all_in());
  act("ben", call());
  const TickOutput end = act("cat", fold());  // the board runs out at once
  ASSERT_FALSE(room.hand_in_play());
  EXPECT_TRUE(results<result::Rake>(end).empty()) << "tournament hands are not raked";
  EXPECT_TRUE(end.cash.empty()) << "the bust leaves with the next tick";
  // The seat is cleared when the hand is settled, but the news of it waits: the tournament's lists
  // are filled by the next tick, here one millisecond later.
  EXPECT_EQ(room.game.seat(0), nullptr);
  EXPECT_FALSE(room.info(0));
  TickOutput next = at(now + 1);
  EXPECT_EQ(next.cash, (std::vector<std::pair<std::string, std::uint64_t>>{{"ann", 0}}));
  // The pair names the player who is out first and the one who knocked them out second.
  EXPECT_EQ(next.pairs, (std::vector<std::pair<std::string, std::string>>{{"ann", "ben"}}));
  ASSERT_EQ(next.eliminations.size(), 1u);
  EXPECT_EQ(next.eliminations[0].name, "ann");
  // The stack the hand began with, not the 0 ann left with.
  EXPECT_EQ(next.eliminations[0].chips, 100u);
}

TEST_F(SettleTest, StagedRulesAndTheBombPotTakeEffectBetweenHands) {
  three(1000, 1000, 1000);
  Rules next = room.game.rules();
  next.small_blind = 10;
  next.big_blind = 20;
  room.staged_rules = next;
  // A pending bomb pot becomes live when the running hand is settled, at the same moment as the
  // staged rules.
  room.bomb_pending = true;
  act("ann", fold());
  EXPECT_EQ(room.game.rules().big_blind, 10u) << "not during the hand";
  TickOutput end = act("ben", fold());
  EXPECT_EQ(room.game.rules().big_blind, 20u);
  EXPECT_FALSE(room.staged_rules);
  EXPECT_TRUE(room.bomb_live);
  EXPECT_FALSE(room.bomb_pending);
  EXPECT_TRUE(snapshot_for(end, "ann")->bomb);
  EXPECT_EQ(room.past_hands.back().rules.big_blind, 10u) << "the history keeps the rules the hand was played under";
}

TEST_F(SettleTest, TheTableKeepsThirtyHandsAndBanksGrowTo60000) {
  sit("ann", 0);
  sit("ben", 1);
  bot(2);
  at(now + 3000);
  // One hand more than the table keeps, so that hand 1 has to drop out of the history and hand 2
  // becomes the oldest.
  for (int hand = 1; hand <= 31; ++hand) {
    until_dealt();
    play_out();
  }
  EXPECT_EQ(room.past_hands.size(), 30u);
  EXPECT_EQ(room.past_hands.front().hand, 2u);
  EXPECT_EQ(room.player_hands["ann"].size(), 30u);
  EXPECT_EQ(room.player_hands["ann"].front().hand, 31u) << "newest first";
  // The bank starts at 30000 and grows as hands are played; 60000 is where it stops.
  EXPECT_EQ(room.info(0)->time_bank_ms, 60000u);
  EXPECT_EQ(room.info(2)->time_bank_ms, 0u) << "a bot has no bank";
  // The room keeps more pots than it shows: all 31 are still here, while the view below is cut to
  // 30.
  EXPECT_EQ(room.recent_pots.size(), 31u);
  EXPECT_EQ(room.view_for("ann").recent.size(), 30u);
}

TEST(Knocker, IsTheFirstSeatThatGainedChips) {
  const std::vector<std::optional<SeatAtDeal>> dealt = {SeatAtDeal{"a", 100}, std::nullopt, SeatAtDeal{"b", 100},
                                                        SeatAtDeal{"c", 100}};
  std::vector<std::optional<Seat>> now(4);
  now[0] = Seat{"a", "A", 0};
  now[2] = Seat{"b", "B", 100};
  now[3] = Seat{"c", "C", 200};
  // b still has the 100 of the deal, which is no gain; c went from 100 to 200 and is the first to
  // have one.
  EXPECT_EQ(room::knocker(dealt, now), 3u);
  now[2]->stack = 150;
  // Seat order decides, not the size of the gain: b's 50 comes before c's 100.
  EXPECT_EQ(room::knocker(dealt, now), 2u);
  now[2]->name = "someone else";
  EXPECT_EQ(room::knocker(dealt, now), 3u) << "a seat that changed hands is not the knocker";
  now[3]->stack = 100;
  EXPECT_EQ(room::knocker(dealt, now), std::nullopt);
}

TEST(SeatHandText, NamesTheBestHandUnderTheVariant) {
  Game holdem(rules(1, 2, 2));
  EXPECT_EQ(room::seat_hand_text(holdem, cards("Ah Ad"), cards("As 2c 7d 9h Kc"))->name, "Three of a Kind, Aces");
  EXPECT_EQ(room::seat_hand_text(holdem, cards("Ah Ad"), cards("As 2c 7d 9h Kc"))->category, 3u);
  // Without hole cards there is no hand to name, even with three cards on the board.
  EXPECT_FALSE(room::seat_hand_text(holdem, {}, cards("As 2c 7d")));
  Game omaha(rules(1, 2, 2, Limit::pot_limit, 0, Variant::omaha));
  // Omaha uses exactly two hole cards: four aces in the hand are one pair
  // of them with the board.
  EXPECT_EQ(room::seat_hand_text(omaha, cards("Ah Ad As Ac"), cards("2c 7d 9h"))->category, 1u);
}

}  // namespace
}  // namespace qev::poker::testing
