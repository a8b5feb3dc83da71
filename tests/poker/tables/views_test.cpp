// What each viewer is shown of a table: the seats, the clock, the round so
// far without what must stay hidden (the dealer's hole card, other players'
// tiles), the viewer's own seat and stakes, the lobby rows, and the wire
// form of the edge cases clients rely on.
#include <gtest/gtest.h>

#include <memory>

#include "fixture.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/tables/bacroom.hpp"
#include "poker/tables/bjroom.hpp"
#include "poker/tables/crapsroom.hpp"
#include "poker/tables/domroom.hpp"
#include "poker/tables/rlroom.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker::tables {
namespace views_test {

using testing::accepted;
using testing::filled;
using testing::kStart;
using testing::look;
using testing::messages_to;
using testing::Table;

// Finds the part only as one unbroken run, so an expected string that spans several fields also
// fixes their order and that nothing stands between them.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(Views, AnEmptyTableShowsEmptySeatsAndNothingYet) {
  Table<BjRoom> t(10u, 1000u);
  const std::string json = to_json(PokerMsg(t.room.watch("wendy", kStart)));
  // An empty seat is written as null and keeps its place, so a client can take the index in the
  // list as the seat number.
  EXPECT_TRUE(contains(json, R"("seats":[null,null,null,null,null,null,null])")) << json;
  EXPECT_TRUE(contains(json, R"("stage":"waiting","ms_left":0,"round_no":1)")) << json;
  EXPECT_TRUE(contains(json, R"("round":null,"last":null,"my_seat":null)")) << json;
  // The whole row is compared, so the fields not named here, such as the number of people, must
  // hold their defaults: a watcher does not count.
  EXPECT_EQ(t.room.lobby_entry(), (TableRow{.id = 1, .name = "Table", .min_bet = 10, .max_bet = 1000}));

  Table<DomRoom> d(Kind::solo, 500u);
  const std::string dom = to_json(PokerMsg(d.room.watch("wendy", kStart)));
  EXPECT_TRUE(contains(dom, R"("hand":null,"last":null,"result":null,"my_seat":null,"cap":8)")) << dom;
  EXPECT_FALSE(d.room.lobby_entry().playing);

  Table<CrapsRoom> c(10u, 1000u);
  const std::string craps = to_json(PokerMsg(c.room.watch("wendy", kStart)));
  EXPECT_TRUE(contains(craps, R"("point":null)")) << craps;
  EXPECT_EQ(c.room.lobby_entry().point, std::nullopt);
}

TEST(Views, ABlackjackRoundHidesTheHoleCardUntilItIsOver) {
  // The first of alice's seeds that deals her a hand to play.
  std::unique_ptr<Table<BjRoom>> table;
  TickOutput out;
  // A deal can be over at once, and then there is no hidden card to look at. Each try therefore
  // starts a new table with the next seed, so nothing carries over from the last one, and the loop
  // ends with the first table still in its round.
  for (std::uint8_t b = 1; !table || table->room.stage != Stage::round; ++b) {
    table = std::make_unique<Table<BjRoom>>(10u, 1000u);
    accepted(table->room.sit("alice", "Alice", look(), 2, kStart));
    // Wendy has to be watching before the tick, or its output would hold no view for her.
    table->room.watch("wendy", kStart);
    accepted(table->room.bet("alice", 100, filled(b), kStart));
    out = table->tick_at(kStart + 1'200);
    // Phase 0 is the insurance question, which has to be answered before alice can play. Declining
    // may also end the round, and the loop then tries another seed. The answer replaces out, so
    // out holds the views of the latest call.
    if (table->room.stage == Stage::round && table->room.round->table.phase == 0)
      out = accepted(table->room.act("alice", BjAction::no_insurance, table->now));
  }
  Table<BjRoom>& t = *table;
  {
    // Everyone at the table gets the same round, each with their own seat.
    ASSERT_EQ(testing::viewers(out), (std::vector<std::string>{"alice", "wendy"}));
    // One call may send several views to the same person; the last is the current one.
    const BjView mine = messages_to<msg::Bj>(out, "alice").back().view;
    const BjView theirs = messages_to<msg::Bj>(out, "wendy").back().view;
    EXPECT_EQ(mine.my_seat, 2);
    EXPECT_EQ(theirs.my_seat, std::nullopt);
    EXPECT_EQ(mine.stage, BjStage::playing);
    EXPECT_EQ(mine.ms_left, 20'000u);
    ASSERT_TRUE(mine.round);
    EXPECT_TRUE(mine.round->hole_hidden);
    // The hidden card is left out of the list altogether, with only the flag to tell of it, so the
    // list has one card.
    EXPECT_EQ(mine.round->dealer.size(), 1u);
    EXPECT_EQ(theirs.round, mine.round);
    EXPECT_EQ(mine.seats[2]->bet, 100u);
    EXPECT_EQ(mine.seats[2]->card_back, "ember");
    const std::string json = to_json(PokerMsg(msg::Bj{theirs}));
    // The closing bracket right after the first card proves that no second one is sent on the
    // wire.
    EXPECT_TRUE(contains(json, "\"dealer\":[\"" + t.room.round->table.dealer[0].fmt() + "\"]")) << json;
    // Alice is the only player, so standing lets the dealer finish and the room settle within this
    // same call.
    out = accepted(t.room.act("alice", BjAction::stand, t.now));
  }
  ASSERT_EQ(t.room.stage, Stage::results);
  const BjView after = messages_to<msg::Bj>(out, "wendy").back().view;
  EXPECT_EQ(after.stage, BjStage::settled);
  ASSERT_TRUE(after.round);
  EXPECT_FALSE(after.round->hole_hidden);
  // At least two cards, because the dealer may have drawn more after turning the hole card over.
  EXPECT_GE(after.round->dealer.size(), 2u);
  ASSERT_TRUE(after.last);
  // The stake is remembered as a pair of seat and chips, here 100 at seat 2, while the seat's own
  // bet goes back to zero.
  EXPECT_EQ(after.last->bets, (std::vector<std::pair<std::uint8_t, std::uint64_t>>{{2, 100}}));
  EXPECT_EQ(after.seats[2]->bet, 0u);
  // The final table stays on show until the next deal.
  t.tick_at(t.room.deadline);
  EXPECT_EQ(t.room.view("wendy", t.now).round, after.round);
  // Only alice counts as one of the people; wendy is just watching.
  EXPECT_EQ(t.room.lobby_entry().people, 1u);
}

TEST(Views, ADominoPlayerSeesHisOwnTilesAndNobodyElses) {
  Table<DomRoom> t(Kind::pairs, 100u);
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 2, kStart));
  accepted(t.room.ready("alice", 100, filled(1), kStart));
  accepted(t.room.ready("bob", 200, filled(2), kStart));
  t.room.watch("wendy", kStart);
  // Both members are ready; the tick at the deadline deals the hand, and the two seats left open
  // are played too, which makes four hands.
  t.tick_at(t.room.deadline);
  ASSERT_TRUE(t.room.round);
  const auto& hand = t.room.round->hand;
  const DomView alice = t.room.view("alice", t.now);
  const DomView bob = t.room.view("bob", t.now);
  const DomView wendy = t.room.view("wendy", t.now);
  EXPECT_EQ(alice.stage, DomStage::playing);
  // The cap is 1 while the hand runs and back at 8 once it is over, as the end of this test
  // checks.
  EXPECT_EQ(alice.cap, 1u);
  EXPECT_TRUE(t.room.lobby_entry().playing);
  ASSERT_TRUE(alice.hand && bob.hand && wendy.hand);
  // At a pairs table the place in the hand equals the seat, so bob at seat 2 holds hands[2].
  EXPECT_EQ(alice.hand->mine, hand.hands[0]);
  EXPECT_EQ(bob.hand->mine, hand.hands[2]);
  EXPECT_TRUE(wendy.hand->mine.empty());
  EXPECT_TRUE(alice.hand->shown.empty());
  EXPECT_EQ(alice.my_seat, 0);
  EXPECT_EQ(wendy.my_seat, std::nullopt);
  // How many tiles each hand holds is open to every viewer; which tiles they are is not.
  EXPECT_EQ(alice.hand->counts, (std::vector<std::uint8_t>{10, 10, 10, 10}));
  // alice leaves: she is still shown her place and her tiles in the hand.
  t.room.leave("alice", t.now);
  // Her seat is already empty, as checked below, so the view must take her place from the running
  // hand and not from the seats.
  EXPECT_EQ(t.room.view("alice", t.now).my_seat, 0);
  EXPECT_EQ(t.room.view("alice", t.now).hand->mine, t.room.round->hand.hands[0]);
  EXPECT_FALSE(t.room.view("alice", t.now).seats[0]);
  // Jumps to the moment each turn runs out, so the hand plays on without anybody acting. The bound
  // turns a hand that never ends into a failure.
  for (int n = 0; t.room.round; ++n) {
    ASSERT_LT(n, 1'000) << "the hand never ends";
    t.tick_at(t.room.round->turn_at);
  }
  // Once the hand is over everyone sees every hand.
  const DomView over = t.room.view("wendy", t.now);
  ASSERT_TRUE(over.hand);
  EXPECT_EQ(over.hand->shown.size(), 4u);
  ASSERT_TRUE(over.result && over.last);
  EXPECT_EQ(over.result->paid.size(), 4u);
  EXPECT_EQ(over.cap, 8u);
}

// How a domino hand ended, as its reveal and its final picture tell it,
// names seats: the same seats the result pays.
TEST(Views, ADominoHandEndsBySeatsInItsRevealAndItsPicture) {
  namespace dom = casino::domino;
  const struct {
    const char* name;
    Kind kind;
    dom::Over over;  // as the rules would have ended the hand (by places and sides)
    std::string revealed;
    std::vector<std::uint8_t> winners;
  } cases[] = {
      // Three members at seats 1, 2 and 3 of a solo table.
      {"solo, went out", Kind::solo, dom::WentOut{.player = 0},
       R"({"by":"domino","player":1,"capicua":false,"chiva":false})", {1}},
      {"solo, blocked", Kind::solo, dom::Blocked{.winners = {1, 2}, .pips = {1, 4, 4}},
       R"({"by":"blocked","winners":[2,3],"pips":[1,4,4]})", {2, 3}},
      // alice at seat 0 and three bots: sides 0 (seats 0, 2) and 1 (seats 1, 3).
      {"pairs, blocked", Kind::pairs, dom::Blocked{.winners = {1}, .pips = {2, 1}},
       R"({"by":"blocked","winners":[1,3],"pips":[0,0,2,1]})", {1, 3}},
      {"pairs, folded", Kind::pairs, dom::Folded{.winner = 0, .player = 2}, R"({"by":"fold","winner":2})", {0, 2}},
  };
  // The outcome is put into the hand directly instead of being played out, so each way of ending
  // can be tested without finding a deal that leads to it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table<DomRoom> t(c.kind, 100u);
    if (c.kind == Kind::solo) {
      const char* names[] = {"alice", "bob", "carol"};
      for (std::uint8_t i = 0; i < 3; ++i) {
        // The solo players sit one seat higher than their place in the hand, so place 0 is seat 1.
        // With equal numbers, a mix-up of places and seats would go unnoticed.
        accepted(t.room.sit(names[i], names[i], look(), i + 1u, kStart));
        accepted(t.room.ready(names[i], 100, filled(i), kStart));
      }
    } else {
      accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
      accepted(t.room.ready("alice", 100, filled(1), kStart));
    }
    t.tick_at(t.room.deadline);
    ASSERT_TRUE(t.room.round);
    dom::DomHand& hand = t.room.round->hand;
    // The tiles are chosen to match the pips revealed, one figure for each hand: 0+1, 2+2 and 0+4
    // give 1, 4, 4 at the solo table. At the pairs table the hands give 0, 0, 2, 1, although the
    // rules' outcome holds one sum for each side, 2 and 1.
    hand.hands = c.kind == Kind::solo ? std::vector<std::vector<requests::Tile>>{{{0, 1}}, {{2, 2}}, {{0, 4}}}
                                      : std::vector<std::vector<requests::Tile>>{{}, {}, {{0, 2}}, {{0, 1}}};
    hand.over = c.over;
    // The hand is already marked as over, so this tick has only to settle it and fill in the
    // reveal, the picture and the result.
    t.tick_at(t.room.round->turn_at);
    ASSERT_TRUE(t.room.last && t.room.hand && t.room.result);
    EXPECT_EQ(t.room.last->seats, (c.kind == Kind::solo ? std::vector<std::uint8_t>{1, 2, 3}
                                                         : std::vector<std::uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(json::to_json(t.room.last->over), c.revealed);
    EXPECT_EQ(t.room.hand->over, t.room.last->over);
    // A side's win pays both its seats: the fold won by side 0 names seats 0 and 2.
    EXPECT_EQ(t.room.result->winners, c.winners);
  }
}

TEST(Views, ACrapsPlayerWhoLeftSeesTheLineHeLeft) {
  Table<CrapsRoom> t(10u, 1000u);
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
  accepted(t.room.add_bot(2, kStart, t.random));
  CrapsBets line{};
  line.pass = 100;
  accepted(t.room.place_bets("alice", line, filled(1), false, kStart));
  // The point is set by hand because odds go behind a pass line only once there is one; throwing
  // for it would leave the number to chance.
  t.room.point = 8;
  line.pass_odds = 500;
  accepted(t.room.place_bets("alice", line, filled(1), false, kStart));
  // The line stays on the table without her, and her view shows it under left. For bob, who is
  // still seated, left is empty.
  t.room.leave("alice", kStart);
  const CrapsView alice = t.room.view("alice", kStart);
  EXPECT_EQ(alice.left.pass, 100u);
  EXPECT_EQ(alice.left.pass_odds, 500u);
  EXPECT_EQ(t.room.view("bob", kStart).left, CrapsBets{});
  // The dice have passed to bob at seat 1, the only member still seated.
  EXPECT_EQ(alice.shooter, 1);
  EXPECT_EQ(alice.point, 8);
  // The bot was drawn at random, so the expected text is worked out from its own profile. A
  // member's style is empty.
  EXPECT_EQ(alice.seats[2]->style, CrapsRoom::style_text(t.room.seats[2]->profile->table_style));
  EXPECT_EQ(t.room.view("bob", kStart).seats[1]->style, "");
  // Alice's line is still in play, but she no longer counts: one person, one bot.
  EXPECT_EQ(t.room.lobby_entry(), (CrapsRow{.id = 1, .name = "Table", .min_bet = 10, .max_bet = 1000, .people = 1,
                                            .bots = 1, .point = 8}));
}

TEST(Views, RouletteAndBaccaratShowTheLastDrawAndTheHistory) {
  Table<RlRoom> r(10u, 1000u);
  accepted(r.room.sit("alice", "Alice", look(), 3, kStart));
  const std::vector<Chip> chips = {Chip{requests::Spot(requests::spot::Red{}), 10}};
  accepted(r.room.place_bets("alice", chips, filled(1), true, kStart));
  TickOutput out = r.tick_at(kStart + 1'500);
  const RlView rv = messages_to<msg::Rl>(out, "alice").back().view;
  EXPECT_EQ(rv.stage, RoundStage::shown);
  EXPECT_EQ(rv.ms_left, 12'500u);
  // The spin number already belongs to the next spin, while last and the history tell of the one
  // just finished.
  EXPECT_EQ(rv.spin_no, 2u);
  ASSERT_TRUE(rv.last);
  EXPECT_EQ(rv.history, std::vector<std::uint8_t>{rv.last->number});
  EXPECT_EQ(rv.seats[3]->last_chips, chips);
  EXPECT_TRUE(rv.seats[3]->chips.empty());
  EXPECT_EQ(rv.my_seat, 3);

  Table<BacRoom> b(10u, 1000u);
  accepted(b.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(b.room.place_bets("alice", Bets{.player = 10}, filled(1), true, kStart));
  out = b.tick_at(kStart + 1'500);
  const BacView bv = messages_to<msg::Bac>(out, "alice").back().view;
  EXPECT_EQ(bv.stage, RoundStage::shown);
  ASSERT_EQ(bv.history.size(), 1u);
  ASSERT_TRUE(bv.last);
  EXPECT_EQ(bv.history[0].winner, bv.last->winner);
  // As at roulette, the bets of the finished round are kept as last_bets for display.
  EXPECT_EQ(bv.seats[0]->last_bets, (Bets{.player = 10}));
  const std::string json = to_json(PokerMsg(msg::Bac{bv}));
  EXPECT_TRUE(contains(json, R"("stage":"shown")")) << json;
}

}  // namespace views_test
}  // namespace qev::poker::tables
