/*
 * Checks how stakes leave a member's bank and how payouts come back to it, both with a working
 * database and with one that fails on purpose. Some tests hand built results straight to the stake
 * and settle functions, others send table requests through the fixture; both then compare the
 * stored record, the sent messages and the chips owed in memory. The failure tests make check k
 * fail, run one operation, switch the failure off and only then look, since looking reads the same
 * database. They raise k until a run succeeds without the failure having fired.
 */
#include "casino/ops/stakes.hpp"

#include "casino/ledger/txn.hpp"
#include "casino/payouts.hpp"
#include "db/poker.hpp"
#include "poker/room/delivery.hpp"
#include "tables_fixture.hpp"

namespace qev::casino::testing {
namespace {

using records::TableGame;
using requests::ToServer;
namespace pc = poker::casino;
namespace result = poker::result;

class StakesTest : public TablesTest {
 protected:
  // The stored rounds of `key` in the member's casino statistics.
  std::uint64_t rounds_of(const std::string& uid, const std::string& key) {
    // A record that can't be read counts as 0 rounds, the same as a game with no entry yet.
    auto r = db::poker_record(db, uid);
    if (!r) return 0;
    auto it = r->record.casino.find(key);
    return it == r->record.casino.end() ? 0 : it->second.rounds;
  }
  std::uint64_t owed(const std::string& uid) {
    // Looked up with find, because indexing the map would add an empty entry and change the state
    // under test.
    auto it = casino.state.owed.find(uid);
    return it == casino.state.owed.end() ? 0 : it->second;
  }
};

TEST_F(StakesTest, EachStakeGivesTheHouseItsTakeRoundedUp) {
  // One chip above 10'000 already lifts the baccarat take from 53 to 54, and a stake of 1 still
  // costs a whole chip. Dominó takes nothing at the stake; its take comes when the round is
  // settled.
  const struct {
    TableGame game;
    std::uint64_t stake, take;
  } cases[] = {
      {TableGame::baccarat, 10'000, 53}, {TableGame::baccarat, 10'001, 54}, {TableGame::baccarat, 1, 1},
      {TableGame::blackjack, 40, 1},     {TableGame::roulette, 150, 2},     {TableGame::craps, 1'000, 7},
      {TableGame::domino, 500, 0},       {TableGame::blackjack, 0, 0},
  };
  give(kAnn, 100'000);
  // The bank runs down across the cases, from 100'000 to 78'308 at the end, while the pool and the
  // messages are measured afresh for each case.
  std::uint64_t chips = 100'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.game) << " " << c.stake);
    const std::uint64_t before = pool();
    const std::size_t sent = sender.sent.size();
    ledger::Txn txn(db, casino.held_of(), &casino.state.meta);
    auto record = txn.record(kAnn);
    ASSERT_TRUE(record);
    rooms::take_stake(casino, txn, c.game, kAnn, **record, c.stake);
    ASSERT_TRUE(txn.commit().ok());
    chips -= c.stake;
    EXPECT_EQ(chips_of(kAnn), static_cast<std::int64_t>(chips));
    EXPECT_EQ(pool() - before, c.take);
    // A stake of nothing tells nothing.
    EXPECT_EQ(sender.sent.size() - sent, c.stake > 0 ? 1u : 0u);
  }
}

TEST_F(StakesTest, ARoundIsBookedAfterThePayoutThatPrecedesIt) {
  give(kAnn, 1'000);
  poker::TickOutput out;
  poker::Deliveries::to_player(out, kAnn, poker::msg::Bj{});
  poker::Deliveries::to_table(out, poker::msg::Bj{});  // no table's audience here: dropped
  out.results.emplace_back(result::Cash{kAnn, 2'000});
  out.results.emplace_back(result::Blackjack{kAnn, pc::outcome::Blackjack{.base = 1'000, .wagered = 1'000, .paid = 2'000}});
  rooms::settle(casino, std::move(out));

  // The table message comes first, then one record for the payout and one for the booked round.
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_TRUE(get_if<poker::msg::Bj>(&sender.sent[0].msg));
  const auto records = records_to(kAnn);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].me.chips, 3'000u);
  EXPECT_EQ(records[0].gains, std::nullopt);
  // Still 1'000 + 2'000: the outcome's paid figure goes into the booking and is not added to the
  // bank a second time.
  EXPECT_EQ(records[1].me.chips, 3'000u);
  EXPECT_EQ(chips_of(kAnn), 3'000);
  EXPECT_EQ(rounds_of(kAnn, "blackjack"), 1u);
}

TEST_F(StakesTest, ADominoRoundGivesTheHouseItsTakeOfEachWager) {
  poker::TickOutput out;
  out.results.emplace_back(result::Domino{kAnn, pc::outcome::Domino{.wagered = 500, .paid = 0}});
  out.results.emplace_back(result::Domino{kBob, pc::outcome::Domino{.wagered = 500, .paid = 970, .won = true}});
  out.results.emplace_back(result::Cash{kBob, 970});
  const std::uint64_t before = pool();
  rooms::settle(casino, std::move(out));
  EXPECT_EQ(pool() - before, 10u);
  EXPECT_EQ(rounds_of(kAnn, "domino"), 1u);
  EXPECT_EQ(rounds_of(kBob, "domino"), 1u);
  // Only the Cash result moves chips: 100'000 + 970. The wagers were never staked in this test, so
  // Ann's bank stays whole although she lost.
  EXPECT_EQ(chips_of(kBob), 100'970);
  EXPECT_EQ(chips_of(kAnn), 100'000);
}

TEST_F(StakesTest, ABetThatCannotBeStoredLeavesTheTableAsItWas) {
  give(kAnn, 1'000);
  ASSERT_EQ(said(ask(ToServer(ts::BjSit{1, 0}))), "(ok)");
  const poker::Seed seed = poker::fair::test_seed(3);
  FaultInjector faults(db);
  int refused = 0;
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    const std::size_t sent = sender.sent.size();
    faults.fail_at(k);
    const Reply reply = ask(ToServer(ts::BjBet{1, 100, seed}));
    faults.off();
    // Fetched again in each pass, since leaving and sitting down between passes may replace the
    // seat.
    const auto& seat = *tables().bj_rooms.at(1).seats[0];
    if (said(reply) == "(ok)") {
      ASSERT_EQ(chips_of(kAnn), 900);
      ASSERT_EQ(held_of(kAnn), 100);
      ASSERT_EQ(seat.bet, 100u);
      ASSERT_EQ(records_to(kAnn).back().me.chips, 900u);
      // A bet that succeeds although the failure fired met it somewhere harmless, so higher points
      // still have to be tried.
      if (!faults.fired()) break;
      // Off the seat, the bet comes back, and the next run starts afresh.
      ASSERT_EQ(said(ask(ToServer(ts::BjLeave{1}))), "(ok)");
      ASSERT_EQ(chips_of(kAnn), 1'000);
      ASSERT_EQ(said(ask(ToServer(ts::BjSit{1, 0}))), "(ok)");
      continue;
    }
    ++refused;
    ASSERT_TRUE(faults.fired());
    ASSERT_EQ(chips_of(kAnn), 1'000);
    ASSERT_EQ(seat.bet, 0u);
    ASSERT_FALSE(seat.decided);
    ASSERT_EQ(sender.sent.size(), sent);  // neither the table's views nor a record
  }
  // Guards against a loop that passes without the failure ever stopping a bet.
  EXPECT_GT(refused, 1);
}

TEST_F(StakesTest, APayoutThatCannotBeStoredIsOwedAndHeldUntilPaid) {
  give(kAnn, 1'000);
  ASSERT_EQ(said(ask(ToServer(ts::BacSit{1, 0}))), "(ok)");
  const poker::Seed seed = poker::fair::test_seed(4);
  // Each request states the whole layout, so a banker bet of 0 takes off the one placed before.
  const auto bets = [&](std::uint64_t banker) {
    return ToServer(ts::BacBets{1, 1, requests::Bets{.banker = banker}, seed, false});
  };
  FaultInjector faults(db);
  int owing = 0;
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(said(ask(bets(500))), "(ok)");
    ASSERT_EQ(chips_of(kAnn), 500);
    const std::size_t sent = sender.sent.size();
    faults.fail_at(k);
    // Taking the bet off gives the 500 back through the room.
    const Reply reply = ask(bets(0));
    faults.off();
    if (said(reply) != "(ok)") {  // the record did not read: nothing moved
      ASSERT_TRUE(faults.fired());
      ASSERT_EQ(chips_of(kAnn), 500);
      ASSERT_EQ(tables().bac_rooms.at(1).seats[0]->bets.banker, 500u);
      // The 500 stays on the layout, so the next pass's bets(500) changes nothing and the bank
      // still reads 500.
      continue;
    }
    if (!faults.fired()) {
      ASSERT_EQ(chips_of(kAnn), 1'000);
      break;
    }
    // The refund is either in the bank or owed, never both and never neither.
    ASSERT_EQ(static_cast<std::uint64_t>(chips_of(kAnn)) + owed(kAnn), 1'000u);
    if (owed(kAnn) == 0) continue;  // the failure hit something else
    ++owing;
    ASSERT_EQ(owed(kAnn), 500u);
    // The layout is empty by now, so these 500 are the owed chips, counted as still in play.
    ASSERT_EQ(chips_in_play(casino.state, kAnn), 500u);
    // Nothing unstored is shown: only the table's views went out.
    for (std::size_t i = sent; i < sender.sent.size(); ++i) {
      ASSERT_FALSE(get_if<poker::msg::Record>(&sender.sent[i].msg));
    }
    // The next tick stores it.
    tick(0);
    ASSERT_EQ(chips_of(kAnn), 1'000);
    // Held has to fall as the debt is paid: a restart gives held chips back, and the 500 would be
    // paid twice.
    ASSERT_EQ(held_of(kAnn), 0);
    ASSERT_EQ(owed(kAnn), 0u);
    ASSERT_EQ(records_to(kAnn).back().me.chips, 1'000u);
  }
  EXPECT_GT(owing, 0);
}

TEST_F(StakesTest, WhatIsOwedIsStoredAsHeldByEverySaveUntilPaid) {
  give(kAnn, 1'000);
  // Set in memory only; the bet below is the save that first writes it to the record.
  casino.state.owed[kAnn] = 300;
  ASSERT_EQ(said(ask(ToServer(ts::RlSit{1, 0}))), "(ok)");
  const requests::Chip red{requests::Spot(requests::spot::Red{}), 100};
  ASSERT_EQ(said(ask(ToServer(ts::RlBets{1, 1, {red}, poker::fair::test_seed(5), false}))), "(ok)");
  EXPECT_EQ(chips_of(kAnn), 900);
  EXPECT_EQ(held_of(kAnn), 400);  // the bet and what is owed: a restart gives both back
  EXPECT_EQ(records_to(kAnn).back().me.at_tables, 400u);
  // A payout pays what is owed with it.
  EXPECT_TRUE(pay(casino, kAnn, 50));
  // 900 + 50 paid + 300 owed. The 100 still held is the bet on red.
  EXPECT_EQ(chips_of(kAnn), 1'250);
  EXPECT_EQ(held_of(kAnn), 100);
  EXPECT_EQ(owed(kAnn), 0u);
}

TEST_F(StakesTest, ARoundThatCannotBeBookedShowsNothing) {
  FaultInjector faults(db);
  int unbooked = 0;
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    // Read anew in each pass, because a round booked in an earlier pass stays in the statistics.
    const std::uint64_t booked = rounds_of(kAnn, "baccarat");
    const std::size_t sent = sender.sent.size();
    poker::TickOutput out;
    out.results.emplace_back(result::Baccarat{kAnn, pc::outcome::Baccarat{.bets = {.banker = 100}}});
    faults.fail_at(k);
    rooms::settle(casino, std::move(out));
    faults.off();
    // Booking and telling go together: one more round means exactly one record sent, and no round
    // means no message at all.
    if (rounds_of(kAnn, "baccarat") == booked + 1) {
      ASSERT_EQ(sender.sent.size(), sent + 1);
      ASSERT_TRUE(get_if<poker::msg::Record>(&sender.sent.back().msg));
      if (!faults.fired()) break;
      continue;
    }
    ++unbooked;
    ASSERT_TRUE(faults.fired());
    ASSERT_EQ(sender.sent.size(), sent);
  }
  EXPECT_GT(unbooked, 1);
}

}  // namespace
}  // namespace qev::casino::testing
