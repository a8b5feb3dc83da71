/*
 * Checks how poker records are read, saved, listed and refunded in the fixture's database. Tests
 * put rows in with raw SQL, which can build states such as cut-off JSON or negative held chips,
 * then read them back through the record functions, which pass what they read to the upgrade set
 * in SetUp. Where a record can't be read that way, the test looks at the table itself.
 */
#include "db/poker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture.hpp"
#include "proto/json/writer.hpp"

namespace qev::db {
namespace {

using stored::Record;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kCat;

// Stands in for the progress rules' move onto the current XP curve.
void mark_current(Record& r) {
  // The check keeps a second pass from adding XP again: curve 1 with 0 XP becomes curve 2 with
  // 1000, and a record already at curve 2 stays as it is.
  if (r.curve < 2) {
    r.curve = 2;
    r.xp += 1000;
  }
}

class PokerTest : public DbTest {
 protected:
  void SetUp() override { db.set_record_upgrade(mark_current); }
  // The held amount is signed so that a row can carry a negative one. The values go into the SQL
  // unescaped, so neither the uid nor the JSON may contain a single quote.
  void store(const std::string& uid, std::uint64_t chips, std::int64_t held, std::uint8_t curve = 2) {
    Record r = fresh_poker_record();
    r.chips = chips;
    r.curve = curve;
    sql("INSERT INTO poker_records VALUES ('" + uid + "', '" + json::to_json(r) + "', " + std::to_string(held) + ")");
  }
  std::uint64_t chips_of(const std::string& uid) { return poker_record(db, uid)->record.chips; }
};

TEST_F(PokerTest, APlayerWithoutARecordGetsAFreshOne) {
  auto r = poker_record(db, kAnn);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->record.chips, 100'000u);
  EXPECT_EQ(r->record.rating.mmr, 1000.0);
  EXPECT_EQ(r->record.rating.peak, 1000.0);
  EXPECT_EQ(r->record.curve, 2);
  EXPECT_EQ(r->record.xp, 0u);
  EXPECT_EQ(r->held, 0u);
}

TEST_F(PokerTest, RecordsReadBackUpgradedWithTheirHeldChips) {
  // Curve 1 makes the upgrade run, so the fresh record's 0 XP reads as 1000, and the stored -5
  // held chips read as 0.
  store(kAnn, 500, -5, 1);
  auto r = poker_record(db, kAnn);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->record.curve, 2);
  EXPECT_EQ(r->record.xp, 1000u);
  EXPECT_EQ(r->held, 0u);
  Record changed = r->record;
  changed.chips = 7;
  ASSERT_TRUE(save_poker_record(db, kAnn, changed, 30).ok());
  EXPECT_EQ(chips_of(kAnn), 7u);
  EXPECT_EQ(poker_record(db, kAnn)->held, 30u);
}

TEST_F(PokerTest, ARecordThatDoesNotReadIsAnErrorNeverAFreshRecord) {
  sql("INSERT INTO poker_records VALUES ('" + kAnn + "', '{\"chips\":', 40)");
  auto r = poker_record(db, kAnn);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("the poker record of " + kAnn + " does not read: "));
  store(kBob, 10, 0);
  // The list leaves out the unreadable row and still succeeds, whereas asking for that one record
  // is an error.
  auto all = all_poker_records(db);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].uid, kBob);
  EXPECT_EQ(refund_held_chips(db), 0u);  // left untouched, its held chips too
  EXPECT_EQ(count("SELECT held FROM poker_records WHERE uid = '" + kAnn + "'"), 40);
}

TEST_F(PokerTest, AFailedReadIsAnErrorNeverAFreshRecord) {
  store(kAnn, 5'000'000, 0);
  // A fresh record in place of this error would show 100,000 chips instead of 5,000,000, and
  // saving it would lose the difference.
  sql("ALTER TABLE poker_records RENAME TO gone");
  EXPECT_FALSE(poker_record(db, kAnn).ok());
  EXPECT_FALSE(all_poker_records(db).ok());
}

TEST_F(PokerTest, HeldChipsGoBackOnce) {
  store(kAnn, 1000, 500);
  store(kBob, 10, 0);
  store(kCat, 10, -20);
  // Adding 5 to the maximum less 1 would wrap around to 3, so the refund has to stop at the
  // maximum.
  store("bot:12:3:Ivy", std::numeric_limits<std::uint64_t>::max() - 1, 5);
  // Only Ann and the bot count, as zero and negative held amounts give nothing back.
  EXPECT_EQ(refund_held_chips(db), 2u);
  EXPECT_EQ(chips_of(kAnn), 1500u);
  EXPECT_EQ(poker_record(db, kAnn)->held, 0u);
  EXPECT_EQ(chips_of(kCat), 10u);
  EXPECT_EQ(chips_of("bot:12:3:Ivy"), std::numeric_limits<std::uint64_t>::max());  // saturates
  EXPECT_EQ(refund_held_chips(db), 0u);
}

TEST_F(PokerTest, WhatCannotBeStoredIsRefused) {
  Record r = fresh_poker_record();
  r.rating.mmr = std::nan("");
  EXPECT_FALSE(save_poker_record(db, kAnn, r, 0).ok());
  // 2^63 is one more than a signed 64-bit integer can hold; the NaN before it has no form in JSON.
  EXPECT_FALSE(save_poker_record(db, kAnn, fresh_poker_record(), std::uint64_t{1} << 63).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM poker_records"), 0);
}

}  // namespace
}  // namespace qev::db
