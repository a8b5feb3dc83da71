/*
 * Seats Ann at tables placed straight into the casino's state and compares chips_in_play with the
 * stacks, bets and buy-ins she has there. The first test goes on to commit a ledger transaction,
 * which takes the held chips through casino.held_of() and stores them with her record. The second
 * follows a tournament entry from registration to cancellation.
 */
#include "casino/ledger/chips_in_play.hpp"

#include "../fixture.hpp"
#include "casino/tables.hpp"
#include "poker/fair.hpp"

namespace qev::casino::testing {
namespace {

class ChipsInPlayTest : public CasinoTest {
 protected:
  Tables& tables() { return *casino.state.tables; }
};

TEST_F(ChipsInPlayTest, StakesOnEveryKindOfTableAddUp) {
  EXPECT_EQ(chips_in_play(casino.state, kAnn), 0u);
  // 1,500 chips on a poker table.
  requests::Rules rules{records::Variant::holdem, records::Limit::no_limit, 5, 10, 0, 6};
  auto room = poker::Room::create(1, "Ann's", kAnn, rules, 20, 200);
  ASSERT_TRUE(room.ok()) << room.error();
  ASSERT_TRUE(room->sit(kAnn, "Ann", 0, 1'500, poker::SeatLook{}, 0).ok());
  // chips_in_play is given only the state, so the room counts once it has been moved in here.
  tables().tables.emplace(1, std::move(*room));
  // A 400-chip bet on a baccarat table.
  auto [bac, _] = tables().bac_rooms.try_emplace(1, 1, "Punto", 10, 10'000, 0, random);
  ASSERT_TRUE(bac->second.sit(kAnn, "Ann", poker::tables::SeatLook{}, 2, 0).ok());
  ASSERT_TRUE(bac->second.place_bets(kAnn, requests::Bets{.player = 300, .banker = 0, .tie = 100,
                                                          .player_pair = 0, .banker_pair = 0},
                                     poker::fair::test_seed(1), false, 0)
                  .ok());
  // 1,500 in the poker stack plus bets of 300 and 100 makes 1,900.
  EXPECT_EQ(chips_in_play(casino.state, kAnn), 1'900u);
  EXPECT_EQ(chips_in_play(casino.state, kBob), 0u);
  // Every save stores it as the held chips.
  ledger::Txn txn(db, casino.held_of(), &casino.state.meta);
  ASSERT_TRUE(txn.record(kAnn).ok());
  // No field of the record is altered; marking it changed is enough for the commit to store the
  // new held amount.
  txn.changed(kAnn);
  ASSERT_TRUE(txn.commit().ok());
  EXPECT_EQ(held_of(kAnn), 1'900);
}

TEST_F(ChipsInPlayTest, ABuyInCountsWhileTheEntryIsStillIn) {
  auto made = poker::Tourney::create(1, poker::tourney::friday_rules(kNow + kDayMs, 0), "qev:friday", "Qev");
  ASSERT_TRUE(made.ok()) << made.error();
  // Set before the move into the map, and equal to the 1,000 paid at registration below.
  made->rules.buy_in = 1'000;
  auto [it, _] = tables().tourneys.emplace(1, std::move(*made));
  poker::Tourney& t = it->second;
  std::uint64_t next_table = 1;
  poker::TickOutput out;
  ASSERT_TRUE(t.register_(kAnn, "Ann", poker::SeatLook{}, 1'000, kNow, next_table, random, out).ok());
  EXPECT_EQ(chips_in_play(casino.state, kAnn), 1'000u);
  ASSERT_TRUE(t.cancel(kNow, out).ok());
  EXPECT_EQ(chips_in_play(casino.state, kAnn), 0u);
}

}  // namespace
}  // namespace qev::casino::testing
