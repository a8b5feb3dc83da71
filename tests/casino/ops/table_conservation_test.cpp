// Chips conservation at the casino's table rooms under database failures:
// random sequences of members sitting down, betting, changing and taking
// off their layouts, putting up dominó stakes, leaving, going away and the
// server restarting, with SQLite failing statements at random points. No
// round is dealt (the clock stands still), so no chip is won or lost: after
// every step each member's bank plus chips on tables (and owed) is what the
// member started with, and so is what a restart would give the member back
// from the database alone (bank plus held).
#include <random>

#include "casino/payouts.hpp"
#include "db/poker.hpp"
#include "tables_fixture.hpp"

namespace qev::casino::testing {
namespace {

using requests::ToServer;

class TableConservation : public TablesTest, public ::testing::WithParamInterface<std::uint64_t> {
 protected:
  static constexpr std::uint64_t kStart = 50'000;
  // Per check SQLite makes: about one step in three meets a failure.
  static constexpr double kFailureChance = 0.006;

  ToServer random_ask(std::mt19937_64& rng) {
    const std::uint64_t table = 1 + rng() % 2;
    const auto seat = static_cast<std::uint8_t>(rng() % 5);
    const poker::Seed seed = poker::fair::test_seed(rng() % 1'000);
    switch (rng() % 14) {
      case 0: return ToServer(ts::BjSit{table, seat});
      case 1: return ToServer(ts::BjLeave{table});
      case 2: return ToServer(ts::BjBet{table, rng() % 3 == 0 ? 0 : 10 + rng() % 991, seed});
      case 3: return ToServer(ts::DomSit{1, static_cast<std::uint8_t>(seat % 4)});
      case 4: return ToServer(ts::DomReady{1, 100 * (1 + rng() % 8), seed});
      case 5: return ToServer(ts::DomLeave{1});
      case 6: return ToServer(ts::CrapsSit{table, seat});
      case 7: {
        requests::CrapsBets bets{};
        bets.pass = 10 * (rng() % 50);
        bets.field = 10 * (rng() % 20);
        bets.place[rng() % 6] = 6 * (rng() % 20);
        return ToServer(ts::CrapsBets{table, 1, bets, seed, rng() % 2 == 0});
      }
      case 8: return ToServer(ts::BacSit{table, seat});
      case 9: {
        const requests::Bets bets{.player = 10 * (rng() % 60), .banker = 10 * (rng() % 60), .tie = 10 * (rng() % 3)};
        return ToServer(ts::BacBets{table, 1, bets, seed, rng() % 2 == 0});
      }
      case 10: return ToServer(ts::RlSit{table, seat});
      case 11: {
        std::vector<requests::Chip> chips;
        for (std::uint64_t n = rng() % 4, k = 0; k < n; ++k) {
          chips.push_back({requests::Spot(requests::spot::Straight{static_cast<std::uint8_t>(k * 9)}), 10 + rng() % 90});
        }
        return ToServer(ts::RlBets{table, 1, chips, seed, false});
      }
      case 12: return ToServer(ts::CrapsLeave{table});
      default: return ToServer(ts::BacLeave{table});
    }
  }
};

TEST_P(TableConservation, NoChipIsMadeOrLostAtTheTablesThroughFailuresAndRestarts) {
  const std::string members[] = {kAnn, kBob, kCat};
  for (const std::string& uid : members) give(uid, kStart);
  auto fresh = [&] { return std::make_unique<Casino>(Env{db, clock, random, sender, staff}); };
  std::unique_ptr<Casino> c = fresh();
  std::mt19937_64 rng(GetParam());
  FaultInjector faults(db);
  int refused = 0, owed = 0;
  std::string last;
  for (int i = 0; i < 1'500; ++i) {
    SCOPED_TRACE(i);
    const std::string& uid = members[rng() % 3];
    faults.fail_randomly(kFailureChance, static_cast<std::uint32_t>(rng()));
    const std::uint64_t roll = rng() % 100;
    if (roll < 2) {
      // A restart: the tables and what is owed are gone; start-up gives
      // back every held chip.
      faults.off();
      c = fresh();
      (void)db::refund_held_chips(db);
      last = "restart";
    } else if (roll < 6) {
      leave_casino_tables(*c, uid, service_ms());
      last = "gone";
    } else if (roll < 9) {
      pay_owed(*c);
      last = "pay owed";
    } else {
      const ToServer req = random_ask(rng);
      const Reply reply = handle(*c, Asker{uid, false, 15, service_ms()}, req);
      last = "op " + std::to_string(req.index()) + ": " + said(reply);
      if (std::holds_alternative<Refusal>(reply) && std::get<Refusal>(reply).message == "interrupted") ++refused;
    }
    faults.off();
    if (!c->state.owed.empty()) ++owed;
    for (const std::string& m : members) {
      auto stored = db::poker_record(db, m);
      ASSERT_TRUE(stored) << m;
      ASSERT_EQ(stored->record.chips + stored->held, kStart) << m << " after " << last;
      ASSERT_EQ(stored->record.chips + chips_in_play(c->state, m), kStart) << m << " after " << last;
    }
  }
  // The failures met the stakes and the payouts both.
  EXPECT_GT(refused, 0);
  EXPECT_GT(owed, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TableConservation, ::testing::Values(20'261'216, 11, 987'654));

}  // namespace
}  // namespace qev::casino::testing
