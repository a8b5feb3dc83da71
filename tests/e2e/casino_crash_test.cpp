// The real qev-server killed outright (SIGKILL; TerminateProcess on
// Windows) while members have chips at its casino tables and in a running
// sit-and-go: its next start gives every member back what the tables and
// the tournament held, so that each bank is what it was before the member
// sat down and registered, and nothing stays held. Killed while members
// play rounds back to back: every round answered before the kill is
// stored, and no chip was made or lost.
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include <atomic>

#include "casino_fixture.hpp"
#include "db/poker.hpp"
#include "new_member.hpp"
#include "poker/progress/levels.hpp"
#include "poker/progress/record.hpp"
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

// A player of the test below: an app that plays dice rounds one after the
// other, each with the commitment the last answer showed.
struct Player {
  std::unique_ptr<test::QevClient> app;
  poker::Seed shown{};
  std::uint64_t answered = 0;           // rounds answered before the kill
  std::optional<std::uint64_t> chips;   // the bank the last answer told of
};

// Plays until `stop`, or until the server is gone; counts in `total`. Paced
// under the request limit, so that no request of it is refused.
asio::awaitable<void> play_rounds(Player& p, std::uint64_t first_id, std::atomic<bool>& stop,
                                  std::atomic<std::uint64_t>& total) {
  asio::steady_timer pace(co_await asio::this_coro::executor);
  for (std::uint64_t id = first_id; !stop.load(); ++id) {
    const std::string request =
        R"({"op":"poker","msg":{"op":"casino","req":{"do":"play","commit":")" + encoding::hex_lower(p.shown) +
        R"(","seed":")" + encoding::hex_lower(poker::fair::test_seed(static_cast<std::uint32_t>(id))) +
        R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}}}})";
    auto reply = co_await p.app->ask(id, request);
    if (!reply) co_return;  // the server is gone
    if (text_at(reply->body, {"ev", "msg", "res", "is"}) != "round") {
      ADD_FAILURE() << "not a round: " << reply->body;
      co_return;
    }
    ++p.answered;
    p.chips = number_at(reply->body, {"ev", "msg", "res", "round", "chips"});
    const auto next = text_at(reply->body, {"ev", "msg", "res", "round", "next_commit"});
    p.shown = next ? poker::fair::parse_hex32(*next).value_or(poker::Seed{}) : poker::Seed{};
    ++total;
    pace.expires_after(std::chrono::milliseconds(70));
    co_await pace.async_wait(asio::use_awaitable);
  }
}

// What the casino ever gave a record beyond its first bank, read from the
// record itself: the rewards of the levels and stars its XP reached and of
// the day's missions it finished.
std::uint64_t rewards_of(const stored::Record& r) {
  namespace levels = poker::levels;
  std::uint64_t chips = 0;
  for (unsigned level = levels::level_on_current(0) + 1; level <= levels::level_on_current(r.xp); ++level) {
    chips += levels::level_up_chips(level);
  }
  chips += std::uint64_t{r.stars_paid} * poker::progress::kStarChips;
  for (std::size_t i = 0; i < r.missions.ids.size() && i < r.missions.done.size(); ++i) {
    if (r.missions.done[i]) chips += levels::MISSIONS[r.missions.ids[i]].chips;
  }
  if (r.missions.all_paid) chips += poker::progress::kAllMissionsChips;
  return chips;
}

TEST_F(CasinoCrashTest, AServerKilledWhilePlayersPlayRoundsKeepsEveryAnsweredRound) {
  constexpr int kPlayers = 8;
  constexpr std::uint64_t kBeforeTheKill = 160;  // rounds answered, all told
  std::vector<Player> players(kPlayers);
  for (Player& p : players) {
    p.app = joined();
    const test::ServerFrame open = poker(*p.app, R"({"op":"casino","req":{"do":"open"}})");
    p.shown = hex(text_at(open.body, {"ev", "msg", "res", "view", "commit"}));
  }
  const auto today = [] {
    return std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const auto day = today();
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> total{0};
  std::vector<std::future<void>> playing;
  for (int i = 0; i < kPlayers; ++i) {
    playing.push_back(asio::co_spawn(rt_.strand(), play_rounds(players[i], 1'000, stop, total), asio::use_future));
  }
  const auto end = std::chrono::steady_clock::now() + test::scaled(std::chrono::milliseconds(60'000));
  while (total.load() < kBeforeTheKill && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(total.load(), kBeforeTheKill) << "the players never got that far";
  server_->kill();
  EXPECT_EQ(server_->wait(), -1);
  stop = true;
  // The rounds still waiting for an answer give up with their connections.
  clients_.close(0, "server killed");
  for (auto& f : playing) {
    ASSERT_EQ(f.wait_for(test::scaled(std::chrono::milliseconds(60'000))), std::future_status::ready);
    f.get();
  }

  server_ = std::make_unique<test::ServerProcess>(
      test::Launch{{"--bind", "127.0.0.1:0"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
  ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->err();
  for (int i = 0; i < kPlayers; ++i) {
    SCOPED_TRACE(i);
    const Player& p = players[i];
    const db::PlayerRecord after = stored(p.app->id());
    const stored::CasinoStats dice = after.record.casino.contains("dice") ? after.record.casino.at("dice")
                                                                          : stored::CasinoStats{};
    // Every answered round, and at most the one in flight besides.
    EXPECT_GE(dice.rounds, p.answered);
    EXPECT_LE(dice.rounds, p.answered + 1);
    if (dice.rounds == p.answered && p.chips) {
      EXPECT_EQ(after.record.chips, *p.chips) << "the bank the last answer told of";
    }
    EXPECT_EQ(after.held, 0u);
    EXPECT_EQ(dice.wagered, 100 * dice.rounds);
    // The bank, and what the house won of it, are what the casino gave.
    if (today() == day) {  // the missions start over at midnight
      EXPECT_EQ(after.record.chips + after.held + dice.wagered - dice.paid, kStart + rewards_of(after.record));
    }
  }
}

}  // namespace
}  // namespace qev::e2e
