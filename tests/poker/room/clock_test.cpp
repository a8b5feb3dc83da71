/*
 * Drives a room through chosen millisecond times and checks what goes out and what changes at
 * each. A test seats players or bots, then calls at() with a time, which ticks the room and moves
 * now there; the output comes back from the call and stays in last. A table passes from Idle to
 * Committed to a hand in play, so a test has to tick through these steps in turn before it can
 * act. Limits are often probed twice, one millisecond early and then on time. Adding to now
 * directly lets time pass without a tick.
 */
#include "poker/room/fixture.hpp"

namespace qev::poker::testing {
namespace {

using ClockTest = RoomTest;

// Fills the whole seed with one byte, so two seeds differ exactly when their bytes do, and sorting
// them follows the byte.
Seed seed_of(std::uint8_t b) {
  Seed s;
  s.fill(b);
  return s;
}

// The start is fixed when the second player sits, 3000 ms ahead, and later arrivals leave it
// alone. The tick at 2999 ms must stay silent and the one at 3000 ms must commit.
TEST_F(ClockTest, TwoPlayersSitAndTheShuffleComes3000MsLater) {
  sit("alice", 0);
  at(now + 1000);
  EXPECT_FALSE(idle().waiting) << "one player does not start a hand";
  sit("bob", 2);  // the second player able to play sets the start
  const std::uint64_t sat = now;
  EXPECT_TRUE(idle().waiting);
  EXPECT_EQ(idle().start_at_ms, sat + 3000);
  sit("carol", 4);
  EXPECT_EQ(idle().start_at_ms, sat + 3000) << "a third player does not move it";

  EXPECT_EQ(count<msg::Shuffle>(at(sat + 2999)), 0u);
  const Seed server = seed_of(0x42);
  // Queued before the tick that draws it, so that the commitment sent to the players can be
  // recomputed here from a known server seed.
  random.push_seed(server);
  const auto shuffles = messages<msg::Shuffle>(at(sat + 3000));
  ASSERT_EQ(shuffles.size(), 1u);
  // No single recipient: the shuffle isn't addressed to one player.
  EXPECT_EQ(shuffles[0].first, std::nullopt);
  EXPECT_EQ(shuffles[0].second.hand, 1u);
  EXPECT_EQ(shuffles[0].second.ms, 1200u);
  EXPECT_EQ(shuffles[0].second.commit, fair::commit(server));
  EXPECT_TRUE(std::holds_alternative<room::Committed>(room.phase));
  // Hand 1 takes its number at the commitment, before any card is dealt, so the counter already
  // stands at 2.
  EXPECT_EQ(room.next_hand, 2u);
}

// The window can close before its 1200 ms are up, at the first tick that finds a seed from each
// player. Bob sits in seat 0 and alice in seat 1, so seat order and name order differ and the test
// can tell which one the published list follows.
TEST_F(ClockTest, TheSeedWindowClosesOnceEveryPlayerSentASeed) {
  sit("bob", 0);
  sit("alice", 1);
  at(now + 3000);  // committed
  const std::uint64_t committed = now;
  room.seed("bob", 1, seed_of(2));
  room.seed("bob", 1, seed_of(3));  // replaces the first
  room.seed("watcher", 1, seed_of(9));  // not seated: ignored
  room.seed("alice", 7, seed_of(9));    // another hand: ignored
  EXPECT_EQ(count<msg::Seeds>(at(committed + 200)), 0u) << "alice's seed is still awaited";
  room.seed("alice", 1, seed_of(1));
  const auto seeds = messages<msg::Seeds>(at(committed + 400));
  ASSERT_EQ(seeds.size(), 1u);
  // In name order: alice, then bob.
  EXPECT_EQ(seeds[0].second.seeds, (std::vector<Seed>{seed_of(1), seed_of(3)}));
  // The digest is given the seeds in the opposite order to the published list and must still
  // match, so the fingerprint doesn't depend on the order of its input.
  EXPECT_EQ(seeds[0].second.fingerprint, fair::seeds_digest(std::vector<Seed>{seed_of(3), seed_of(1)}));
  // The tick that publishes the seeds also deals, so the hand must exist by now; the deck check
  // below reads through this pointer.
  ASSERT_NE(room.hand_in_play(), nullptr);
  // The deck is the one the published seeds give.
  const auto deck = fair::shuffle_deck(fair::deck_seed(room.hand_in_play()->server_seed, seeds[0].second.seeds, 1));
  EXPECT_EQ(room.hand_in_play()->deck, std::vector<Card>(deck.begin(), deck.end()));
}

// Bob never sends a seed, so the deal waits for the end of the window: nothing at 1199 ms,
// everything at 1200 ms. A player who stays silent delays the hand but can't stop it.
TEST_F(ClockTest, WithoutEverySeedTheWindowRunsItsFull1200Ms) {
  sit("bob", 0);
  sit("alice", 1);
  at(now + 3000);
  const std::uint64_t committed = now;
  room.seed("alice", 1, seed_of(1));
  EXPECT_EQ(count<msg::Seeds>(at(committed + 1199)), 0u);
  TickOutput& dealt = at(committed + 1200);
  EXPECT_EQ(count<msg::Seeds>(dealt), 1u);
  // Views taken before the deal, then the hand's events.
  std::vector<std::size_t> order;
  // Each message is reduced to the index of its variant alternative, which is enough to compare
  // positions by kind.
  for (const Delivery& d : dealt.messages) order.push_back(d.msg.index());
  // A default-made message supplies the index to look for, so no number is written here. A kind
  // that wasn't sent would get the position past the end, and the comparisons below would then
  // fail for absent seeds or an absent snapshot.
  const std::size_t seeds_at = std::find(order.begin(), order.end(), PokerMsg(msg::Seeds{}).index()) - order.begin();
  const std::size_t first_view = std::find(order.begin(), order.end(), PokerMsg(msg::Snapshot{}).index()) - order.begin();
  const std::size_t first_event = std::find(order.begin(), order.end(), PokerMsg(msg::Event{}).index()) - order.begin();
  EXPECT_LT(seeds_at, first_view);
  EXPECT_LT(first_view, first_event);
  EXPECT_FALSE(snapshot_for(dealt, "alice")->hand) << "the snapshot shows the table before the deal";
}

// Bots send no seeds, so there is nobody to wait for: the deal comes 200 ms after the commitment,
// well inside the 1200 ms that a silent member would cost.
TEST_F(ClockTest, BotsAloneAreDealtAtTheFirstTickAfterTheCommitment) {
  bot(0);
  bot(1);
  at(now);
  at(now + 3000);
  ASSERT_TRUE(std::holds_alternative<room::Committed>(room.phase));
  at(now + 200);
  EXPECT_NE(room.hand_in_play(), nullptr);
  EXPECT_FALSE(room.game.rake()) << "no rake without two members";
}

// Heads-up: seat 0 has the button and the small blind, and acts first.
class TurnTest : public RoomTest {
 protected:
  // The first tick commits and until_dealt carries on to the deal. The closing assertion guards
  // the tests below, which count on alice being first to act.
  void SetUp() override {
    sit("alice", 0);
    sit("bob", 1);
    at(now + 3000);
    dealt = until_dealt();
    ASSERT_EQ(to_act(), 0u);
  }
  // What the deal sent, kept apart because later ticks replace the fixture's last output.
  TickOutput dealt;
};

TEST_F(TurnTest, TheTimeBankFollowsTheTurnClock) {
  // A reference, so the reads further down see the deadline move: first 20000 ms after the deal,
  // then 30000 ms after the bank starts.
  const HandInPlay& h = *room.hand_in_play();
  EXPECT_EQ(h.deadline_ms, now + 20000);
  // The turn's clock went out at the deal with the whole bank.
  const auto clocks = messages<msg::Clock>(dealt);
  ASSERT_FALSE(clocks.empty());
  EXPECT_EQ(clocks.back().second.seat, 0u);
  EXPECT_EQ(clocks.back().second.ms, 20000u);
  EXPECT_EQ(clocks.back().second.bank_ms, 30000u);

  EXPECT_EQ(count<msg::Clock>(at(h.deadline_ms - 1)), 0u);
  const auto bank = messages<msg::Clock>(at(h.deadline_ms));
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_EQ(bank[0].second.ms, 30000u);
  // The whole bank is now running as the clock itself, so nothing is left in reserve behind it.
  EXPECT_EQ(bank[0].second.bank_ms, 0u);
  EXPECT_EQ(h.deadline_ms, now + 30000);

  // Time moves on without a tick, so the call arrives 10000 ms into the bank. That much is
  // charged, 30000 - 10000 = 20000, and acting before the bank ends counts no timeout.
  now += 10000;
  act("alice", call());
  EXPECT_EQ(room.info(0)->time_bank_ms, 20000u);
  EXPECT_EQ(room.info(0)->timeouts, 0u);
}

// Two ticks are needed: the one at the deadline merely turns the turn clock into the bank, and the
// timeout is counted when those 30000 ms are gone too.
TEST_F(TurnTest, LettingTheBankRunOutCountsATimeoutAndFolds) {
  const std::uint64_t deadline = room.hand_in_play()->deadline_ms;
  at(deadline);          // the bank starts
  at(deadline + 30000);  // and runs out
  EXPECT_EQ(room.info(0)->timeouts, 1u);
  // Facing the big blind, the seat cannot check: it folds and the hand ends.
  EXPECT_EQ(room.hand_in_play(), nullptr);
  const auto acted = events_of<event::Acted>(last);
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0].action, ActionKind::fold);
  // The bank went to 0; the settlement then added its 2000.
  EXPECT_EQ(room.info(0)->time_bank_ms, 2000u);
}

TEST_F(TurnTest, AnEmptyBankChecksWhenItMay) {
  act("alice", call());  // bob, the big blind, may check
  // Emptied after bob's turn has begun, so it is the bank's value at the deadline that decides.
  // With nothing to start, that single tick ends the turn.
  room.info(1)->time_bank_ms = 0;
  at(room.hand_in_play()->deadline_ms);
  const auto acted = events_of<event::Acted>(last);
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0].seat, 1u);
  EXPECT_EQ(acted[0].action, ActionKind::check);
  EXPECT_EQ(room.info(1)->timeouts, 1u);
}

// Asking for the bank out of turn, twice in a turn or with none left succeeds but sends no clock;
// the error is for someone without a seat.
TEST_F(TurnTest, TheBankStartsOncePerTurnOnRequest) {
  EXPECT_EQ(count<msg::Clock>(*room.time_bank("bob", now)), 0u) << "not bob's turn";
  const auto started = messages<msg::Clock>(*room.time_bank("alice", now));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].second.ms, 30000u);
  // The bank replaces what was left of the turn clock and isn't added to it: the deadline is 30000
  // ms from the request, not 50000.
  EXPECT_EQ(room.hand_in_play()->deadline_ms, now + 30000);
  EXPECT_EQ(count<msg::Clock>(*room.time_bank("alice", now + 5)), 0u) << "once per turn";
  room.info(1)->time_bank_ms = 0;
  act("alice", call());
  EXPECT_EQ(count<msg::Clock>(*room.time_bank("bob", now)), 0u) << "an empty bank does nothing";
  EXPECT_EQ(room.time_bank("nobody", now).error(), "you aren't sitting here");
}

TEST_F(ClockTest, ATiredTournamentSeatGetsShortTurnsAndNoBank) {
  room.tourney = 3;
  for (SeatIndex s : {0u, 1u}) {
    TickOutput out;
    ASSERT_TRUE(room.seat_entrant("p" + std::to_string(s), "P", s, 1000, SeatLook{}, 5, out).ok());
  }
  // Two counted timeouts are enough to make the seat tired. They are set before the hand starts,
  // so its first turn is already a short one.
  room.set_timeouts(0, 2);
  at(now);
  at(now + 3000);
  const TickOutput dealt = until_dealt();
  ASSERT_EQ(to_act(), 0u);
  EXPECT_EQ(room.hand_in_play()->deadline_ms, now + 1200);
  // The short turn is never announced as a clock for seat 0.
  for (const auto& [to, clock] : messages<msg::Clock>(dealt)) EXPECT_NE(clock.seat, 0u);
  at(now + 1200);
  EXPECT_EQ(room.info(0)->timeouts, 2u) << "no further timeouts are counted";
  EXPECT_EQ(room.info(0)->time_bank_ms, 30000u + 2000u) << "the bank is untouched, then grows after the hand";
  // The view shows the tired seat sitting out.
  EXPECT_TRUE(room.view_for("p1").seats[0]->sitting_out);
}

// Three players are dealt in, so one can fold or leave while the other two keep the hand going.
// That separates what happens on leaving from what the settlement does.
class LeavingTest : public RoomTest {
 protected:
  void SetUp() override {
    // Three players: seat 0 the button, 1 the small blind, 2 the big blind;
    // seat 0 acts first.
    sit("ann", 0);
    sit("ben", 1);
    sit("cat", 2);
    at(now + 3000);
    until_dealt();
    ASSERT_EQ(to_act(), 0u);
  }
};

TEST_F(LeavingTest, StandingOutOfTurnMarksTheSeatAndItIsFoldedAtItsDeadline) {
  Result<TickOutput, std::string> stood = room.stand("ben", now);
  ASSERT_TRUE(stood.ok());
  // Standing out of turn succeeds but sends and pays nothing yet; the leaving mark is what the
  // room acts on later.
  EXPECT_TRUE(stood->messages.empty() && stood->results.empty());
  EXPECT_TRUE(room.info(1)->leaving);
  EXPECT_NE(room.game.seat(1), nullptr) << "still seated";

  act("ann", call());
  ASSERT_EQ(to_act(), 1u);
  const std::uint64_t deadline = room.hand_in_play()->deadline_ms;
  at(deadline);
  // Folded without the time bank, and freed with what it has left after
  // the hand.
  for (const auto& [to, clock] : messages<msg::Clock>(last)) EXPECT_NE(clock.seat, 1u);
  // Ann and cat are still in, so the hand goes on and ben's folded place in it can be read.
  EXPECT_TRUE(room.game.player_at(1)->folded);
  EXPECT_EQ(room.info(1)->timeouts, 0u);
}

// Here ben's turn begins inside a tick, through ann's timeout, and the same tick folds him. In the
// test above it began through ann's call, and he was folded at his deadline.
TEST_F(LeavingTest, ALeaverWhoseTurnComesRightAfterATimeoutIsFoldedAtOnce) {
  ASSERT_TRUE(room.stand("ben", now).ok());
  // With no bank to start, ann's turn ends in the one tick at her deadline.
  room.info(0)->time_bank_ms = 0;
  at(room.hand_in_play()->deadline_ms);  // ann times out and folds; ben is next
  const auto acted = events_of<event::Acted>(last);
  ASSERT_EQ(acted.size(), 2u);
  EXPECT_EQ(acted[0].seat, 0u);
  EXPECT_EQ(acted[1].seat, 1u);
  EXPECT_EQ(acted[1].action, ActionKind::fold);
  // Cat wins; ben's seat is freed at the settlement with his stack.
  EXPECT_EQ(room.hand_in_play(), nullptr);
  EXPECT_EQ(room.game.seat(1), nullptr);
  const auto cash = results<result::Cash>(last);
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_EQ(cash[0].name, "ben");
  // Ben had posted the small blind of 5, which went to cat with the pot, so 995 goes home.
  EXPECT_EQ(cash[0].chips, 1000u - 5);
}

// Ann has the button and no blind in the pot. Her fold leaves ben and cat playing, so her seat is
// released while the hand is still on.
TEST_F(LeavingTest, StandingOnOnesTurnFoldsAtOnce) {
  Result<TickOutput, std::string> stood = room.stand("ann", now);
  ASSERT_TRUE(stood.ok());
  const auto acted = events_of<event::Acted>(*stood);
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0].action, ActionKind::fold);
  // Folded with nothing in the pot: standing again releases the seat now.
  Result<TickOutput, std::string> again = room.stand("ann", now);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(room.game.seat(0), nullptr);
}

TEST_F(ClockTest, ABotActsAtTheEndOfItsThinkTime) {
  sit("alice", 0);
  bot(1, Level::shark);
  at(now);
  at(now + 3000);
  until_dealt();
  // Seat 0 (button, small blind) acts first; then the bot.
  act("alice", call());
  ASSERT_EQ(to_act(), 1u);
  const HandInPlay& h = *room.hand_in_play();
  // The bot's decision is already stored when its turn begins; the deadline is when it will be
  // played.
  ASSERT_TRUE(h.decision);
  EXPECT_EQ(h.decision->seat, 1u);
  const std::uint64_t think = h.deadline_ms - now;
  EXPECT_GE(think, 450u);
  EXPECT_LE(think, 13000u);
  EXPECT_TRUE(events_of<event::Acted>(at(h.deadline_ms - 1)).empty());
  // Read after the early tick, so the one extra seed counted below belongs to the tick in which
  // the bot acts.
  const std::uint64_t seeds_before = random.seeds_taken();
  const auto acted = events_of<event::Acted>(at(room.hand_in_play()->deadline_ms));
  ASSERT_EQ(acted.size(), 1u);
  EXPECT_EQ(acted[0].seat, 1u);
  EXPECT_EQ(random.seeds_taken(), seeds_before + 1) << "a fresh key at the deadline";
}

TEST_F(ClockTest, AfterTheBombPotEveryoneIsAllInWithinSeconds) {
  room.tourney = 1;
  for (SeatIndex s : {0u, 1u, 2u}) {
    TickOutput out;
    ASSERT_TRUE(room.seat_entrant("p" + std::to_string(s), "P", s, 500, SeatLook{}, 5, out).ok());
  }
  room.bomb_live = true;
  at(now);
  at(now + 3000);
  until_dealt();
  EXPECT_FALSE(room.view_for("p0").legal) << "nobody chooses at a Bomb Pot table";
  EXPECT_EQ(room.act("p0", room.game.hand()->number, call(), now).error(),
            "the Bomb Pot's gone off: everyone's all in, every hand");
  bool first = true;
  // Ticks from deadline to deadline until nobody is left to act. The first wait is 2500 to 3599 ms
  // and later ones 1500 to 2599, a base with up to 1099 ms on top, so the bounds hold whatever is
  // drawn.
  for (int n = 0; room.hand_in_play() && to_act(); ++n) {
    ASSERT_LT(n, 100) << "the hand never ends";
    const std::uint64_t wait = room.hand_in_play()->deadline_ms - now;
    EXPECT_GE(wait, first ? 2500u : 1500u);
    EXPECT_LE(wait, first ? 3599u : 2599u);
    first = false;
    at(room.hand_in_play()->deadline_ms);
  }
  // Fails if the loop never ran, which would leave the waits above unchecked.
  EXPECT_FALSE(first);
  // Everyone went all in: three streets were run out at once.
  EXPECT_EQ(room.hand_in_play(), nullptr);
}

TEST_F(ClockTest, TheNextHandWaitsLongerAfterAShowdownAndARunOut) {
  sit("alice", 0);
  sit("bob", 1);
  at(now + 3000);
  until_dealt();
  act("alice", fold());
  EXPECT_EQ(idle().start_at_ms, now + 3000) << "won without a showdown";

  at(idle().start_at_ms);
  until_dealt();
  // Both all in before the flop: the board comes in one batch of three
  // streets, and there is a showdown.
  act(name_to_act(), all_in());
  // The test asks who is to act instead of naming a player, so it doesn't rely on where the button
  // is in the second hand.
  act(name_to_act(), call());
  // 7000 for the showdown, 1500 for the run-out and 2100 for each of three streets: 14800 ms,
  // against 3000 after a plain fold.
  EXPECT_EQ(idle().start_at_ms, now + 7000 + 1500 + 2100 * 3);
}

TEST_F(ClockTest, NothingStartsWhileTheTableIsHeld) {
  sit("alice", 0);
  sit("bob", 1);
  // Bob's sitting down has already set a start 3000 ms ahead. The hold comes after it, so the tick
  // at that very time must drop the wait instead of committing.
  room.held = true;
  at(now + 3000);
  EXPECT_FALSE(idle().waiting);
  at(now + 10000);
  EXPECT_TRUE(std::holds_alternative<room::Idle>(room.phase));
  room.held = false;
  // Lifting the hold does nothing by itself; the next tick begins the wait again.
  at(now + 200);
  EXPECT_TRUE(idle().waiting);
}

// One tick hands over all three pending lists and empties them, so nothing is reported twice. It
// does so with nobody seated, and an entry of 0 chips is passed on like the rest.
TEST_F(ClockTest, TheTickOpensWithThePendingChipsAndPairs) {
  room.pending_cash.emplace_back("gone", 0);
  room.pending_pairs.emplace_back("gone", "winner");
  room.pending_eliminations.push_back(Elimination{"gone", 300});
  TickOutput& out = at(now);
  EXPECT_EQ(out.cash, (std::vector<std::pair<std::string, std::uint64_t>>{{"gone", 0}}));
  EXPECT_EQ(out.pairs, (std::vector<std::pair<std::string, std::string>>{{"gone", "winner"}}));
  ASSERT_EQ(out.eliminations.size(), 1u);
  EXPECT_EQ(out.eliminations[0].chips, 300u);
  EXPECT_TRUE(room.pending_cash.empty() && room.pending_pairs.empty() && room.pending_eliminations.empty());
}

// A profile that always speaks when the pacing lets it.
constexpr BotProfile kChatty = [] {
  BotProfile p = DEFAULT_PROFILE;
  p.chattiness = 100;
  return p;
}();

TEST_F(ClockTest, BotLinesArePacedPerTableAndPerBot) {
  bot(0);
  bot(1);
  // The room is given a pointer to the profile, so the profile has to outlive its use here.
  room.info(0)->profile = &kChatty;
  room.info(1)->profile = &kChatty;
  TickOutput out;
  // Even the chattiest bot keeps quiet one time in ten: offer it several
  // streams. A refusal by the pacing draws nothing and changes nothing.
  auto speaks = [&](SeatIndex seat, std::uint64_t t) {
    // Thirty fixed streams make an unlucky silence very unlikely and the outcome the same on each
    // run. Returning at the first success keeps it to one line per call.
    for (std::uint8_t b = 0; b < 30; ++b) {
      FairStream s(seed_of(b));
      if (room.bot_chat(seat, ChatTrigger::sat_down, t, s, out)) return true;
    }
    return false;
  };
  EXPECT_TRUE(speaks(0, now));
  EXPECT_FALSE(speaks(1, now + 8999)) << "9000 ms between lines at a table";
  EXPECT_TRUE(speaks(1, now + 9000));
  // The table's last line was at 9000, so its own gap has long passed; what refuses here is the
  // bot's 40000 ms since its line at 0.
  EXPECT_FALSE(speaks(0, now + 39999)) << "40000 ms between one bot's lines";
  EXPECT_TRUE(speaks(0, now + 40000));
  const auto said = messages<msg::Say>(out);
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[1].second.seat, 1u);
  EXPECT_EQ(room.recent_lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(room.recent_lines[i], said[i].second.text);
  // Humans never speak through it.
  sit("alice", 2);
  // Both gaps are over by this time, so the refusal comes from alice not being a bot.
  EXPECT_FALSE(speaks(2, now + 100000));
}

TEST_F(ClockTest, TheTableKeepsItsLast12Lines) {
  bot(0);
  BotProfile unique = kChatty;
  room.info(0)->profile = &unique;
  FairStream s(seed_of(6));
  TickOutput out;
  std::uint64_t t = now;
  int said = 0;
  // Steps of 40000 ms just meet the bot's own gap, so the pacing refuses none of the tries. The
  // triggers cycle through 0 to 10 for variety.
  for (int i = 0; i < 40; ++i, t += 40000) {
    if (room.bot_chat(0, static_cast<ChatTrigger>(i % 11), t, s, out)) ++said;
  }
  // More than 12 lines must have been said, or the size check below wouldn't show that older ones
  // are dropped.
  EXPECT_GT(said, 12);
  EXPECT_EQ(room.recent_lines.size(), 12u);
  // No line repeats among the kept ones.
  std::set<std::string> distinct(room.recent_lines.begin(), room.recent_lines.end());
  EXPECT_EQ(distinct.size(), 12u);
}

}  // namespace
}  // namespace qev::poker::testing
