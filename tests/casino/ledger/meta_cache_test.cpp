/*
 * Checks which settings may wait in memory and which must reach the database with their
 * transaction. Transactions share one MetaCache: a commit stores pool values at once and leaves
 * the books, such as the day's rake, in the cache until a flush or the casino's end. The tests
 * tell the two apart by reading the database directly, past the cache.
 */
#include "casino/ledger/meta_cache.hpp"

#include "../fixture.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/pools.hpp"
#include "casino/ledger/txn.hpp"
#include "db/settings.hpp"

namespace qev::casino::testing {
namespace {

TEST(WrittenBehind, TheBooksButNothingThatHoldsChips) {
  for (const char* key : {"casino_hours:dice", "casino_days:reel_row:4", "casino_all:slots", "casino_big:keno",
                          "casino_lucky:dice", "casino_wins", "poker_rake:19000"}) {
    EXPECT_TRUE(ledger::MetaCache::written_behind(key)) << key;
  }
  // Matching is exact where a key has no suffix: casino_wins waits, casino_winsX does not.
  for (const char* key : {"casino_at_risk", "casino_bonfire_owed", "casino_bonfire", "casino_bonfire_draws",
                          "casino_dragon:", "casino_winsX", "poker_friday_started", "poker_friday_drawn",
                          "poker_roles", "cms_access", "poker_friday_pool", "casino_jackpot", "row_pool:9",
                          "casino_dragon_pools"}) {
    EXPECT_FALSE(ledger::MetaCache::written_behind(key)) << key;
  }
}

class MetaCacheTest : public CasinoTest {
 protected:
  // Outlives the transactions of a test, which is how a later one sees values not yet in the
  // database.
  ledger::MetaCache cache;
  ledger::HeldOf none = [](std::string_view) { return std::uint64_t{0}; };
  std::optional<std::string> stored(const std::string& key) { return db::meta_get(db, key); }
  static std::string rake_key() { return "poker_rake:" + std::to_string(kNow / 86'400'000); }
};

TEST_F(MetaCacheTest, TheBooksLandAtTheFlushThePoolsWithTheRoundAndBothAreReadFromMemory) {
  set_meta("casino_jackpot", "12000000");
  const std::string rake = rake_key();
  {
    ledger::Txn txn(db, none, &cache);
    EXPECT_EQ(ledger::jackpot(txn), 12'000'000u);
    ledger::set_jackpot(txn, 12'001'000);
    // One take splits: its 5 chips go to the Friday pool, stored at commit, and to the day's rake,
    // which waits.
    ledger::add_house_take(txn, 5, kNow);
    txn.set_meta("casino_at_risk", "{}");
    ASSERT_TRUE(txn.commit().ok());
  }
  // A crash now loses no stake's share of a pool, only the day's rake.
  EXPECT_EQ(stored("casino_jackpot"), "12001000");
  EXPECT_EQ(stored("poker_friday_pool"), "5");
  EXPECT_EQ(stored("casino_at_risk"), "{}");
  EXPECT_EQ(stored(rake), std::nullopt);
  // Another value of the database is not read again.
  set_meta("casino_jackpot", "1");
  {
    ledger::Txn txn(db, none, &cache);
    // Still the cached amount: the 1 written directly to the database went round the cache.
    EXPECT_EQ(ledger::jackpot(txn), 12'001'000u);
    EXPECT_EQ(ledger::friday_pool(txn), 5u);
  }
  ASSERT_TRUE(cache.dirty());
  ASSERT_TRUE(cache.flush(db).ok());
  EXPECT_FALSE(cache.dirty());
  EXPECT_EQ(stored(rake), "5");
}

TEST_F(MetaCacheTest, AFlushThatFailsKeepsItsValuesAndATransactionThatFailsGivesNone) {
  {
    ledger::Txn txn(db, none, &cache);
    ledger::add_house_take(txn, 5, kNow);
    ASSERT_TRUE(txn.commit().ok());
  }
  {
    ledger::Txn txn(db, none, &cache);
    ledger::add_house_take(txn, 7, kNow);
  }  // dropped: nothing of it reaches the cache
  {
    // The injector is confined to this block so that the second flush below can succeed.
    FaultInjector faults(db);
    faults.fail_randomly(1.0, 1);
    EXPECT_FALSE(cache.flush(db).ok());
  }
  EXPECT_TRUE(cache.dirty());
  EXPECT_EQ(stored(rake_key()), std::nullopt);
  ASSERT_TRUE(cache.flush(db).ok());
  // 5 and not 12: the failed flush lost nothing, and the uncommitted 7 never got in.
  EXPECT_EQ(stored(rake_key()), "5");
}

TEST_F(MetaCacheTest, APoolThatPaysOutIsStoredWithThePayout) {
  {
    ledger::Txn txn(db, none, &cache);
    poker::casino::outcome::Slots won;
    won.jackpot_won = 10'001'000;
    ledger::settle_jackpot(txn, won, 10'001'000);
    ledger::settle_row_pool(txn, 4, 130'000'000, 20'000'000);
    ASSERT_TRUE(txn.commit().ok());
  }
  EXPECT_EQ(stored("casino_jackpot"), "10000000");
  EXPECT_EQ(stored("row_pool:4"), "110000000");
  // Neither pool key is written behind, so the commit leaves nothing for a flush.
  EXPECT_FALSE(cache.dirty());
}

TEST_F(MetaCacheTest, TheCasinoStoresItsBooksWhenItCloses) {
  {
    Casino other(Env{db, clock, random, sender, staff});
    // Declared after the casino whose cache it uses, so it is destroyed first.
    ledger::Txn txn(db, other.held_of(), &other.state.meta);
    ledger::add_house_take(txn, 9, kNow);
    ASSERT_TRUE(txn.commit().ok());
    EXPECT_EQ(stored(rake_key()), std::nullopt);
  }
  // No flush was called; the casino's destruction at the end of the block stored the 9.
  EXPECT_EQ(stored(rake_key()), "9");
}

}  // namespace
}  // namespace qev::casino::testing
