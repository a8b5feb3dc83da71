/*
 * Plays blackjack rounds in a room whose house seed is fixed, so that the cards of round 1 can be
 * worked out before anyone bets. A search tries player seeds until the shoe starts with the cards
 * a test needs; the test then bets with that seed, ticks the room past the betting window and
 * makes its moves. Credits and booked rounds come back in the outputs of calls and ticks, which
 * the tests add together, because a round may end in either. The rest covers the betting window,
 * idle members, seats left in mid-round, closing and the bots' timing.
 */
#include "poker/tables/bjroom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixture.hpp"
#include "poker/casino/blackjack.hpp"
#include "support/search.hpp"

namespace qev::poker::tables {
namespace bjroom_test {

using casino::Shoe;
using records::BjAction;
using testing::accepted;
using testing::credits;
using testing::filled;
using testing::kStart;
using testing::look;
using testing::Pay;
using testing::refusal;
using testing::rounds;
namespace bj = casino::blackjack;

// Shared by find_seed and the Table below. If the two differed, the cards searched for would not
// be the ones dealt.
const Seed kHouse = filled(0x48);

// The first n cards of the shoe a round keyed by `key` deals from.
std::vector<Card> shoe_cards(const Seed& key, int n) {
  // The same key gives the same cards, as long as the shoe is built and drawn from just as the
  // room does it; ARevealLetsAnyoneCheckTheRound compares the two.
  FairStream stream(key);
  Shoe shoe = Shoe::new_(6);
  std::vector<Card> cards;
  for (int i = 0; i < n; ++i) cards.push_back(shoe.draw(stream));
  return cards;
}

// The first player seed (test seeds 0, 1, ...) whose round 1, with the
// bettors' seeds `others` and this one at `seat`, deals cards that `want`.
Seed find_seed(std::uint8_t seat, std::vector<SeedEntry> others, const std::function<bool(const std::vector<Card>&)>& want) {
  for (std::uint64_t k = 0; k < test::kMostTries; ++k) {
    const Seed s = fair::test_seed(k);
    // The order of the entries is part of what is tried here: the others come first and this seat
    // last, so callers pass seats lower than `seat`.
    std::vector<SeedEntry> seeds = others;
    seeds.push_back({seat, s});
    // Sixteen cards cover the deal and the draws that follow it; a `want` may not index past them.
    // The round number is fixed at 1, so a found seed fits a table's first round and no later one.
    if (want(shoe_cards(room_seed(BjRoom::kLabel, kHouse, seeds, 1), 16))) return s;
  }
  test::nothing_found("seeds");
}

// An Ace counts 11 here, so two cards that add up to 21 are an Ace and a ten-card, and two that
// add up to 11 hold no Ace.
unsigned value(Card c) { return bj::card_value(c); }
bool is_ten(Card c) { return value(c) == 10; }
bool plain_up(Card c) { return value(c) >= 2 && value(c) <= 9; }  // no insurance, no peek

// The dealer's final total: he draws from `next` while at 16 or less and
// stands on every 17.
unsigned dealer_final(std::vector<Card> dealer, const std::vector<Card>& cards, std::size_t next) {
  while (bj::hand_value(dealer).total <= 16) dealer.push_back(cards[next++]);
  return bj::hand_value(dealer).total;
}

// Plugs the known house seed into the room and keeps the limits at 10 to 1000.
struct Table : testing::Table<BjRoom> {
  Table() : testing::Table<BjRoom>(testing::House{kHouse}, 10u, 1000u) {}

  // Ticks every 200 ms until the round is over (at most a minute).
  TickOutput play_out() {
    TickOutput all;
    // Does nothing if the round is over already, and gives up quietly after 300 ticks, so callers
    // check the stage afterwards.
    for (int i = 0; i < 300 && room.stage == Stage::round; ++i) testing::add(all, tick_at(now + 200));
    return all;
  }
};

// Each case breaks one rule. Alice is refused for sitting already although seat 1 is free; seat 7
// is the first number past the last seat, 6.
TEST(BjRoom, SittingIsCheckedInOrder) {
  Table t;
  const TickOutput out = accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  EXPECT_EQ(testing::viewers(out), std::vector<std::string>{"alice"});
  EXPECT_TRUE(t.room.watchers.contains("alice"));
  EXPECT_EQ(t.room.seats[0]->look, look());
  const struct {
    const char* player;
    std::size_t seat;
    const char* text;
  } cases[] = {{"alice", 1, "you're sitting here already"},
               {"bob", 7, "there's no such seat"},
               {"bob", 0, "that seat's taken"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal(t.room.sit(c.player, "B", look(), c.seat, kStart)), c.text);
  }
}

// Refused bets leave the table idle; the first accepted one starts the 12 seconds from its own
// time, not from when the players sat down. A second bet in the same window is refused, even for
// the same amount.
TEST(BjRoom, BetsAreCheckedAndTheFirstOneOpensTheWindow) {
  Table t;
  EXPECT_EQ(refusal(t.room.bet("alice", 100, filled(1), kStart)), "sit down first");
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
  EXPECT_EQ(refusal(t.room.bet("alice", 5, filled(1), kStart)), "bets here are 10 to 1000");
  EXPECT_EQ(refusal(t.room.bet("alice", 1001, filled(1), kStart)), "bets here are 10 to 1000");
  EXPECT_EQ(t.room.stage, Stage::idle);
  accepted(t.room.bet("alice", 100, filled(1), kStart + 500));
  EXPECT_EQ(t.room.stage, Stage::betting);
  EXPECT_EQ(t.room.deadline, kStart + 500 + 12'000);
  EXPECT_EQ(refusal(t.room.bet("alice", 100, filled(1), kStart + 600)), "you've bet this round already");
  EXPECT_EQ(t.room.chips_in_play("alice"), 100u);
  accepted(t.room.bet("bob", 200, filled(2), kStart + 2'000));
  t.tick_at(t.room.deadline);
  ASSERT_EQ(t.room.stage, Stage::round);
  // Carol has no seat, yet she hears that betting is closed: the stage is checked before the seat.
  EXPECT_EQ(refusal(t.room.bet("carol", 100, filled(1), t.now)), "betting's closed: next round");
}

TEST(BjRoom, TheWindowIsCutOnceEveryHumanHasBetAndALateSitterDoesNotReopenIt) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 2, kStart));
  // The pushed words are used up in the order the room draws, so they must be queued before
  // add_bot and in this order.
  t.random.push_word(0);     // the bot's name: Ace
  t.random.push_word(3999);  // its betting time: 1500 + 3999 ms
  accepted(t.room.add_bot(4, kStart, t.random));
  EXPECT_EQ(t.room.seats[4]->player, "bot:bj:Ace");
  EXPECT_EQ(t.room.seats[4]->name, "Ace");
  EXPECT_EQ(t.room.seats[4]->look.level, kBotLevel);
  EXPECT_EQ(t.room.seats[4]->bet_at, kStart + 5'499);
  accepted(t.room.bet("alice", 100, filled(1), kStart + 1'000));
  EXPECT_EQ(t.room.deadline, kStart + 13'000);
  // A bet of 0 counts as a decision. Bob was the last human to decide, so the deadline drops from
  // 13,000 to 2,000 + 1,200 = 3,200 ms after the start.
  accepted(t.room.bet("bob", 0, filled(2), kStart + 2'000));  // sits this one out, but has decided
  EXPECT_EQ(t.room.deadline, kStart + 3'200);
  // The bot would have bet at 5,499, after the new deadline, so its time is pulled forward to 250
  // ms after bob's decision.
  EXPECT_EQ(t.room.seats[4]->bet_at, kStart + 2'250);

  // Carol arrives undecided while the cut window runs. She may still bet in what is left of it,
  // but gets no extra time.
  accepted(t.room.sit("carol", "Carol", look(), 3, kStart + 2'100));
  EXPECT_EQ(t.room.deadline, kStart + 3'200);
  t.random.push_word(4);  // Ace bets in style 1: the fifth factor, 3
  t.tick_at(kStart + 2'250);
  // The factor 3 times the table's least of 10.
  EXPECT_EQ(t.room.seats[4]->bet, 30u);
  EXPECT_TRUE(t.room.seats[4]->decided);
  // One millisecond early nothing is dealt; the window closes at the deadline itself.
  t.tick_at(kStart + 3'199);
  EXPECT_EQ(t.room.stage, Stage::betting);
  t.tick_at(kStart + 3'200);
  ASSERT_EQ(t.room.stage, Stage::round);
  // A round takes in the seats with a stake, so bob and carol are left out. The names in it are
  // the ids that get paid, which is why the bot appears with its prefix.
  ASSERT_EQ(t.room.round->players.size(), 2u);
  EXPECT_EQ(t.room.round->players[0].name, "alice");
  EXPECT_EQ(t.room.round->players[1].name, "bot:bj:Ace");
  EXPECT_EQ(t.room.seats[2]->idle_rounds, 1u);  // bob declined
  EXPECT_EQ(t.room.seats[3]->idle_rounds, 1u);  // carol never bet
}

TEST(BjRoom, BotsNeverPlayARoundByThemselves) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.add_bot(1, kStart, t.random));
  // Alice declines, which ends the window without a human stake. The room then opens a fresh
  // 12-second window instead of dealing, and the bot starts it undecided and with nothing down.
  accepted(t.room.bet("alice", 0, filled(1), kStart));
  t.tick_at(t.room.deadline);
  EXPECT_EQ(t.room.stage, Stage::betting);
  EXPECT_EQ(t.room.deadline, t.now + 12'000);
  EXPECT_EQ(t.room.seats[1]->bet, 0u);
  EXPECT_FALSE(t.room.seats[1]->decided);
  EXPECT_EQ(t.room.seats[0]->idle_rounds, 1u);
  EXPECT_FALSE(t.room.round.has_value());
}

TEST(BjRoom, AHumanWithoutABetIsStoodUpAtTheFifthDeadline) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  // With someone seated, a tick opens the window even though no bet was made.
  t.tick_at(kStart);
  ASSERT_EQ(t.room.stage, Stage::betting);
  for (int i = 1; i <= 4; ++i) {
    // Each tick lands on the deadline and closes one empty window, adding 1 to the count. The
    // fifth one takes the seat away, but alice goes on watching, and the table, now without
    // players, falls idle.
    t.tick_at(t.room.deadline);
    ASSERT_TRUE(t.room.seats[0]) << i;
    EXPECT_EQ(t.room.seats[0]->idle_rounds, static_cast<std::uint32_t>(i));
  }
  t.tick_at(t.room.deadline);
  EXPECT_FALSE(t.room.seats[0]);
  EXPECT_TRUE(t.room.watchers.contains("alice"));
  EXPECT_EQ(t.room.stage, Stage::idle);
}

TEST(BjRoom, ABetStartsTheIdleCountAgain) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  t.tick_at(kStart);
  for (int i = 0; i < 3; ++i) t.tick_at(t.room.deadline);
  EXPECT_EQ(t.room.seats[0]->idle_rounds, 3u);
  // The count goes back to 0 with the bet itself, not at the end of the round.
  accepted(t.room.bet("alice", 10, filled(1), t.now));
  EXPECT_EQ(t.room.seats[0]->idle_rounds, 0u);
}

// One seat: alice at seat 0 bets `bet` with `seed`; the round is dealt when
// the cut window ends.
void deal_alone(Table& t, const Seed& seed, std::uint64_t bet, TickOutput& out) {
  // With one human the bet cuts the window at once, so the deal comes 1,200 ms later. The deal's
  // output goes into `out`, because a natural is paid in that very tick.
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.bet("alice", bet, seed, kStart));
  testing::add(out, t.tick_at(kStart + 1'200));
}

TEST(BjRoom, ANaturalIsPaidThreeToTwoAtTheDeal) {
  // Player card, dealer up, player card, hole.
  const Seed seed = find_seed(0, {}, [](const std::vector<Card>& c) {
    // A plain up card keeps the insurance offer and the dealer's peek out of the way, so the round
    // has nothing to wait for.
    return value(c[0]) + value(c[2]) == 21 && plain_up(c[1]);
  });
  Table t;
  TickOutput out;
  deal_alone(t, seed, 100, out);
  // The round is over within the dealing tick: no move was open to alice. She gets her 100 back
  // and 150 more.
  ASSERT_EQ(t.room.stage, Stage::results);
  EXPECT_EQ(t.room.deadline, kStart + 1'200 + 6'500);
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 250}}));
  const auto booked = rounds(out);
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(booked[0].first, "alice");
  const auto& o = std::get<casino::outcome::Blackjack>(booked[0].second);
  EXPECT_EQ(o.wagered, 100u);
  EXPECT_EQ(o.paid, 250u);
  EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
}

TEST(BjRoom, AStoodTwentyIsPaidByTheDealersFinalTotal) {
  const Seed seed = find_seed(0, {}, [](const std::vector<Card>& c) {
    // Two ten-cards make 20 without being a natural, so alice gets a turn.
    return is_ten(c[0]) && is_ten(c[2]) && plain_up(c[1]);
  });
  const std::vector<Card> cards = shoe_cards(room_seed(BjRoom::kLabel, kHouse, {{0, seed}}, 1), 16);
  // Cards 0 to 3 are the deal and alice takes none, so the dealer draws from index 4 on.
  const unsigned dealer = dealer_final({cards[1], cards[3]}, cards, 4);
  // Over 21 or under 20 the bet comes back doubled; 20 is a push; 21 wins.
  const std::uint64_t expected = dealer > 21 || dealer < 20 ? 200 : dealer == 20 ? 100 : 0;

  Table t;
  TickOutput out;
  deal_alone(t, seed, 100, out);
  ASSERT_EQ(t.room.stage, Stage::round);
  EXPECT_EQ(t.room.round->step_at, t.now + 20'000);  // the member's time for a move
  // Standing is open and costs nothing. That differs from an empty answer, which means the move
  // can't be made.
  EXPECT_EQ(t.room.action_stake("alice", BjAction::stand), 0u);
  // Alice is the last to act, so her one move also plays the dealer's hand and settles the round.
  testing::add(out, accepted(t.room.act("alice", BjAction::stand, t.now + 3'000)));
  ASSERT_EQ(t.room.stage, Stage::results);
  EXPECT_EQ(testing::credited(out, "alice"), expected) << "dealer " << dealer;
  ASSERT_EQ(rounds(out).size(), 1u);
  EXPECT_EQ(std::get<casino::outcome::Blackjack>(rounds(out)[0].second).paid, expected);
}

TEST(BjRoom, ADoubleChargesTheHandsBetAndPaysOnIt) {
  const Seed seed = find_seed(0, {}, [](const std::vector<Card>& c) {
    return value(c[0]) + value(c[2]) == 11 && plain_up(c[1]);
  });
  const std::vector<Card> cards = shoe_cards(room_seed(BjRoom::kLabel, kHouse, {{0, seed}}, 1), 16);
  const unsigned mine = 11 + value(cards[4]);  // no Ace among the first two: an Ace now counts 1 or 11
  // A double takes one card. On 11 it can't bust: a ten-card gives 21, and an Ace would give 22
  // and therefore counts 1, for 12.
  const unsigned player = value(cards[4]) == 11 ? 12 : mine;
  // Card 4 went to alice's double, so the dealer's draws start at index 5.
  const unsigned dealer = dealer_final({cards[1], cards[3]}, cards, 5);
  // The stake is 40 + 40 = 80, so a win brings 160 and a push 80.
  const std::uint64_t expected = dealer > 21 || dealer < player ? 160 : dealer == player ? 80 : 0;

  Table t;
  TickOutput out;
  deal_alone(t, seed, 40, out);
  ASSERT_EQ(t.room.stage, Stage::round);
  EXPECT_EQ(t.room.action_stake("alice", BjAction::double_), 40u);
  EXPECT_EQ(t.room.action_stake("bob", BjAction::double_), std::nullopt);
  testing::add(out, accepted(t.room.act("alice", BjAction::double_, t.now + 1'000)));
  testing::add(out, t.play_out());
  EXPECT_EQ(testing::credited(out, "alice"), expected) << "player " << player << " dealer " << dealer;
  const auto o = std::get<casino::outcome::Blackjack>(rounds(out).at(0).second);
  EXPECT_EQ(o.wagered, 80u);
  EXPECT_TRUE(o.hands[0].doubled);
}

TEST(BjRoom, InsuranceCostsHalfTheBaseRoundedDown) {
  // Rank 12 is the Ace, the up card that opens the insurance offer.
  const Seed seed = find_seed(0, {}, [](const std::vector<Card>& c) { return c[1].rank() == 12; });
  Table t;
  TickOutput out;
  deal_alone(t, seed, 25, out);
  ASSERT_EQ(t.room.stage, Stage::round);
  // Half of 25 is 12.5, and the half chip is dropped.
  EXPECT_EQ(t.room.action_stake("alice", BjAction::insure), 12u);
  EXPECT_EQ(t.room.action_stake("alice", BjAction::hit), std::nullopt);  // not open during the offer
  EXPECT_EQ(refusal(t.room.act("bob", BjAction::insure, t.now)), "you aren't sitting here");
}

TEST(BjRoom, AMemberWhoLetsTheClockRunOutStands) {
  const Seed seed = find_seed(0, {}, [](const std::vector<Card>& c) {
    // Under 21 there is no natural, so the room has to wait for alice's move.
    return value(c[0]) + value(c[2]) < 21 && plain_up(c[1]);
  });
  Table t;
  TickOutput out;
  deal_alone(t, seed, 100, out);
  ASSERT_EQ(t.room.stage, Stage::round);
  // A tick just before the limit must not move for her; the one at the limit stands, and the stand
  // is booked like a move of her own.
  t.tick_at(t.room.round->step_at - 1);
  EXPECT_TRUE(t.room.round->table.log.empty());
  testing::add(out, t.tick_at(t.room.round->step_at));
  EXPECT_EQ(t.room.stage, Stage::results);
  EXPECT_EQ(std::get<casino::outcome::Blackjack>(rounds(out).at(0).second).actions,
            std::vector<BjAction>{BjAction::stand});
}

TEST(BjRoom, ARevealLetsAnyoneCheckTheRound) {
  // This seed isn't searched for, so the cards may be anything, a natural included. The checks
  // below therefore hold for any course of the round.
  const Seed seed = filled(0x5a);
  Table t;
  TickOutput out;
  deal_alone(t, seed, 100, out);
  // Reading the commitment after the deal is still in time, since it stays the same until the
  // pause is over.
  const Seed shown = t.room.commit;
  t.play_out();
  ASSERT_EQ(t.room.stage, Stage::results);
  ASSERT_TRUE(t.room.last);
  EXPECT_EQ(t.room.last->round, 1u);
  EXPECT_EQ(fair::commit(t.room.last->house), shown);
  EXPECT_EQ(t.room.last->seeds, (std::vector<SeedEntry>{{0, seed}}));
  // Deals again from nothing but the revealed house seed, the revealed player seeds and the round
  // number. The first card is alice's and the second the dealer's up card.
  const std::vector<Card> cards = shoe_cards(room_seed(BjRoom::kLabel, t.room.last->house, t.room.last->seeds, 1), 2);
  EXPECT_EQ(t.room.last->seats.at(0).hands.at(0).cards.at(0), cards[0]);
  EXPECT_EQ(t.room.last->dealer.at(0), cards[1]);
  ASSERT_TRUE(t.room.shown);
  EXPECT_FALSE(t.room.shown->hole_hidden);
  // The next round's seed is drawn when the pause ends.
  EXPECT_EQ(t.room.commit, shown);
  t.tick_at(t.room.deadline);
  EXPECT_EQ(t.room.round_no, 2u);
  EXPECT_NE(t.room.commit, shown);
  EXPECT_EQ(t.room.stage, Stage::betting);
}

// Two bettors, alice at seat 0 and bob at seat 1, dealt cards that `want`
// (in the order alice, bob, up card, alice, bob, hole card).
struct TwoSeats {
  // Alice's seed is fixed and bob's is searched for with hers already in the key; searching for
  // both apart would not work, as each changes all the cards.
  Seed alice = fair::test_seed(900);
  Seed bob;
  Table t;
  TickOutput out;

  explicit TwoSeats(const std::function<bool(const std::vector<Card>&)>& want) {
    bob = find_seed(1, {{0, alice}}, want);
    accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
    accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
    accepted(t.room.bet("alice", 100, alice, kStart));
    accepted(t.room.bet("bob", 100, bob, kStart));
    // Both bet at the start, so the window was cut to 1,200 ms by the second bet.
    testing::add(out, t.tick_at(kStart + 1'200));
  }
};

// A hand that the chart would double or split (11, or a pair of Eights).
bool chart_doubles(Card a, Card b) { return value(a) + value(b) == 11 || (value(a) == 8 && value(b) == 8); }
// Leaves out Aces and ten-cards, so no insurance or peek comes before the first turn.
bool low_up(Card c) { return value(c) >= 3 && value(c) <= 6; }

// Bob holds a hand the chart doubles or splits; nobody has a natural.
bool bob_doubles(const std::vector<Card>& c) {
  // Bob's two cards make 11 or 16, so only alice's need the check against a natural.
  return chart_doubles(c[1], c[4]) && low_up(c[2]) && value(c[0]) + value(c[3]) < 21;
}

// Alice holds 11; nobody has a natural.
bool alice_has_eleven(const std::vector<Card>& c) {
  // Here bob's hand is the one to check, since an 11 can't be a natural. He must still have a turn
  // after alice, so that the round stays open.
  return value(c[0]) + value(c[3]) == 11 && low_up(c[2]) && value(c[1]) + value(c[4]) < 21;
}

TEST(BjRoom, ASeatLeftDuringTheRoundIsPlayedWithHitAndStandAndPaidByName) {
  TwoSeats s(bob_doubles);
  BjRoom& room = s.t.room;
  ASSERT_EQ(room.stage, Stage::round);
  // Bob has to leave while someone else is in turn; leaving in turn is tested below and makes a
  // move at once.
  ASSERT_EQ(room.round->table.seats[room.round->table.turn].seat, 0);  // alice is in turn
  testing::add(s.out, room.leave("bob", s.t.now));
  EXPECT_FALSE(room.seats[1]);
  EXPECT_TRUE(room.watchers.contains("bob"));
  // His stake stays in the round under his name although the seat is empty. Until the round ends
  // no member may sit there, not even bob.
  EXPECT_EQ(room.chips_in_play("bob"), 100u);
  EXPECT_EQ(refusal(room.sit("carol", "Carol", look(), 1, s.t.now)), "that seat's in the hand being played: after it");
  EXPECT_EQ(refusal(room.sit("bob", "Bob", look(), 1, s.t.now)), "that seat's in the hand being played: after it");
  // A bot may sit there, but bob's hands stay the house's to play out.
  accepted(room.add_bot(1, s.t.now, s.t.random));

  // After alice stands, the turn comes to bob's abandoned hand, which the clock plays out through
  // the ticks.
  testing::add(s.out, accepted(room.act("alice", BjAction::stand, s.t.now)));
  testing::add(s.out, s.t.play_out());
  ASSERT_EQ(room.stage, Stage::results);
  ASSERT_TRUE(room.last);
  for (const auto& [seat, action] : room.last->actions) {
    // Alice's moves are in the same log and prove nothing about the abandoned seat.
    if (seat != 1) continue;
    EXPECT_TRUE(action == BjAction::hit || action == BjAction::stand);
  }
  const auto booked = rounds(s.out);
  ASSERT_EQ(booked.size(), 2u);
  // The round is booked to bob, not to the bot that now has his seat.
  EXPECT_EQ(booked[1].first, "bob");
  const auto& o = std::get<casino::outcome::Blackjack>(booked[1].second);
  EXPECT_EQ(o.wagered, 100u);  // nobody paid for a double or a split
  EXPECT_EQ(o.hands.size(), 1u);
  EXPECT_FALSE(o.hands[0].doubled);
  EXPECT_EQ(testing::credited(s.out, "bob"), o.paid);
  EXPECT_EQ(room.chips_in_play("bob"), 0u);
  EXPECT_EQ(room.seats[1]->bet_mult, 1u);  // bob's round was not the bot's
  // With the round settled the seat is no longer bound to it, so once the bot is gone carol can
  // sit down there, even during the pause.
  accepted(room.remove_bot(1, s.t.now));
  accepted(room.sit("carol", "Carol", look(), 1, s.t.now));
}

TEST(BjRoom, AMemberWhoLeavesInTurnStandsAtOnce) {
  TwoSeats s(bob_doubles);
  BjRoom& room = s.t.room;
  testing::add(s.out, room.leave("alice", s.t.now));
  const auto& table = room.round->table;
  ASSERT_EQ(table.log.size(), 1u);
  EXPECT_EQ(table.log[0].seat, 0);
  EXPECT_EQ(table.log[0].action, BjAction::stand);
  // The turn passes to bob with a full 20 seconds counted from the moment alice left.
  EXPECT_EQ(table.seats[table.turn].seat, 1);
  EXPECT_EQ(room.round->step_at, s.t.now + 20'000);  // bob's move
  testing::add(s.out, accepted(room.act("bob", BjAction::stand, s.t.now)));
  ASSERT_EQ(room.stage, Stage::results);
  EXPECT_EQ(rounds(s.out).at(0).first, "alice");
}

TEST(BjRoom, ClosingGivesBackStakesNotWinnings) {
  {
    // First the simple case: a bet in an open window is given back when the table closes.
    Table t;
    accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
    accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
    accepted(t.room.bet("alice", 100, filled(1), kStart));
    EXPECT_EQ(credits(t.room.close()), (std::vector<Pay>{{"alice", 100}}));
    EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
  }
  TwoSeats s(alice_has_eleven);
  BjRoom& room = s.t.room;
  ASSERT_EQ(room.stage, Stage::round);
  // The double costs another 100 on top of the 100 bet. Closing with bob still to move returns 200
  // and 100, whatever the cards would have brought.
  EXPECT_EQ(room.action_stake("alice", BjAction::double_), 100u);
  accepted(room.act("alice", BjAction::double_, s.t.now));
  ASSERT_EQ(room.stage, Stage::round);  // bob's turn
  EXPECT_EQ(room.chips_in_play("alice"), 200u);
  EXPECT_EQ(credits(room.close()), (std::vector<Pay>{{"alice", 200}, {"bob", 100}}));
  EXPECT_EQ(room.chips_in_play("alice"), 0u);
}

TEST(BjRoom, BotsThinkFourHundredToNineThousandMilliseconds) {
  Table t;
  // Alice takes the last seat and stays in every round, because bots alone are not dealt in.
  accepted(t.room.sit("alice", "Alice", look(), 6, kStart));
  for (std::size_t seat = 0; seat < 6; ++seat) accepted(t.room.add_bot(seat, kStart, t.random));
  int bot_moves = 0;
  for (int round = 0; round < 30; ++round) {
    accepted(t.room.bet("alice", 10, fair::test_seed(round), t.now));
    for (int n = 0; t.room.stage == Stage::betting; ++n) {
      ASSERT_LT(n, 1'000) << "no round dealt";
      // Steps of 100 ms give the bots their betting times on the way to the deadline.
      t.tick_at(t.now + 100);
    }
    for (int n = 0; t.room.stage == Stage::round; ++n) {
      ASSERT_LT(n, 1'000) << "the round never ends";
      const auto& table = t.room.round->table;
      // Alice's moves are made at once without moving the clock. The first test keeps `turn` from
      // being used as an index when it is past the last seat.
      if (table.turn < table.seats.size() && table.seats[table.turn].seat == 6) {
        const BjAction m = table.phase == bj::kInsurance ? BjAction::no_insurance : BjAction::stand;
        accepted(t.room.act("alice", m, t.now));
        continue;
      }
      ASSERT_TRUE(t.room.round->pending);
      // Unsigned: a step already in the past would wrap to a huge number and fail the upper bound.
      const std::uint64_t wait = t.room.round->step_at - t.now;
      EXPECT_GE(wait, 400u);
      EXPECT_LE(wait, 9'000u);
      t.tick_at(t.room.round->step_at);
      ++bot_moves;
    }
    t.tick_at(t.room.deadline);
  }
  // Makes sure the bounds were tried on many moves and the loop didn't pass for want of them.
  EXPECT_GT(bot_moves, 100);
}

TEST(BjRoom, AbandonedSeatsHitOrStandByTheChart) {
  casino::bjtable::View v;
  v.phase = bj::kPlaying;
  EXPECT_EQ(BjRoom::abandoned_move(v), BjAction::stand);  // nobody in turn
  v.to_act = 2;
  // Ranks start at 0 for the Two, so rank 4 is a Six and rank 12 the Ace.
  v.dealer = {*Card::new_(4, 0)};  // a Six up
  const auto seat_with = [](std::vector<Card> cards) {
    casino::bjtable::BjSeat s;
    // Must match `to_act` above, which names the seat whose hand is judged.
    s.seat = 2;
    s.hands.push_back(casino::BjHand{.cards = std::move(cards), .bet = 10});
    return s;
  };
  // A move that would need more chips is replaced by a free one. Eleven is hit instead of doubled;
  // the pair of Eights is played as a hard 16 and stands against the Six.
  const struct {
    const char* what;
    std::vector<Card> cards;
    BjAction move;
  } cases[] = {
      {"eleven, which the chart doubles", {*Card::new_(4, 1), *Card::new_(3, 2)}, BjAction::hit},
      {"eights, which the chart splits", {*Card::new_(6, 1), *Card::new_(6, 2)}, BjAction::stand},
      {"soft eighteen, which the chart doubles or stands", {*Card::new_(12, 1), *Card::new_(5, 2)}, BjAction::stand},
      {"a hard twelve", {*Card::new_(8, 1), *Card::new_(0, 2)}, BjAction::stand},
      {"a hard nine", {*Card::new_(5, 1), *Card::new_(0, 2)}, BjAction::hit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    v.seats = {seat_with(c.cards)};
    EXPECT_EQ(BjRoom::abandoned_move(v), c.move);
  }
  v.phase = bj::kInsurance;
  EXPECT_EQ(BjRoom::abandoned_move(v), BjAction::no_insurance);
}

}  // namespace bjroom_test
}  // namespace qev::poker::tables
