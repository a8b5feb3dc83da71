/*
 * Checks the bonfire from laying to lighting: wagers give members embers and feed the pool, and a
 * lighting draws winners, pays them and lays the next fire. The current fire lives in casino.state
 * and is stored as JSON under a meta key; load brings it in or lays a new one, and the tick saves
 * changes, lights a due fire and pays prizes still owed. The helpers run each step in a
 * transaction and commit it. Tests move the clock by hand and inject database faults to see what
 * survives a failure.
 */
#include "casino/bonfire.hpp"

#include "casino/ledger/txn.hpp"
#include "fixture.hpp"
#include "poker/casino/bonfire.hpp"
#include "poker/fair.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino::testing {
namespace {

class BonfireTest : public CasinoTest {
 protected:
  // Loading may lay a fire, so a call can change casino.state and mark it dirty.
  stored::Fire& fire() {
    ledger::Txn txn(db, casino.held_of());
    auto f = bonfire::load(casino, txn);
    EXPECT_TRUE(f.ok());
    EXPECT_TRUE(txn.commit().ok());
    return **f;
  }
  void feed(const std::string& uid, std::uint64_t wagered) {
    ledger::Txn txn(db, casino.held_of());
    // The name is "n" and the id's first letter, which gives the "nA" and "nB" expected in the
    // draw.
    ASSERT_TRUE(bonfire::feed(casino, txn, uid, "n" + uid.substr(0, 1), wagered).ok());
    ASSERT_TRUE(txn.commit().ok());
  }
  std::vector<stored::BonfireDraw> stored_draws() {
    ledger::Txn txn(db, casino.held_of());
    return bonfire::draws(txn);
  }
};

TEST_F(BonfireTest, AFireIsLaidOnFirstUseAndSavedByTheTick) {
  // Must come before the first load, since laying the fire takes the seed.
  random.push_seed(poker::Seed{7});
  const stored::Fire& f = fire();
  EXPECT_EQ(f.round, 1u);
  EXPECT_EQ(f.pool, 1'000'000u);
  EXPECT_EQ(f.seed, poker::Seed{7});
  // A fire burns for one day: 86,400,000 ms.
  EXPECT_EQ(f.lit_ms, kNow + 86'400'000);
  EXPECT_TRUE(casino.state.bonfire_dirty);
  // Laying changes memory only; nothing is stored until the tick.
  EXPECT_EQ(meta("casino_bonfire"), std::nullopt);
  bonfire::tick(casino);
  EXPECT_EQ(meta("casino_bonfire"), json::to_json(f));
  EXPECT_FALSE(casino.state.bonfire_dirty);
  // A change is saved no sooner than 5,000 ms after the last save.
  feed(kAnn, 100);
  // One millisecond short of the interval, so the change stays dirty; the next step reaches 5,000
  // exactly and it is saved.
  clock.advance(std::chrono::milliseconds(4'999));
  bonfire::tick(casino);
  EXPECT_TRUE(casino.state.bonfire_dirty);
  clock.advance(std::chrono::milliseconds(1));
  bonfire::tick(casino);
  EXPECT_FALSE(casino.state.bonfire_dirty);
  // 100 wagered gives 100 / 100 + 1 = 2 embers.
  EXPECT_EQ(stored::read_fire(*meta("casino_bonfire"))->embers.at(kAnn), 2u);
}

TEST_F(BonfireTest, AStoredFireWithoutFracReadsAndAnUnreadableOneIsReplaced) {
  set_meta("casino_bonfire", R"({"round":4,"seed":")" + std::string(64, 'a') +
                                 R"(","pool":5,"laid_ms":1,"lit_ms":2,"embers":{},"names":{}})");
  EXPECT_EQ(fire().round, 4u);
  EXPECT_EQ(fire().frac, 0u);
  EXPECT_FALSE(casino.state.bonfire_dirty);
  // Drops the fire in memory, or load would not read the stored text again.
  casino.state.bonfire.reset();
  set_meta("casino_bonfire", "{");
  EXPECT_EQ(fire().round, 1u);
  // Dirty again: round 1 is a fresh fire that still has to be saved, unlike the one read above.
  EXPECT_TRUE(casino.state.bonfire_dirty);
}

TEST_F(BonfireTest, AFailedReadNeverLaysAFireOverTheStoredOne) {
  set_meta("casino_bonfire", R"({"round":4,"seed":")" + std::string(64, 'a') +
                                 R"(","pool":5,"laid_ms":1,"lit_ms":2,"embers":{},"names":{}})");
  FaultInjector faults(db);
  ledger::Txn txn(db, casino.held_of());
  // Armed after the transaction is made, so the failure falls into load.
  faults.fail_at(1);
  EXPECT_FALSE(bonfire::load(casino, txn).ok());
  faults.off();
  // An unreadable text may be replaced, a failed read may not: a new fire left here would be saved
  // by a later tick over round 4.
  EXPECT_FALSE(casino.state.bonfire.has_value());
}

TEST_F(BonfireTest, LightingPaysTheDrawnWinnersAndLaysTheNextFire) {
  const poker::Seed seed = poker::fair::test_seed(11);
  random.push_seed(seed);
  give(kAnn, 10);
  feed(kAnn, 10'000);  // 101 embers
  feed(kBob, 0);       // 1 ember
  // A copy, since lighting replaces the fire and the draw below needs the old pool.
  const stored::Fire before = fire();
  clock.advance(std::chrono::milliseconds(1'000));
  ASSERT_TRUE(bonfire::light(casino).ok());

  std::vector<stored::BonfireEntry> entries = {{kAnn, "nA", 101}, {kBob, "nB", 1}};
  // The same draw function with the same inputs gives the expected result, so the test covers what
  // the casino does with a draw, not the odds.
  const stored::BonfireDraw expected =
      poker::casino::bonfire::draw(1, kNow + 1'000, seed, before.pool, entries);
  const auto draws = stored_draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0], expected);
  EXPECT_EQ(draws[0].commit, poker::fair::commit(seed));
  // With two members only two prizes are drawn: the rest rolls over.
  ASSERT_EQ(expected.winners.size(), 2u);
  // Bob has no record yet and starts from 100,000 chips; Ann was given 10.
  std::uint64_t ann = 10, bob = 100'000;
  for (const auto& w : expected.winners) (w.uid == kAnn ? ann : bob) += w.chips;
  EXPECT_EQ(chips_of(kAnn), static_cast<std::int64_t>(ann));
  EXPECT_EQ(chips_of(kBob), static_cast<std::int64_t>(bob));

  const stored::Fire& next = *casino.state.bonfire;
  EXPECT_EQ(next.round, 2u);
  // What wasn't paid out is added to the 1,000,000 that each new fire starts with.
  EXPECT_EQ(next.pool, expected.rollover + 1'000'000);
  EXPECT_TRUE(next.embers.empty());
  EXPECT_EQ(meta("casino_bonfire"), json::to_json(next));
}

TEST_F(BonfireTest, AFireWithoutEmbersPaysNobodyAndRollsItsPoolOver) {
  ASSERT_TRUE(bonfire::light(casino).ok());
  ASSERT_TRUE(bonfire::light(casino).ok());
  ASSERT_TRUE(bonfire::light(casino).ok());
  const auto draws = stored_draws();
  // Draws are kept newest first, so round 3 is at the front.
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].round, 3u);
  EXPECT_EQ(draws[2].round, 1u);
  EXPECT_TRUE(draws[0].winners.empty());
  EXPECT_EQ(draws[0].rollover, draws[0].pool);
  // Three unpaid pools of 1,000,000 and the new fire's own.
  EXPECT_EQ(casino.state.bonfire->pool, 4'000'000u);
  // Makes eleven lightings in all; ten draws are kept, so round 1 drops out.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(bonfire::light(casino).ok());
  const auto kept = stored_draws();
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept.front().round, 11u);
  EXPECT_EQ(kept.back().round, 2u);
}

TEST_F(BonfireTest, TheTickLightsADueFireAndALightingThatFailsIsTriedAgain) {
  feed(kAnn, 500);
  // Exactly the lighting time: the fire is due at that millisecond, not after it.
  clock.set_unix_ms(casino.state.bonfire->lit_ms);
  {
    FaultInjector faults(db);
    // With a probability of 1.0 no statement gets through. The block ends the injector before the
    // second tick.
    faults.fail_randomly(1.0, 3);
    bonfire::tick(casino);
  }
  // The failed lighting left no trace: same round, no draw, no chips paid.
  EXPECT_EQ(casino.state.bonfire->round, 1u);
  EXPECT_EQ(meta("casino_bonfire_draws"), std::nullopt);
  EXPECT_EQ(chips_of(kAnn), 100'000);
  bonfire::tick(casino);
  EXPECT_EQ(casino.state.bonfire->round, 2u);
  // Ann is the only member with embers, so the first prize is hers.
  EXPECT_EQ(chips_of(kAnn), 100'000 + static_cast<std::int64_t>(stored_draws()[0].winners[0].chips));
}

TEST_F(BonfireTest, AWinnerWhoseRecordDoesNotReadIsOwedThePrizeUntilItDoes) {
  feed(kAnn, 500);
  // The record's text isn't JSON. The lighting still succeeds and notes the prize as a debt
  // instead.
  sql("INSERT INTO poker_records VALUES ('" + kAnn + "', 'broken', 0)");
  ASSERT_TRUE(bonfire::light(casino).ok());
  const std::uint64_t prize = stored_draws()[0].winners[0].chips;
  EXPECT_EQ(meta("casino_bonfire_owed"), "{\"" + kAnn + "\":" + std::to_string(prize) + "}");
  bonfire::tick(casino);
  // The record is still broken, so the debt stays.
  EXPECT_EQ(casino.state.bonfire_owed->size(), 1u);
  // Replaces the broken record with a readable one of 3 chips, and the next tick adds the prize to
  // it.
  give(kAnn, 3);
  bonfire::tick(casino);
  EXPECT_EQ(chips_of(kAnn), 3 + static_cast<std::int64_t>(prize));
  EXPECT_EQ(meta("casino_bonfire_owed"), "{}");
  EXPECT_TRUE(casino.state.bonfire_owed->empty());
}

}  // namespace
}  // namespace qev::casino::testing
