/*
 * Checks what a poker room tells each person about its table. Most tests seat members or bots,
 * move the clock on until a hand is dealt, act, and then compare what the room reports with the
 * state of its game. A viewer's name decides which hole cards, legal choices and private events
 * come back, so the same moment is often read under several names. Other tests write the room's
 * fields directly to reach states that would take many hands of play. The rest cover the lobby
 * row, the choice of a bot's profile and who receives messages.
 */
#include "poker/room/fixture.hpp"

namespace qev::poker::testing {
namespace {

// Three members in seats 0, 2 and 4 and a watcher; hand 1 dealt. Dealing
// order: seat 2 (small blind), 4 (big blind), 0 (button, first to act).
class ViewsTest : public RoomTest {
 protected:
  void SetUp() override {
    sit("ann", 0);
    sit("ben", 2);
    sit("cat", 4);
    room.watch("wes");
    at(now + 3000);
    until_dealt();
  }
  // Reads the cards from the game itself, past any hiding a view does, so a view can be compared
  // with them. The seat must hold a player, since the result of player_at is dereferenced
  // unchecked.
  Cards hole(SeatIndex seat) const { return room.game.player_at(seat)->hole; }
};

TEST_F(ViewsTest, AWatcherSeesNoHoleCards) {
  const TableView v = room.view_for("wes");
  EXPECT_FALSE(v.my_seat);
  EXPECT_FALSE(v.legal);
  // A view has an entry for every seat, and an empty seat is a null entry, so each is tested
  // before use.
  for (const auto& seat : v.seats) {
    if (seat) {
      EXPECT_TRUE(seat->cards.empty()) << seat->player;
    }
  }
  const TableView nobody = room.view_for(std::nullopt);
  for (const auto& seat : nobody.seats) {
    if (seat) {
      EXPECT_TRUE(seat->cards.empty());
    }
  }
}

TEST_F(ViewsTest, APlayerSeesTheirOwnCardsAndChoicesOnTheirTurn) {
  const TableView ann = room.view_for("ann");
  EXPECT_EQ(ann.my_seat, 0u);
  EXPECT_EQ(ann.seats[0]->cards, hole(0));
  EXPECT_TRUE(ann.seats[2]->cards.empty());
  ASSERT_TRUE(ann.legal);
  EXPECT_EQ(*ann.legal, *room.game.legal(0));
  const TableView ben = room.view_for("ben");
  EXPECT_EQ(ben.seats[2]->cards, hole(2));
  EXPECT_TRUE(ben.seats[0]->cards.empty());
  EXPECT_FALSE(ben.legal) << "not ben's turn";
  // It is still ann's turn here; the flag alone must take her choices out of the view.
  room.bomb_live = true;
  EXPECT_FALSE(room.view_for("ann").legal);
}

TEST_F(ViewsTest, ShownCardsAreSeenByEveryoneWhileTheHandIsPlayed) {
  // Written straight into the log of the running hand, so the view has to find shown cards there;
  // no play has led to a show. Only seat 2 is opened by it, and seat 0 stays hidden from the
  // watcher.
  room.hand_in_play()->log.push_back(LoggedEvent{std::nullopt, event::Shown{2, hole(2), ""}});
  EXPECT_EQ(room.view_for("wes").seats[2]->cards, hole(2));
  EXPECT_EQ(room.view_for("ann").seats[2]->cards, hole(2));
  EXPECT_TRUE(room.view_for("wes").seats[0]->cards.empty());
}

TEST_F(ViewsTest, TheHandInPlayAndItsSeats) {
  act("ann", raise_to(50));
  const TableView v = room.view_for("wes");
  EXPECT_EQ(v.id, 7u);
  EXPECT_EQ(v.name, "Test table");
  EXPECT_EQ(v.owner, "owner");
  EXPECT_EQ(v.buy_in, (BuyIn{20, 200}));
  ASSERT_EQ(v.seats.size(), 6u);
  EXPECT_FALSE(v.seats[1]);
  EXPECT_EQ(v.button, 0u);
  EXPECT_EQ(v.hand, 1u);
  EXPECT_EQ(v.street, Street::preflop);
  EXPECT_TRUE(v.board.empty());
  // The pot already counts bets of the street in progress: ann's 50 plus the 15 that ben and cat
  // posted as blinds. Her stack of 950 is likewise what remains of 1,000 after the bet.
  EXPECT_EQ(v.pot, 65u);
  EXPECT_EQ(v.to_act, 2u);
  const SeatView& ann = *v.seats[0];
  EXPECT_EQ(ann.player, "ann");
  EXPECT_EQ(ann.name, "Player ann");
  EXPECT_EQ(ann.stack, 950u) << "the chips behind";
  EXPECT_EQ(ann.bet, 50u);
  EXPECT_TRUE(ann.in_hand);
  EXPECT_FALSE(ann.folded);
  EXPECT_FALSE(ann.bot);
  EXPECT_EQ(ann.level, 12u);
  EXPECT_EQ(ann.card_back, "back");
  EXPECT_EQ(ann.frame, "frame");
  EXPECT_FALSE(ann.mmr);
}

TEST_F(ViewsTest, BetweenHandsNothingOfAHandShows) {
  act("ann", fold());
  // With ann out already, this fold leaves cat alone and ends the hand, so its output holds the
  // closing snapshots.
  TickOutput end = act("ben", fold());
  const TableView v = room.view_for("ann");
  EXPECT_FALSE(v.hand);
  EXPECT_FALSE(v.street);
  EXPECT_FALSE(v.to_act);
  EXPECT_TRUE(v.board.empty());
  EXPECT_EQ(v.pot, 0u);
  EXPECT_EQ(v.recent, std::vector<std::uint64_t>{1});
  EXPECT_TRUE(v.seats[0]->cards.empty()) << "not even one's own";
  EXPECT_FALSE(v.seats[0]->in_hand);
  // Everyone in the audience got a view at the end, in name order.
  std::vector<std::string> to;
  for (const auto& [who, snap] : messages<msg::Snapshot>(end)) to.push_back(*who);
  // Only the last four snapshots are compared, so earlier ones in the same output do not matter.
  EXPECT_EQ(std::vector<std::string>(to.end() - 4, to.end()), (std::vector<std::string>{"ann", "ben", "cat", "wes"}));
}

TEST_F(ViewsTest, AHandsEventsGoToTheTableAndHoleCardsToTheirOwner) {
  // Re-deal with the deal's output captured.
  act("ann", fold());
  act("ben", fold());
  // SetUp drops the output of its own deal, so hand 1 is folded out to reach a second deal whose
  // messages can be kept.
  TickOutput dealt = until_dealt();
  EXPECT_FALSE(events(dealt).empty());
  for (const GameEvent& e : events(dealt)) EXPECT_FALSE(std::holds_alternative<event::Dealt>(e));
  for (const char* who : {"ann", "ben", "cat"}) {
    const auto mine = events(dealt, std::string(who));
    ASSERT_EQ(mine.size(), 1u) << who;
    const auto& d = std::get<event::Dealt>(mine[0]);
    EXPECT_EQ(d.cards, hole(d.seat));
  }
  EXPECT_TRUE(events(dealt, std::string("wes")).empty());
}

TEST_F(RoomTest, ASeatWithoutItsInfoShowsDefaults) {
  // Sits the player down in the game and bypasses the room, so the room has no details for this
  // seat. The view must fall back to level 1 and empty strings, and the seat must count as human.
  ASSERT_TRUE(room.game.sit(3, "x", "X", 500).ok());
  const SeatView s = *room.view_for("x").seats[3];
  EXPECT_EQ(s.level, 1u);
  EXPECT_EQ(s.card_back, "");
  EXPECT_EQ(s.frame, "");
  EXPECT_FALSE(s.bot);
  EXPECT_TRUE(room.is_human(3));
}

TEST_F(RoomTest, TheLobbyRow) {
  sit("ann", 0);
  bot(1, Level::genius);
  LobbyRow row = room.lobby_entry();
  EXPECT_EQ(row.players, 1u);
  EXPECT_EQ(row.bots, 1u);
  EXPECT_EQ(row.seats, 6u);
  ASSERT_EQ(row.names.size(), 2u);
  EXPECT_EQ(row.names[0], "Player ann");
  EXPECT_EQ(row.average_pot, 0u);
  EXPECT_EQ(row.hands_per_hour, 0u);
  EXPECT_EQ(row.owner, "owner");

  // The average is cut to a whole number: 5 / 3 gives 1.
  room.recent_pots = {1, 2, 2};
  EXPECT_EQ(room.lobby_entry().average_pot, 1u);
  room.recent_ends = {kStart};
  EXPECT_EQ(room.lobby_entry().hands_per_hour, 0u) << "one hand";
  // The ends span no time at all, so a rate worked out from the span would divide by zero; 0 is
  // expected instead.
  room.recent_ends = {kStart, kStart, kStart};
  EXPECT_EQ(room.lobby_entry().hands_per_hour, 0u) << "all in the same millisecond";
  room.recent_ends.clear();
  // Sixty ends one second apart come to about 3,600 hands an hour, and the row stops at 999.
  for (std::uint64_t i = 0; i < 60; ++i) room.recent_ends.push_back(kStart + i * 1000);
  EXPECT_EQ(room.lobby_entry().hands_per_hour, 999u);
  // The ends span 7,200,000 ms, or two hours. Two gaps in that time make 1 an hour.
  room.recent_ends = {kStart, kStart + 3'600'000, kStart + 7'200'000};
  EXPECT_EQ(room.lobby_entry().hands_per_hour, 1u);
}

TEST_F(RoomTest, APlayerCardShowsHoleCardsToTheirOwnerOrOnceShown) {
  sit("ann", 0);
  bot(1);
  at(now + 3000);
  until_dealt();
  act("ann", fold());
  at(now + 3000);
  until_dealt();
  play_out();

  EXPECT_FALSE(room.player_card(5, "ann", std::nullopt)) << "an empty seat";
  EXPECT_FALSE(room.player_card(60, "ann", std::nullopt)) << "beyond the table";
  const PlayerStats lifetime{100, 40, 10, 5, 30, 12, -50, 900, "Flush"};
  const PlayerCard own = *room.player_card(0, "ann", lifetime);
  EXPECT_EQ(own.name, "Player ann");
  EXPECT_FALSE(own.bot);
  EXPECT_EQ(own.overall, lifetime);
  EXPECT_EQ(own.here.hands, 2u);
  ASSERT_EQ(own.hands.size(), 2u);
  EXPECT_EQ(own.hands[0].number, 2u) << "newest first";
  EXPECT_EQ(own.hands[0].cards.size(), 2u) << "their own cards, always";
  EXPECT_TRUE(own.hands[0].kept);
  const PlayerCard other = *room.player_card(0, "wes", lifetime);
  for (const HandLine& line : other.hands) {
    // The line's offset in the vector is its index, which is used to look up the same hand in
    // player_hands. This relies on the card listing every hand in the order the room stores them.
    const bool shown = room.player_hands["ann"][&line - other.hands.data()].shown;
    EXPECT_EQ(line.cards.empty(), !shown);
  }
  const PlayerCard bot_card = *room.player_card(1, "ann", lifetime);
  EXPECT_EQ(bot_card.bot, Level::regular);
  EXPECT_FALSE(bot_card.overall) << "a bot has no lifetime statistics";
}

TEST_F(RoomTest, AKeptHandShowsItsViewerOnlyTheirOwnPrivateEvents) {
  sit("ann", 0);
  sit("ben", 1);
  at(now + 3000);
  until_dealt();
  act("ann", fold());
  const std::optional<HandHistory> ann = room.history("ann", 1);
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->number, 1u);
  // The finished hand gives out its server seed, and hashing that seed again must produce the
  // commitment, which is how a player can check the deal.
  EXPECT_EQ(ann->dealer, room.past_hands.back().server_seed);
  EXPECT_EQ(ann->commit, fair::commit(ann->dealer));
  ASSERT_EQ(ann->seats.size(), 6u);
  // This is the stack before the blinds: heads-up both players post one, and ann has folded hers
  // away by now.
  EXPECT_EQ(ann->seats[0], std::pair(std::string("ann"), std::uint64_t{1000}));
  std::vector<SeatIndex> dealt_to;
  for (const GameEvent& e : ann->events) {
    if (const auto* d = std::get_if<event::Dealt>(&e)) dealt_to.push_back(d->seat);
  }
  EXPECT_EQ(dealt_to, std::vector<SeatIndex>{0});
  const std::optional<HandHistory> wes = room.history("wes", 1);
  for (const GameEvent& e : wes->events) EXPECT_FALSE(std::holds_alternative<event::Dealt>(e));
  // Hand 2 has not been played to its end, so there is no history of it.
  EXPECT_FALSE(room.history("ann", 2));
}

TEST_F(RoomTest, HistoryKeepsOnlyTheLastThirtyHands) {
  // Hands 10 to 39 are exactly thirty. They go straight into past_hands, so the lookups show that
  // a hand is found by its number and not its position: 10 is the front entry, and 5 was never
  // added.
  for (std::uint64_t hand = 10; hand < 40; ++hand) {
    FinishedHand kept;
    kept.hand = hand;
    room.past_hands.push_back(std::move(kept));
  }
  EXPECT_FALSE(room.history("x", 5));
  EXPECT_TRUE(room.history("x", 10));
}

TEST(ProfileFor, TakesTheFirstWordIgnoringAsciiCase) {
  EXPECT_EQ(Room::profile_for("ace smith").name, "Ace");
  EXPECT_EQ(Room::profile_for("  IVY\tthe third").name, "Ivy");
  // The whole first word has to match: "Aces" merely begins with "Ace" and gets the fallback
  // profile. On a match the name comes back in the profile's spelling, not the caller's.
  EXPECT_EQ(Room::profile_for("Aces").name, "Bot");
  EXPECT_EQ(Room::profile_for("Wren").name, "Wren");
  EXPECT_EQ(Room::profile_for("").name, "Bot");
  // The no-break space takes two bytes in UTF-8, so a test of single ASCII characters would not
  // see the word end here.
  EXPECT_EQ(Room::profile_for("Onyx\u00a0Stone").name, "Onyx") << "any Unicode white space ends the word";
}

TEST_F(RoomTest, TheAudienceIsTheWatchersAndTheSeatedMembers) {
  sit("zed", 0);
  bot(1);
  room.watch("amy");
  EXPECT_EQ(room.audience(), (std::set<std::string>{"amy", "zed"}));
  EXPECT_EQ(room.human_names(), std::vector<std::string_view>{"zed"});
  room.unwatch("zed");
  EXPECT_EQ(room.audience(), (std::set<std::string>{"amy", "zed"})) << "seated members see the table anyway";
  // One message goes to each member of the audience in name order; the bot in seat 1 gets none.
  const TickOutput views = room.refresh();
  ASSERT_EQ(views.messages.size(), 2u);
  EXPECT_EQ(views.messages[0].to, "amy");
  EXPECT_EQ(views.messages[1].to, "zed");
}

}  // namespace
}  // namespace qev::poker::testing
