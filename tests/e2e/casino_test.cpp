// The real qev-server and a member's app playing the single-player casino
// over QUIC: the app opens the casino, plays committed rounds with seeds of
// its own, and checks each revealed round as a real app can: the house seed
// is the one whose commitment it was shown, and replaying the bet from the
// two seeds, the game and the round's number gives the outcome reported.
#include "casino_fixture.hpp"
#include "poker/casino/round.hpp"
#include "poker/msg/player.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"

namespace qev::e2e {
namespace {

namespace pc = poker::casino;
using test::number_at;
using test::text_at;

class CasinoTest : public CasinoServer {
 protected:
  test::ServerFrame ask(test::QevClient& c, std::string_view casino_request) {
    return poker(c, R"({"op":"casino","req":)" + std::string(casino_request) + "}");
  }
  static std::string hex(const poker::Seed& seed) { return encoding::hex_lower(seed); }
  using CasinoServer::hex;
};

TEST_F(CasinoTest, AnAppPlaysRoundsAndChecksEachFromTheRevealedSeeds) {
  auto ann = joined();
  const test::ServerFrame open = ask(*ann, R"({"do":"open"})");
  ASSERT_EQ(open.type, "poker") << open.body;
  poker::Seed shown = hex(text_at(open.body, {"ev", "msg", "res", "view", "commit"}));
  std::uint64_t nonce = number_at(open.body, {"ev", "msg", "res", "view", "nonce"}).value_or(0);
  EXPECT_EQ(nonce, 1u);
  EXPECT_EQ(number_at(open.body, {"ev", "msg", "res", "view", "chips"}), 100'000u);

  const std::pair<requests::Bet, std::string> bets[] = {
      {requests::Bet(requests::bet::Dice{100, 5'000, true}), R"({"game":"dice","chips":100,"chance":5000,"over":true})"},
      {requests::Bet(requests::bet::Keno{50, {1, 2, 3, 40}}), R"({"game":"keno","chips":50,"picks":[1,2,3,40]})"},
      {requests::Bet(requests::bet::Plinko{20, records::Risk::low, 8}),
       R"({"game":"plinko","chips":20,"risk":"low","rows":8})"},
      {requests::Bet(requests::bet::Slots{2}), R"({"game":"slots","line_bet":2})"},
  };
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const auto& [bet, bet_json] = bets[round % 4];
    const poker::Seed mine = poker::fair::test_seed(round);
    const test::ServerFrame r = ask(*ann, R"({"do":"play","commit":")" + hex(shown) + R"(","seed":")" + hex(mine) +
                                              R"(","bet":)" + bet_json + "}");
    ASSERT_EQ(text_at(r.body, {"ev", "msg", "res", "is"}), "round") << r.body;
    const poker::Seed house = hex(text_at(r.body, {"ev", "msg", "res", "round", "server_seed"}));
    EXPECT_EQ(pc::commit(house), shown);
    EXPECT_EQ(number_at(r.body, {"ev", "msg", "res", "round", "nonce"}), nonce);
    // The app's own replay of the round, written as the server writes it.
    poker::FairStream stream = pc::round_stream(house, mine, pc::game(bet), nonce);
    const std::uint64_t pool = number_at(r.body, {"ev", "msg", "res", "round", "outcome", "jackpot_pool"}).value_or(0);
    const auto replayed = pc::play(bet, stream, pool);
    ASSERT_TRUE(replayed);
    EXPECT_NE(r.body.find("\"outcome\":" + json::to_json(*replayed) + ",\"next_commit\""), std::string::npos)
        << r.body;
    shown = hex(text_at(r.body, {"ev", "msg", "res", "round", "next_commit"}));
    nonce = number_at(r.body, {"ev", "msg", "res", "round", "next_nonce"}).value_or(0);
  }
  // Opening again shows the round that comes next.
  const test::ServerFrame again = ask(*ann, R"({"do":"open"})");
  EXPECT_EQ(hex(text_at(again.body, {"ev", "msg", "res", "view", "commit"})), shown);
  EXPECT_EQ(number_at(again.body, {"ev", "msg", "res", "view", "nonce"}), 9u);
}

TEST_F(CasinoTest, RefusalsAndOlderAppsGetTheirAnswers) {
  auto ann = joined();
  const test::ServerFrame wrong = ask(*ann, R"({"do":"play","commit":")" + std::string(64, '0') +
                                               R"(","seed":")" + std::string(64, '1') +
                                               R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}})");
  EXPECT_EQ(wrong.type, "error");
  EXPECT_EQ(text_at(wrong.body, {"ev", "code"}), "bad_request");
  EXPECT_EQ(text_at(wrong.body, {"ev", "message"}), "out of step with the house: the casino is catching up, try again");
  const test::ServerFrame close = ask(*ann, R"({"do":"close"})");
  EXPECT_EQ(close.type, "ok");

  // An app of the oldest casino level plays no reels and sees no Bonfire.
  auto old = joined({"groups"});
  const test::ServerFrame reels = ask(*old, R"({"do":"play","commit":")" + std::string(64, '0') +
                                                R"(","seed":")" + std::string(64, '1') +
                                                R"(","bet":{"game":"reels","machine":0,"bet":20,"buy":false}})");
  EXPECT_EQ(text_at(reels.body, {"ev", "message"}), "this game needs a newer Qev");
  const auto bonfire = rt_.run(old->ask(++id_, R"({"op":"poker","msg":{"op":"bonfire"}})"));
  ASSERT_TRUE(bonfire);
  EXPECT_EQ(text_at(bonfire->body, {"ev", "message"}), "the Bonfire needs a newer Qev");
  const auto lit = rt_.run(ann->ask(++id_, R"({"op":"poker","msg":{"op":"bonfire"}})"));
  ASSERT_TRUE(lit);
  EXPECT_EQ(text_at(lit->body, {"ev", "msg", "op"}), "bonfire") << lit->body;
  EXPECT_EQ(number_at(lit->body, {"ev", "msg", "view", "round"}), 1u);
}

}  // namespace
}  // namespace qev::e2e
