#include "casino/ledger/txn.hpp"

#include <sqlite3.h>

#include "../fixture.hpp"
#include "db/poker.hpp"

namespace qev::casino::testing {
namespace {

class TxnTest : public CasinoTest {
 protected:
  ledger::HeldOf held = [this](std::string_view uid) { return uid == kAnn ? table_chips : 0; };
  std::uint64_t table_chips = 0;

  // Moves 300 chips from Ann to Bob, books a counter, and notes in memory
  // what happened: the shape of every casino operation.
  Status transfer(int& memory, int& sent, ledger::RecordCache* cache = nullptr) {
    ledger::Txn txn(db, held, nullptr, cache);
    auto ann = txn.record(kAnn);
    auto bob = txn.record(kBob);
    if (!ann || !bob) return fail(Error("no record"));
    (*ann)->chips -= 300;
    (*bob)->chips += 300;
    txn.changed(kAnn);
    txn.changed(kBob);
    txn.set_meta("moved", std::to_string(std::stoull(txn.meta("moved").value_or("0")) + 300));
    txn.keep(memory);
    memory += 1;
    txn.after([&sent] { ++sent; });
    return txn.commit();
  }
};

TEST_F(TxnTest, ACommitSavesRecordsWithTheirChipsInPlayAndRunsTheAfterSteps) {
  give(kAnn, 1'000);
  table_chips = 40;
  int memory = 0, sent = 0;
  ASSERT_TRUE(transfer(memory, sent).ok());
  EXPECT_EQ(chips_of(kAnn), 700);
  EXPECT_EQ(held_of(kAnn), 40);
  EXPECT_EQ(chips_of(kBob), 100'300);  // a fresh record's 100,000 and the 300
  EXPECT_EQ(held_of(kBob), 0);
  EXPECT_EQ(meta("moved"), "300");
  EXPECT_EQ(memory, 1);
  EXPECT_EQ(sent, 1);
}

TEST_F(TxnTest, AFailureAtAnyPointLandsNothingAndPutsMemoryBack) {
  give(kAnn, 1'000);
  FaultInjector faults(db);
  // Every point at which SQLite checks in, one run each, until a run passes
  // them all without a failure.
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    faults.fail_at(k);
    int memory = 0, sent = 0;
    const bool landed = transfer(memory, sent).ok();
    faults.off();
    if (!faults.fired()) {
      ASSERT_TRUE(landed);
      EXPECT_EQ(chips_of(kAnn), 700);
      break;
    }
    ASSERT_FALSE(landed);
    EXPECT_EQ(chips_of(kAnn), 1'000);
    EXPECT_EQ(chips_of(kBob), 100'000);
    EXPECT_EQ(meta("moved"), std::nullopt);
    EXPECT_EQ(memory, 0);
    EXPECT_EQ(sent, 0);
    ASSERT_LT(k, 2'000u);
  }
}

TEST_F(TxnTest, ARecordThatDoesNotReadIsAnErrorAndIsNeverSavedOver) {
  sql("INSERT INTO poker_records VALUES ('" + kAnn + "', 'not json', 5)");
  give(kBob, 50);
  ledger::Txn txn(db, held);
  auto ann = txn.record(kAnn);
  ASSERT_FALSE(ann.ok());
  EXPECT_EQ(ann.error().code(), Code::internal);
  txn.changed(kAnn);  // names no record: nothing to save
  // The rest of the transaction is unharmed.
  auto bob = txn.record(kBob);
  ASSERT_TRUE(bob.ok());
  (*bob)->chips = 60;
  txn.changed(kBob);
  ASSERT_TRUE(txn.ok());
  ASSERT_TRUE(txn.commit().ok());
  EXPECT_EQ(chips_of(kBob), 60);
  auto conn = db.lock();
  auto stmt = conn.prepare("SELECT record FROM poker_records WHERE uid = ?1");
  ASSERT_TRUE(stmt.ok());
  stmt->bind(kAnn);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->row().text(0), "not json");
}

TEST_F(TxnTest, AFailedReadIsNeverAFreshRecord) {
  give(kAnn, 5);
  FaultInjector faults(db);
  ledger::Txn txn(db, held);
  faults.fail_at(1);
  auto ann = txn.record(kAnn);
  faults.off();
  ASSERT_FALSE(ann.ok());
  EXPECT_FALSE(txn.ok());
  // Everything after a failed statement is refused too.
  EXPECT_FALSE(txn.record(kBob).ok());
  EXPECT_EQ(txn.meta("anything"), std::nullopt);
  EXPECT_FALSE(txn.commit().ok());
  EXPECT_EQ(chips_of(kAnn), 5);
}

TEST_F(TxnTest, ATransactionLeftOpenByAFailedRollbackIsClearedFirst) {
  give(kAnn, 5);
  {
    auto conn = db.lock();
    ASSERT_TRUE(conn.exec("BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(conn.exec("UPDATE poker_records SET held = 99").ok());
  }
  ledger::Txn txn(db, held);
  auto ann = txn.record(kAnn);
  ASSERT_TRUE(ann.ok());
  EXPECT_EQ(txn.stored_held(kAnn), 0u);
  (*ann)->chips = 6;
  txn.changed(kAnn);
  ASSERT_TRUE(txn.commit().ok());
  EXPECT_EQ(chips_of(kAnn), 6);
}

TEST_F(TxnTest, ADroppedTransactionRollsBackAndUndoesMemory) {
  give(kAnn, 5);
  int memory = 1;
  {
    ledger::Txn txn(db, held);
    auto ann = txn.record(kAnn);
    ASSERT_TRUE(ann.ok());
    (*ann)->chips = 0;
    txn.changed(kAnn);
    txn.set_meta("k", "v");
    txn.keep(memory);
    memory = 2;
  }
  EXPECT_EQ(memory, 1);
  EXPECT_EQ(chips_of(kAnn), 5);
  EXPECT_EQ(meta("k"), std::nullopt);
}

// The records a cache keeps are those stored, after a failure at any point
// of a transaction as after its commit, and whether the cache had them
// before or not.
TEST_F(TxnTest, TheCachedRecordsAreAlwaysTheStoredOnes) {
  give(kAnn, 100'000);
  FaultInjector faults(db);
  for (const bool warm : {false, true}) {
    SCOPED_TRACE(warm);
    for (std::uint64_t k = 1; another_point(k); ++k) {
      SCOPED_TRACE(k);
      ledger::RecordCache cache;
      int memory = 0, sent = 0;
      if (warm) {
        ASSERT_TRUE(transfer(memory, sent, &cache).ok());
      }
      const std::int64_t before = chips_of(kAnn);
      faults.fail_at(k);
      const bool landed = transfer(memory, sent, &cache).ok();
      faults.off();
      EXPECT_EQ(chips_of(kAnn), landed ? before - 300 : before);
      casino.state.records = cache;
      expect_cached_as_stored(casino, db);
      // What the next transaction works on is what is stored.
      ASSERT_TRUE(transfer(memory, sent, &cache).ok());
      EXPECT_EQ(chips_of(kAnn), (landed ? before - 300 : before) - 300);
      casino.state.records = cache;
      expect_cached_as_stored(casino, db);
      if (!faults.fired()) break;
      ASSERT_LT(k, 2'000u);
    }
  }
}

// A change to the transaction's copy that it does not save (a refusal
// after the rules have already changed the record) reaches neither the
// database nor the cache.
TEST_F(TxnTest, AnUnsavedChangeNeverReachesTheCache) {
  give(kAnn, 1'000);
  ledger::RecordCache cache;
  for (const bool commit : {false, true}) {
    ledger::Txn txn(db, held, nullptr, &cache);
    auto ann = txn.record(kAnn);
    ASSERT_TRUE(ann.ok());
    (*ann)->chips = 1;
    (*ann)->ember_week = 9;
    if (commit) {
      ASSERT_TRUE(txn.commit().ok());
    }
  }
  ledger::Txn txn(db, held, nullptr, &cache);
  auto ann = txn.record(kAnn);
  ASSERT_TRUE(ann.ok());
  EXPECT_EQ((*ann)->chips, 1'000u);
  EXPECT_EQ((*ann)->ember_week, 0u);
}

TEST(RecordCache, ATrimKeepsTheRecordsUsedLast) {
  ledger::RecordCache cache(4);
  const std::string ids[] = {"a", "b", "c", "d", "e", "f"};
  for (const std::string& id : ids) cache.stored(id, stored::Record{}, 0);
  ledger::HeldRecords copies;
  ASSERT_TRUE(cache.copy("a", copies));  // used again: the newest
  cache.trim();
  EXPECT_EQ(cache.size(), 3u);
  for (const char* kept : {"a", "e", "f"}) EXPECT_NE(cache.find(kept), nullptr) << kept;
  cache.trim();  // within the capacity: nothing goes
  EXPECT_EQ(cache.size(), 3u);
}

TEST_F(TxnTest, MetaReadsSeeTheTransactionsOwnWrites) {
  set_meta("k", "1");
  ledger::Txn txn(db, held);
  EXPECT_EQ(txn.meta("k"), "1");
  txn.set_meta("k", "2");
  EXPECT_EQ(txn.meta("k"), "2");
  txn.set_meta("k", "3");
  ASSERT_TRUE(txn.commit().ok());
  EXPECT_EQ(meta("k"), "3");
}

}  // namespace
}  // namespace qev::casino::testing
