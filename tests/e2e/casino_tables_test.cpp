// A member's app at a baccarat table of the real qev-server over QUIC: it
// sits down, lays its bets with a seed of its own and says it is ready; the
// server's clock deals the coup; the app checks the coup as a real app can
// (the house seed is the one whose commitment the table showed, and the
// cards dealt from the two seeds are the cards revealed) and sees its chips
// paid as the rules say.
#include <gtest/gtest.h>

#include <csignal>

#include "poker/casino/baccarat.hpp"
#include "poker/fair.hpp"
#include "poker/tables/bacroom.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"
#include "quic/udp.hpp"
#include "server/db/open.hpp"
#include "server/db/settings.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"
#include "support/time_scale.hpp"

namespace qev::e2e {
namespace {

using test::number_at;
using test::text_at;

class TableRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->err();
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    ASSERT_TRUE(bound) << bound.error().chain();
    clients_ = bound->endpoint;
  }
  void TearDown() override {
    clients_.close(0, "test over");
    server_->signal(SIGINT);
    EXPECT_EQ(server_->wait(), 0) << server_->err();
  }

  std::unique_ptr<test::QevClient> joined() {
    auto db = db::open(dir_ / "qev-data" / "qev.db");
    EXPECT_TRUE(db);
    const std::string invite = db ? db::meta_get(*db, db::key::default_invite).value_or("") : "";
    auto c = std::make_unique<test::QevClient>();
    const Status greeted = rt_.run(c->greet(clients_, address_));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto ready = rt_.run(c->login({.invite = invite, .caps = {"groups", "move", "casino_0_13_11"}}));
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }

  test::ServerFrame ask(test::QevClient& c, std::string_view poker_request) {
    const std::string request = R"({"op":"poker","msg":)" + std::string(poker_request) + "}";
    auto reply = rt_.run(c.ask(++id_, request));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().chain());
    return reply ? *reply : test::ServerFrame{};
  }

  // The next pushed poker message that `want` picks.
  test::ServerFrame next(test::QevClient& c, std::function<bool(const test::ServerFrame&)> want) {
    auto frame = rt_.run(c.until([&](const test::ServerFrame& f) { return f.re == 0 && f.type == "poker" && want(f); }),
                         test::scaled(std::chrono::milliseconds(30'000)));
    EXPECT_TRUE(frame) << (frame ? "" : frame.error().chain());
    return frame ? *frame : test::ServerFrame{};
  }

  static poker::Seed hex(const std::optional<std::string>& text) {
    return text ? poker::fair::parse_hex32(*text).value_or(poker::Seed{}) : poker::Seed{};
  }

  test::TempDir dir_{"qev-tables"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  test::Runtime rt_;
  quic::Endpoint clients_;
  std::uint64_t id_ = 10;
};

TEST_F(TableRoundTest, AnAppPlaysACoupAndChecksItFromTheRevealedSeeds) {
  namespace bac = poker::casino::baccarat;
  auto ann = joined();
  const test::ServerFrame list = ask(*ann, R"({"op":"bac_tables"})");
  ASSERT_EQ(text_at(list.body, {"ev", "msg", "op"}), "bac_tables") << list.body;
  EXPECT_NE(list.body.find(R"({"id":1,"name":"Salon Privé","min_bet":10,"max_bet":1000,"people":0,"bots":0})"),
            std::string::npos)
      << list.body;

  const test::ServerFrame watched = ask(*ann, R"({"op":"bac_watch","table":1})");
  ASSERT_EQ(text_at(watched.body, {"ev", "msg", "op"}), "bac") << watched.body;
  const poker::Seed shown = hex(text_at(watched.body, {"ev", "msg", "view", "commit"}));
  const std::uint64_t coup = number_at(watched.body, {"ev", "msg", "view", "coup_no"}).value_or(0);
  ASSERT_EQ(coup, 1u);
  EXPECT_EQ(ask(*ann, R"({"op":"bac_sit","table":1,"seat":0})").type, "ok");

  const poker::Seed mine = poker::fair::test_seed(7);
  const requests::Bets bets{.player = 100, .banker = 200};
  const test::ServerFrame placed =
      ask(*ann, R"({"op":"bac_bets","table":1,"coup":1,"bets":{"player":100,"banker":200},"seed":")" +
                    encoding::hex_lower(mine) + R"(","ready":true})");
  ASSERT_EQ(placed.type, "ok") << placed.body;

  // Ready alone at the table, the window is cut and the server's tick deals.
  const test::ServerFrame shown_coup = next(*ann, [](const test::ServerFrame& f) {
    return text_at(f.body, {"ev", "msg", "op"}) == "bac" &&
           number_at(f.body, {"ev", "msg", "view", "last", "coup"}) == 1u;
  });
  const poker::Seed house = hex(text_at(shown_coup.body, {"ev", "msg", "view", "last", "house"}));
  EXPECT_EQ(poker::fair::commit(house), shown);
  EXPECT_EQ(hex(text_at(shown_coup.body, {"ev", "msg", "view", "last", "commit"})), shown);
  poker::FairStream stream(poker::tables::room_seed(poker::tables::BacRoom::kLabel, house, {{0, mine}}, 1));
  const bac::Coup dealt = bac::deal_coup(stream);
  EXPECT_NE(shown_coup.body.find(R"("seeds":[[0,")" + encoding::hex_lower(mine) + R"("]],"player":)" +
                                 json::to_json(dealt.player) + R"(,"banker":)" + json::to_json(dealt.banker)),
            std::string::npos)
      << shown_coup.body;

  // The bank: the 300 staked, then what the coup returned.
  const std::uint64_t returned = bac::settle(bets, dealt.player, dealt.banker).returned;
  const test::ServerFrame record = next(*ann, [&](const test::ServerFrame& f) {
    return text_at(f.body, {"ev", "msg", "op"}) == "record" &&
           number_at(f.body, {"ev", "msg", "me", "chips"}) == 100'000 - 300 + returned;
  });
  EXPECT_EQ(number_at(record.body, {"ev", "msg", "me", "at_tables"}), 0u);
}

}  // namespace
}  // namespace qev::e2e
