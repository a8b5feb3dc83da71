#include "casino/recovery.hpp"

#include "casino/ledger/sessions.hpp"
#include "db/poker.hpp"
#include "fixture.hpp"

namespace qev::casino::testing {
namespace {

class RecoveryTest : public CasinoTest {};

TEST_F(RecoveryTest, ChipsRidingAtTheStopComeBackOnceBeforeAnyRound) {
  give(kAnn, 1'000);
  set_meta("casino_at_risk", "{\"" + kAnn + "\":500,\"" + kBob + "\":7}");
  set_meta("poker_friday_pool", "10");
  set_meta("poker_friday_drawn", "250000");
  recover(casino);
  EXPECT_TRUE(casino.state.at_risk_returned);
  EXPECT_EQ(chips_of(kAnn), 1'500);
  EXPECT_EQ(chips_of(kBob), 100'007);
  EXPECT_EQ(meta("casino_at_risk"), "{}");
  EXPECT_EQ(meta("poker_friday_pool"), "250010");
  EXPECT_EQ(meta("poker_friday_drawn"), "0");
  // A second pass finds nothing owed.
  recover(casino);
  EXPECT_EQ(chips_of(kAnn), 1'500);
}

TEST_F(RecoveryTest, AnEntryWhoseRefundFailsIsKeptAndPaidLater) {
  set_meta("casino_at_risk", "{\"" + kAnn + "\":500,\"" + kBob + "\":7}");
  sql("INSERT INTO poker_records VALUES ('" + kAnn + "', 'broken', 0)");
  recover(casino);
  EXPECT_EQ(chips_of(kBob), 100'007);
  EXPECT_EQ(casino.state.at_risk_left, (ledger::ChipsByMember{{kAnn, 500}}));
  EXPECT_EQ(meta("casino_at_risk"), "{\"" + kAnn + "\":500}");

  // Meanwhile Ann opens a round of 30: her entry keeps what is owed.
  ledger::CasinoSession& s = ledger::casino_session(casino.state.casino_sessions, kAnn, random);
  s.craps.bets.field = 30;
  {
    ledger::Txn txn(db, casino.held_of());
    mark_at_risk(casino, txn, kAnn);
    ASSERT_TRUE(txn.commit().ok());
  }
  EXPECT_EQ(meta("casino_at_risk"), "{\"" + kAnn + "\":530}");

  give(kAnn, 40);  // the record is mended
  retry_at_risk(casino);
  EXPECT_EQ(chips_of(kAnn), 540);
  EXPECT_TRUE(casino.state.at_risk_left.empty());
  EXPECT_EQ(meta("casino_at_risk"), "{\"" + kAnn + "\":30}");
}

TEST_F(RecoveryTest, AMapThatCannotBeReadYetKeepsRoundsWaiting) {
  set_meta("casino_at_risk", "{\"" + kAnn + "\":500}");
  {
    FaultInjector faults(db);
    faults.fail_randomly(1.0, 1);
    recover(casino);
  }
  EXPECT_FALSE(casino.state.at_risk_returned);
  retry_at_risk(casino);
  EXPECT_TRUE(casino.state.at_risk_returned);
  EXPECT_EQ(chips_of(kAnn), 100'500);
}

// Start-up gives the chips held at tables back with writes of its own,
// outside the casino's transactions. Whatever failure the casino met before
// the restart, a transaction whose BEGIN failed among them, leaves nothing
// open that the next casino's first transaction would roll back, and the
// refund with it.
TEST_F(RecoveryTest, ChipsGivenBackAtARestartStayGivenBackAfterAFailedTransaction) {
  FaultInjector faults(db);
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    give(kAnn, 1'000, 300);  // 300 at a table when the server stopped
    {
      Casino before{Env{db, clock, random, sender, staff}};
      faults.fail_at(k);
      recover(before);
      faults.off();
    }
    ASSERT_EQ(db::refund_held_chips(db), 1u);
    Casino after{Env{db, clock, random, sender, staff}};
    recover(after);
    ASSERT_EQ(chips_of(kAnn), 1'300) << "the refund was undone";
    ASSERT_EQ(held_of(kAnn), 0);
    expect_cached_as_stored(after, db);
    if (!faults.fired()) break;
  }
}

TEST_F(RecoveryTest, SessionsStartAtNonceOneWithAFreshSeedAndCountWhatRides) {
  random.push_seed(poker::Seed{9});
  ledger::CasinoSession& s = ledger::casino_session(casino.state.casino_sessions, kAnn, random);
  EXPECT_EQ(s.nonce, 1u);
  EXPECT_EQ(s.seed, poker::Seed{9});
  EXPECT_EQ(&ledger::casino_session(casino.state.casino_sessions, kAnn, random), &s);
  EXPECT_EQ(ledger::riding(s), 0u);
  s.craps.bets.pass = 10;
  s.craps.bets.hard[3] = 5;
  s.blackjack.emplace(ledger::OpenBlackjack{poker::casino::blackjack::start(100, poker::FairStream(poker::Seed{})),
                                            {}, {}, 1});
  s.blackjack->hand.insurance = 50;
  std::uint64_t stakes = 0;
  for (const auto& h : s.blackjack->hand.hands) stakes += h.bet;
  EXPECT_EQ(ledger::riding(s), 15 + 50 + stakes);
}

TEST_F(RecoveryTest, NothingRidingWritesNothing) {
  ledger::Txn txn(db, casino.held_of());
  ledger::mark_at_risk(txn, kAnn, 0);
  ASSERT_TRUE(txn.commit().ok());
  EXPECT_EQ(meta("casino_at_risk"), std::nullopt);
}

}  // namespace
}  // namespace qev::casino::testing
