// The real qev-server killed outright (SIGKILL; TerminateProcess on
// Windows) while members have chips at its casino tables and in a running
// sit-and-go: its next start gives every member back what the tables and
// the tournament held, so that each bank is what it was before the member
// sat down and registered, and nothing stays held.
#include "casino_fixture.hpp"
#include "db/poker.hpp"
#include "new_member.hpp"
#include "proto/encoding.hpp"

namespace qev::e2e {
namespace {

using test::number_at;
using test::text_at;

constexpr std::uint64_t kBuyIn = 100;

class CasinoCrashTest : public CasinoServer {
 protected:
  db::PlayerRecord stored(const std::string& uid) {
    auto db = db::open(dir_ / "qev-data" / "qev.db");
    EXPECT_TRUE(db);
    if (!db) return {};
    auto r = db::poker_record(*db, uid);
    EXPECT_TRUE(r) << uid;
    return r ? *r : db::PlayerRecord{};
  }

  // Every stored record: bank and held chips.
  std::uint64_t all_chips() {
    auto db = db::open(dir_ / "qev-data" / "qev.db");
    EXPECT_TRUE(db);
    if (!db) return 0;
    auto all = db::all_poker_records(*db);
    EXPECT_TRUE(all);
    std::uint64_t sum = 0;
    if (all) {
      for (const db::PokerRow& row : *all) sum += row.record.chips + row.held;
    }
    return sum;
  }
};

TEST_F(CasinoCrashTest, AServerKilledWithChipsOnTablesAndInARunningSitAndGoGivesThemAllBack) {
  auto ann = joined();
  auto bob = joined();
  const std::string members[] = {ann->id(), bob->id()};

  // Both in one Bomb Pot sit-and-go, which the house fills with bots once
  // its wait is over and starts.
  const test::ServerFrame entered = poker(*ann, R"({"op":"time_bomb","buy_in":100})");
  ASSERT_EQ(text_at(entered.body, {"ev", "msg", "op"}), "tourney") << entered.body;
  const auto tourney = number_at(entered.body, {"ev", "msg", "view", "id"});
  ASSERT_TRUE(tourney);
  const test::ServerFrame also = poker(*bob, R"({"op":"time_bomb","buy_in":100})");
  ASSERT_EQ(number_at(also.body, {"ev", "msg", "view", "id"}), tourney) << also.body;
  auto running = rt_.run(ann->until([&](const test::ServerFrame& f) {
                           return f.re == 0 && f.type == "poker" && text_at(f.body, {"ev", "msg", "op"}) == "tourney" &&
                                  number_at(f.body, {"ev", "msg", "view", "id"}) == tourney &&
                                  text_at(f.body, {"ev", "msg", "view", "phase"}) == "running";
                         }),
                         test::scaled(std::chrono::milliseconds(120'000)));
  ASSERT_TRUE(running) << "the sit-and-go never started: " << running.error().chain();

  // Then Ann at a baccarat table and Bob at a roulette table, bets down and
  // not ready: the tables wait out their 15-second windows, and the Bomb
  // Pot's first 9 seconds deal no hand, so no chip has been won or lost
  // yet when the server dies.
  const test::ServerFrame bac = poker(*ann, R"({"op":"bac_watch","table":1})");
  const auto coup = number_at(bac.body, {"ev", "msg", "view", "coup_no"});
  ASSERT_TRUE(coup) << bac.body;
  ASSERT_EQ(poker(*ann, R"({"op":"bac_sit","table":1,"seat":0})").type, "ok");
  const test::ServerFrame bac_bets =
      poker(*ann, R"({"op":"bac_bets","table":1,"coup":)" + std::to_string(*coup) +
                      R"(,"bets":{"player":0,"banker":200},"seed":")" +
                      encoding::hex_lower(poker::fair::test_seed(1)) + R"(","ready":false})");
  ASSERT_EQ(bac_bets.type, "ok") << bac_bets.body;
  const test::ServerFrame rl = poker(*bob, R"({"op":"rl_watch","table":1})");
  const auto spin = number_at(rl.body, {"ev", "msg", "view", "spin_no"});
  ASSERT_TRUE(spin) << rl.body;
  ASSERT_EQ(poker(*bob, R"({"op":"rl_sit","table":1,"seat":0})").type, "ok");
  const test::ServerFrame rl_bets =
      poker(*bob, R"({"op":"rl_bets","table":1,"spin":)" + std::to_string(*spin) +
                      R"(,"chips":[{"spot":{"on":"red"},"chips":50},{"spot":{"on":"straight","n":17},"chips":10}],)"
                      R"("seed":")" + encoding::hex_lower(poker::fair::test_seed(2)) + R"(","ready":false})");
  ASSERT_EQ(rl_bets.type, "ok") << rl_bets.body;

  server_->kill();
  EXPECT_EQ(server_->wait(), -1);

  // As the kill left them: the buy-in and the bets held beside each bank.
  const std::uint64_t on_tables[] = {kBuyIn + 200, kBuyIn + 60};
  std::uint64_t held_before[2] = {};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const db::PlayerRecord before = stored(members[i]);
    EXPECT_EQ(before.record.chips, kStart - on_tables[i]);
    EXPECT_EQ(before.held, on_tables[i]);
    held_before[i] = before.held;
  }

  // The next start gives them back.
  server_ = std::make_unique<test::ServerProcess>(
      test::Launch{{"--bind", "127.0.0.1:0"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
  ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->err();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const db::PlayerRecord after = stored(members[i]);
    EXPECT_EQ(after.record.chips, kStart - on_tables[i] + held_before[i]);
    EXPECT_EQ(after.record.chips, kStart);
    EXPECT_EQ(after.held, 0u);
  }
  EXPECT_EQ(all_chips(), 2 * kStart);
}

}  // namespace
}  // namespace qev::e2e
