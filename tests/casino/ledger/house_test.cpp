/*
 * Pins down the house's arithmetic and the way its pools are stored: the take from a stake, the
 * counters kept as text, and the Friday, jackpot, row and dragon pools. The pool tests run each
 * step in its own committed transaction and then read the stored text back, so they cover both the
 * sums and the format. Most pools have a floor, which applies when a stored value is read and
 * again when a payout is settled.
 */
#include "casino/ledger/house.hpp"

#include "../fixture.hpp"
#include "casino/ledger/pools.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ledger/values.hpp"
#include "proto/requests/poker/casino.hpp"

namespace qev::casino::testing {
namespace {

using records::CasinoGame;

// The cap is one percent of the stake and is itself rounded up, so a single chip still yields 1.
// Slots show the rounding: 200 gives exactly 1 and 201 gives 2. Baccarat's 53 on 10,000 is under
// the cap of 100 and stands.
TEST(HouseTake, IsRoundedUpAndCappedForSinglePlayerRounds) {
  struct Case {
    std::uint64_t stake;
    CasinoGame game;
    std::uint64_t take;
  } cases[] = {
      {0, CasinoGame::slots, 0},          {1, CasinoGame::keno, 1},
      {10'000, CasinoGame::keno, 100},    // 250 capped at 100
      {10'000, CasinoGame::roulette, 100},  // 135 capped at 100
      {10'000, CasinoGame::baccarat, 53}, {199, CasinoGame::slots, 1},
      {200, CasinoGame::slots, 1},        {201, CasinoGame::slots, 2},
      {~0ull, CasinoGame::keno, 184'467'440'737'095'517},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stake);
    EXPECT_EQ(ledger::round_take(c.stake, c.game), c.take);
  }
  // The second argument of take counts ten-thousandths: 25 of them on one chip is 0.0025, rounded
  // up to 1.
  EXPECT_EQ(ledger::take(1, 25), 1u);
  EXPECT_EQ(ledger::take(12, ledger::kBlackjackExtraEdge), 1u);
  // The full 10,000 returns the whole stake, even where stake times edge would not fit in 64 bits.
  EXPECT_EQ(ledger::take(~0ull, 10'000), ~0ull);
}

TEST(Counters, ReadAnOptionalPlusAndDigitsOnly) {
  EXPECT_EQ(ledger::parse_counter("0"), 0u);
  EXPECT_EQ(ledger::parse_counter("+12000000"), 12'000'000u);
  EXPECT_EQ(ledger::parse_counter("18446744073709551615"), ~0ull);
  // One past the largest 64-bit value is refused rather than wrapped to 0.
  EXPECT_EQ(ledger::parse_counter("18446744073709551616"), std::nullopt);
  for (const char* bad : {"", "+", "-1", "12a", " 1", "1 ", "++1", "1.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ledger::parse_counter(bad), std::nullopt);
  }
}

class HouseTest : public CasinoTest {
 protected:
  // No test here seats anyone, so every member holds zero chips at tables.
  ledger::HeldOf none = [](std::string_view) { return std::uint64_t{0}; };
  template <class F>
  void in_txn(F f) {
    // No meta cache is passed, so each transaction sees what set_meta wrote to the database just
    // before it.
    ledger::Txn txn(db, none);
    f(txn);
    ASSERT_TRUE(txn.commit().ok());
  }
};

TEST_F(HouseTest, ATakeFeedsTheFridayPoolAndTheDaysRake) {
  in_txn([&](ledger::Txn& t) { ledger::add_house_take(t, 0, wall_ms()); });
  // A take of 0 leaves the key absent instead of storing "0".
  EXPECT_EQ(meta("poker_friday_pool"), std::nullopt);
  in_txn([&](ledger::Txn& t) { ledger::add_house_take(t, 1, wall_ms()); });
  set_meta("poker_rake:" + std::to_string(kNow / kDayMs - 1), "+40");
  in_txn([&](ledger::Txn& t) { ledger::add_house_take(t, 7, wall_ms()); });
  EXPECT_EQ(meta("poker_friday_pool"), "8");
  EXPECT_EQ(meta("poker_rake:" + std::to_string(kNow / kDayMs)), "8");
  in_txn([&](ledger::Txn& t) {
    const std::uint64_t today = kNow / kDayMs;
    // The second argument is a running sum: the inner call gives today's 1 + 7 = 8, and the outer
    // adds yesterday's 40 for 48.
    EXPECT_EQ(ledger::rake_of_day(t, ledger::rake_of_day(t, 0, today), today - 1), 48u);
    EXPECT_EQ(ledger::friday_pool(t), 8u);
  });
}

TEST_F(HouseTest, AFridayStartIsBookedOnceAndARestartGivesItsDrawBack) {
  // The results fit a draw of whatever `added` has above 100,000, limited to what the pool holds.
  // 350,000 draws 250,000 and leaves 10,000 of 260,000; 90,000 draws nothing; a pool of 100 is
  // emptied.
  struct Case {
    std::uint64_t pool, added, left;
  } cases[] = {{260'000, 350'000, 10'000}, {260'000, 90'000, 260'000}, {100, 350'000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pool);
    set_meta("poker_friday_pool", std::to_string(c.pool));
    // Each case books the same start, 77, so the marker must be reset or the second case would be
    // turned away as already booked.
    set_meta("poker_friday_started", "0");
    in_txn([&](ledger::Txn& t) { EXPECT_TRUE(ledger::book_friday_start(t, 77, c.added)); });
    EXPECT_EQ(meta("poker_friday_pool"), std::to_string(c.left));
    EXPECT_EQ(meta("poker_friday_started"), "77");
    in_txn([&](ledger::Txn& t) { EXPECT_FALSE(ledger::book_friday_start(t, 77, c.added)); });
    EXPECT_EQ(meta("poker_friday_pool"), std::to_string(c.left));
    in_txn([&](ledger::Txn& t) { EXPECT_EQ(ledger::give_back_friday_draw(t), c.pool - c.left); });
    EXPECT_EQ(meta("poker_friday_pool"), std::to_string(c.pool));
    // Giving the draw back also clears it, so a second restart cannot add it to the pool twice.
    in_txn([&](ledger::Txn& t) { EXPECT_EQ(ledger::give_back_friday_draw(t), 0u); });
  }
}

TEST_F(HouseTest, AFridayThatPaidOutGivesNothingBack) {
  set_meta("poker_friday_pool", "500000");
  in_txn([&](ledger::Txn& t) { ledger::book_friday_start(t, 5, 600'000); });
  // Ending the Friday drops the remembered draw of 500,000, which leaves nothing to return.
  in_txn([&](ledger::Txn& t) { ledger::friday_ended(t); });
  in_txn([&](ledger::Txn& t) { EXPECT_EQ(ledger::give_back_friday_draw(t), 0u); });
  EXPECT_EQ(meta("poker_friday_pool"), "0");
}

TEST_F(HouseTest, StoredPoolsReadWithTheirFloors) {
  struct Case {
    const char* stored;
    std::uint64_t jackpot;
  } cases[] = {{"5", 10'000'000}, {"12abc", 10'000'000}, {"+12000000", 12'000'000}, {"", 10'000'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    set_meta("casino_jackpot", c.stored);
    // A value below the floor and one that does not parse both read as 10,000,000; a larger one is
    // kept.
    in_txn([&](ledger::Txn& t) { EXPECT_EQ(ledger::jackpot(t), c.jackpot); });
  }
  set_meta("casino_dragon_pools", "[1,20000,x]");
  in_txn([&](ledger::Txn& t) {
    // One unreadable entry discards the whole list: even the valid 20,000 falls back to its floor
    // of 10,000.
    EXPECT_EQ(ledger::dragon_pools(t), (ledger::DragonPools{2'000, 10'000, 50'000, 250'000}));
  });
  set_meta("casino_dragon_pools", "[1,20000,3,400000]");
  in_txn([&](ledger::Txn& t) {
    // In a readable list each pool is raised to its own floor separately, so 1 becomes 2,000 while
    // 20,000 stays.
    EXPECT_EQ(ledger::dragon_pools(t), (ledger::DragonPools{2'000, 20'000, 50'000, 400'000}));
    // Nothing is stored for this row, so it reads as its floor.
    EXPECT_EQ(ledger::row_pool(t, 4), 100'000'000u);
  });
}

TEST_F(HouseTest, TheJackpotGrowsByAThousandAQualifyingSpin) {
  using requests::Bet;
  namespace bet = requests::bet;
  using records::Feature;
  EXPECT_EQ(ledger::slots_pool(10'000'000, Bet(bet::Slots{5})), 10'001'000u);
  EXPECT_EQ(ledger::slots_pool(10'000'000, Bet(bet::SlotsPlus{5, Feature::wild})), 10'001'000u);
  EXPECT_EQ(ledger::slots_pool(10'000'000, Bet(bet::SlotsPlus{5, Feature::chance})), 10'001'000u);
  // The bonus feature is the one tried here that does not feed the jackpot.
  EXPECT_EQ(ledger::slots_pool(10'000'000, Bet(bet::SlotsPlus{5, Feature::bonus})), 10'000'000u);
  poker::casino::outcome::Slots lost;
  in_txn([&](ledger::Txn& t) { ledger::settle_jackpot(t, lost, 10'001'000); });
  EXPECT_EQ(meta("casino_jackpot"), "10001000");
  poker::casino::outcome::Slots won;
  won.jackpot_won = 10'002'000;
  // The win takes the entire pool, and the floor is stored in place of 0.
  in_txn([&](ledger::Txn& t) { ledger::settle_jackpot(t, won, 10'002'000); });
  EXPECT_EQ(meta("casino_jackpot"), "10000000");
}

TEST_F(HouseTest, RowAndDragonPoolsPayDownToTheirFloors) {
  in_txn([&](ledger::Txn& t) {
    // A stake of 1,999 adds 9 to the floor, which fits half a percent (9.995) rounded down.
    EXPECT_EQ(ledger::row_pool_for(t, 9, 1'999), 100'000'009u);
    // The payout is larger than the pool, so the subtraction must stop at the floor and not wrap
    // below zero.
    ledger::settle_row_pool(t, 9, 100'000'009, 250'000'000);
  });
  EXPECT_EQ(meta("row_pool:9"), "100000000");
  in_txn([&](ledger::Txn& t) { ledger::settle_row_pool(t, 4, 130'000'000, 10'000'000); });
  EXPECT_EQ(meta("row_pool:4"), "120000000");
  EXPECT_TRUE(ledger::is_progressive(4));
  EXPECT_FALSE(ledger::is_progressive(3));
  EXPECT_FALSE(ledger::is_progressive(12));

  const auto fed = ledger::feed_dragon_pools({2'000, 10'000, 50'000, 250'000}, 100);
  EXPECT_EQ(fed, (ledger::DragonPools{2'001, 10'001, 50'001, 250'001}));
  poker::casino::outcome::Dragon dragon;
  dragon.respins.emplace();
  dragon.respins->pooled = {2'001, 0, 0, 1'000};
  // Each pool loses its own entry of `pooled`: 2,001 - 2,001 is lifted to the floor of 2,000, and
  // 300,000 - 1,000 leaves 299,000.
  in_txn([&](ledger::Txn& t) { ledger::settle_dragon_pools(t, {2'001, 10'001, 50'001, 300'000}, dragon); });
  EXPECT_EQ(meta("casino_dragon_pools"), "[2000,10001,50001,299000]");
}

TEST_F(HouseTest, AMembersDragonsAreKeptInBetOrder) {
  in_txn([&](ledger::Txn& t) { ledger::set_dragon_state(t, kAnn, {{500, 3}, {20, 125}}); });
  // The bet is the JSON key and the entries come out by ascending bet, whatever order they were
  // given in.
  EXPECT_EQ(meta("casino_dragon:" + kAnn), R"({"20":125,"500":3})");
  in_txn([&](ledger::Txn& t) { EXPECT_EQ(ledger::dragon_state(t, kAnn).at(20), 125u); });
  set_meta("casino_dragon:" + kBob, "{\"x\":1}");
  // A key that is not a number makes the state read as empty instead of failing.
  in_txn([&](ledger::Txn& t) { EXPECT_TRUE(ledger::dragon_state(t, kBob).empty()); });
}

}  // namespace
}  // namespace qev::casino::testing
