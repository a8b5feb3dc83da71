/*
 * Calls the room's commands directly and checks three things about each: the exact refusal text,
 * what goes out, and what the room holds afterwards. Commands return either an output or an error
 * string, and several succeed with an empty output when there is nothing new to tell. Much depends
 * on the phase: the same request can be refused during a hand, deferred to the settlement or
 * carried out at once between hands. Tests that need a hand therefore seat players, tick 3000 ms
 * on and run until_dealt first.
 */
#include "poker/room/fixture.hpp"

namespace qev::poker::testing {
namespace {

using CommandsTest = RoomTest;

TEST_F(CommandsTest, BotsTakeAFreeNameAndTheTablesMostChips) {
  room = make(rules(5, 10, 9), 20, 100, 12);
  random.push_word(0);  // the name: the first free one
  // The second word drawn ends the bot's internal name: the 12 given to make, seat 3, then 77.
  random.push_word(77);
  bot(3, Level::rookie);
  const Seat& first = *room.game.seat(3);
  EXPECT_EQ(first.display, "Ace");
  EXPECT_EQ(first.name, "bot:12:3:77");
  // The table's maximum of 100 big blinds of 10.
  EXPECT_EQ(first.stack, 1000u);
  EXPECT_EQ(room.info(3)->xp_level, 3u);
  EXPECT_EQ(room.info(3)->time_bank_ms, 0u);
  EXPECT_EQ(room.info(3)->profile->name, "Ace");

  // A requested name is matched whatever its case and shown in its own spelling.
  bot(4, Level::genius, "ivy");
  EXPECT_EQ(room.game.seat(4)->display, "Ivy");
  // The last part isn't scripted for this bot, so just the start of the name is checked.
  EXPECT_TRUE(room.game.seat(4)->name.starts_with("bot:12:4:"));
  EXPECT_EQ(room.info(4)->xp_level, 50u);

  random.push_word(0);  // Ivy is taken: a random free name, the first one left
  random.push_word(1);
  bot(5, Level::hard, "IVY");
  EXPECT_EQ(room.game.seat(5)->display, "Blaze");

  EXPECT_EQ(room.add_bot(5, Level::hard, std::nullopt, now, random).error(), "that seat is taken");
  // Nine seats are numbered 0 to 8, so 9 is the first one outside.
  EXPECT_EQ(room.add_bot(9, Level::hard, std::nullopt, now, random).error(), "there's no such seat");
  room.tourney = 1;
  EXPECT_EQ(room.add_bot(6, Level::hard, std::nullopt, now, random).error(), "this is a tournament table");
}

TEST_F(CommandsTest, ABotsNameIsDrawnAmongTheFreeOnes) {
  // A display name takes every bot name it begins with.
  room = make(rules(5, 10, 9), 20, 100);
  const char* displays[] = {"Ace", "Blazer", "Cinder Block", "Dusk", "Ember", "Flint", "Gale", "Hexagon"};
  // Blazer, for example, begins with Blaze and so takes that name from the bots although nobody is
  // called exactly that.
  for (SeatIndex s = 0; s < 8; ++s) ASSERT_TRUE(room.game.sit(s, "m" + std::to_string(s), displays[s], 1000).ok());
  random.push_word(11);  // below(12): the last of the twelve free names
  bot(8);
  EXPECT_EQ(room.game.seat(8)->display, "Tarn");
  ASSERT_TRUE(room.remove_bot(8).ok());
  random.push_word(0);
  bot(8, Level::rookie, "ace");  // taken: drawn instead
  EXPECT_EQ(room.game.seat(8)->display, "Ivy");
}

// What removal does depends on the hand: a bot that was dealt in is marked and goes at the
// settlement, while one between hands goes at once and the members get a new snapshot.
TEST_F(CommandsTest, RemovingABot) {
  sit("ann", 0);
  bot(1);
  EXPECT_EQ(room.remove_bot(0).error(), "there's no bot in that seat");
  EXPECT_EQ(room.remove_bot(3).error(), "there's no bot in that seat");
  at(now + 3000);
  until_dealt();
  // The bot is in the hand: it stays seated, leaving, until the end.
  Result<TickOutput, std::string> marked = room.remove_bot(1);
  ASSERT_TRUE(marked.ok());
  EXPECT_TRUE(marked->messages.empty());
  EXPECT_TRUE(room.info(1)->leaving);
  // Ann's fold ends the heads-up hand, and its settlement frees the marked seat.
  const TickOutput end = act("ann", fold());
  EXPECT_EQ(room.game.seat(1), nullptr) << "freed by the settlement";
  EXPECT_TRUE(results<result::Cash>(end).empty()) << "a bot's chips go nowhere";

  bot(1);
  Result<TickOutput, std::string> gone = room.remove_bot(1);
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(room.game.seat(1), nullptr);
  EXPECT_TRUE(snapshot_for(*gone, "ann"));
  room.tourney = 1;
  // Seat 1 is empty by now, yet the answer is about the tournament, so that check comes before the
  // one for a bot.
  EXPECT_EQ(room.remove_bot(1).error(), "this is a tournament table");
}

class ShowTest : public RoomTest {
 protected:
  void SetUp() override {
    sit("ann", 0);
    sit("ben", 1);
    sit("cat", 2);
    // Cat keeps her seat but isn't dealt in, which leaves a heads-up hand between ann and ben. It
    // must be set before the tick that starts the hand.
    room.game.seat(2)->sitting_out = true;
    at(now + 3000);
    until_dealt();
  }
};

TEST_F(ShowTest, ShowingCardsAfterTheHand) {
  // Hand 1 is still being played here, so even its own number is refused until it ends.
  EXPECT_EQ(room.show_cards("ann", 1).error(), "the next hand's started: too late to show that one");
  Room fresh = make();
  EXPECT_EQ(fresh.show_cards("ann", 1).error(), "there's no hand to show");

  // Copied while the hand is in play, to compare with what is shown after it.
  const Cards anns = room.game.player_at(0)->hole;
  act("ann", fold());  // before the flop
  EXPECT_EQ(room.show_cards("dan", 1).error(), "you weren't in that hand");
  // Cat was seated but sat out, and dan was never at the table: the two get different answers.
  EXPECT_EQ(room.show_cards("cat", 1).error(), "you weren't dealt in");
  EXPECT_EQ(room.show_cards("ann", 0).error(), "the next hand's started: too late to show that one");

  Result<TickOutput, std::string> shown = room.show_cards("ann", 1);
  ASSERT_TRUE(shown.ok());
  const auto event = events_of<event::Shown>(*shown);
  ASSERT_EQ(event.size(), 1u);
  EXPECT_EQ(event[0].seat, 0u);
  EXPECT_EQ(event[0].cards, anns);
  EXPECT_EQ(event[0].hand, "") << "no board, no description";
  // Showing also updates the records, both ann's own list of hands and the player card that ben
  // can open.
  EXPECT_TRUE(room.player_hands["ann"].front().shown);
  EXPECT_EQ(room.player_card(0, "ben", std::nullopt)->hands[0].cards, anns);
  // Replayed in the history, to everyone.
  const auto replay = room.history("wes", 1)->events;
  EXPECT_TRUE(std::holds_alternative<event::Shown>(replay.back()));

  Result<TickOutput, std::string> again = room.show_cards("ann", 1);
  ASSERT_TRUE(again.ok());
  // Showing the same cards twice is accepted but tells the table nothing new.
  EXPECT_TRUE(again->messages.empty());
}

TEST_F(ShowTest, AnOlderHandIsTooLateEvenBetweenHands) {
  act("ann", fold());
  at(now + 3000);
  until_dealt();
  act(name_to_act(), fold());
  // No hand is in play, so the refusal below is due to the number: hand 2 is the latest, and hand
  // 1 can no longer be shown.
  ASSERT_FALSE(room.hand_in_play());
  EXPECT_EQ(room.show_cards("ann", 1).error(), "the next hand's started: too late to show that one");
}

// The hunt is open to seated players and watchers, once per hand. Ann and ben check to the turn
// and ann folds there, so four board cards were dealt, three on the flop and one on the turn.
TEST_F(ShowTest, TheRabbitIsHuntedOnceAndHoldsTheNextHand) {
  EXPECT_EQ(room.rabbit("ann", "Ann", 1, now).error(), "the next hand's started: too late for the rabbit");
  act("ann", call());
  act("ben", check());  // the flop
  act("ben", check());
  act("ann", check());  // the turn
  act("ben", raise_to(20));
  act("ann", fold());
  ASSERT_TRUE(room.last_rabbit);
  EXPECT_EQ(room.last_rabbit->had, 4u) << "ended on the turn";
  EXPECT_EQ(room.rabbit("stranger", "S", 1, now).error(), "follow the table to do that");
  EXPECT_EQ(room.rabbit("ann", "Ann", 2, now).error(), "there's no rabbit to hunt for that hand");

  // Read before the hunt, since the hunt may move it.
  const std::uint64_t due = idle().start_at_ms;
  now += 500;
  // Wes has no seat; watching is enough to be let through where the stranger was refused.
  room.watch("wes");
  Result<TickOutput, std::string> hunted = room.rabbit("wes", "Wes", 1, now);
  ASSERT_TRUE(hunted.ok());
  const auto msg = messages<msg::Rabbit>(*hunted);
  ASSERT_EQ(msg.size(), 1u);
  EXPECT_EQ(msg[0].second.by, "Wes");
  EXPECT_EQ(msg[0].second.had, 4u);
  EXPECT_EQ(msg[0].second.board, room.last_rabbit->board);
  Cards dealt;
  for (const Cards& c : game::street_cards(room.past_hands.back().log)) dealt.insert(dealt.end(), c.begin(), c.end());
  // The street cards logged in the hand, joined in order, must be the first four of the rabbit's
  // board: the hunt extends the real board and doesn't replace it.
  EXPECT_EQ(Cards(msg[0].second.board.begin(), msg[0].second.board.begin() + 4), dealt);
  // The start is pushed back but never brought forward. The fold set it 3000 ms ahead; the hunt
  // 500 ms later moves it to 7500 ms after the fold.
  EXPECT_EQ(idle().start_at_ms, std::max(due, now + 7000));

  Result<TickOutput, std::string> second = room.rabbit("ann", "Ann", 1, now);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->messages.empty());
  // A second hunt changes nothing, and the first hunter keeps the credit.
  EXPECT_EQ(room.last_rabbit->by, "Wes");
}

TEST_F(CommandsTest, EmotesComeFromSeatsAndAreShort) {
  sit("ann", 0);
  EXPECT_EQ(room.emote("wes", "e:gg").error(), "sit down to send those");
  // Sixteen letters of two bytes each, so 32 bytes are accepted; one more character is refused.
  const std::string sixteen = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  ASSERT_EQ(sixteen.size(), 32u);
  Result<TickOutput, std::string> ok = room.emote("ann", sixteen);
  ASSERT_TRUE(ok.ok());
  const auto sent = messages<msg::Emote>(*ok);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, std::nullopt);
  EXPECT_EQ(sent[0].second.seat, 0u);
  EXPECT_EQ(sent[0].second.emote, sixteen);
  EXPECT_EQ(room.emote("ann", sixteen + "x").error(), "that isn't an emote");
}

TEST_F(CommandsTest, OnePrizeBoxAtATime) {
  sit("ann", 0);
  TickOutput out;
  ASSERT_TRUE(room.drop_prize(Prize{100, std::nullopt, "gm"}, out).ok());
  EXPECT_EQ(snapshot_for(out, "ann")->prize, (Prize{100, std::nullopt, "gm"}));
  EXPECT_EQ(room.drop_prize(Prize{5, std::nullopt, "gm"}, out).error(),
            "there's a prize box on this table already: it goes to the next hand's winner");
  // A new room without a box, so the tournament is the one reason left to refuse.
  Room t = make();
  t.tourney = 3;
  EXPECT_EQ(t.drop_prize(Prize{5, std::nullopt, "gm"}, out).error(), "not at a tournament's table");
}

TEST_F(CommandsTest, ClosingDuringAHandVoidsIt) {
  sit("ann", 0);
  sit("ben", 1);
  bot(2);
  at(now + 3000);
  until_dealt();
  act(name_to_act(), raise_to(200));
  // Dan sits down during the hand and isn't in it, so his 600 comes back simply as his stack.
  sit("dan", 3, 600);
  const TickOutput closed = room.close();
  const auto cash = results<result::Cash>(closed);
  ASSERT_EQ(cash.size(), 3u) << "every member; the bot's chips go nowhere";
  EXPECT_EQ(cash[0].name, "ann");
  // Blinds and the raise to 200 are undone: ann and ben each get their full 1000, whoever made the
  // raise. The payments follow seat order.
  EXPECT_EQ(cash[0].chips, 1000u);
  EXPECT_EQ(cash[1].chips, 1000u);
  EXPECT_EQ(cash[2].name, "dan");
  EXPECT_EQ(cash[2].chips, 600u);
  const auto msg = messages<msg::Closed>(closed);
  ASSERT_EQ(msg.size(), 1u);
  EXPECT_EQ(msg[0].first, std::nullopt);
  EXPECT_EQ(msg[0].second.table, 7u);
}

TEST_F(CommandsTest, ClosingGivesALeaverBackWhatTheyPutIntoTheVoidHand) {
  sit("ann", 0);
  sit("ben", 1);
  sit("cat", 2);
  at(now + 3000);
  until_dealt();
  act("ann", call());                         // 10 in
  act("ben", fold());                         // the small blind's 5 stays in the pot
  Result<TickOutput, std::string> left = room.stand("ben", now);
  ASSERT_TRUE(left.ok());
  // Ben has folded, so he leaves in mid-hand with his stack, while his blind remains in the pot.
  EXPECT_EQ(results<result::Cash>(*left)[0].chips, 995u);
  const auto cash = results<result::Cash>(room.close());
  ASSERT_EQ(cash.size(), 3u);
  EXPECT_EQ(cash[0], (result::Cash{"ann", 1000}));
  EXPECT_EQ(cash[1], (result::Cash{"cat", 1000}));
  // Paid after those still seated. With the 995 from before, ben has his 1000 again.
  EXPECT_EQ(cash[2], (result::Cash{"ben", 5})) << "the hand is void: ben's blind goes back to him";
}

}  // namespace
}  // namespace qev::poker::testing
