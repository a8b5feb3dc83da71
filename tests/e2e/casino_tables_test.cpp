// A member's app at a baccarat table of the real qev-server over QUIC: it
// sits down, lays its bets with a seed of its own and says it is ready; the
// server's clock deals the coup; the app checks the coup as a real app can
// (the house seed is the one whose commitment the table showed, and the
// cards dealt from the two seeds are the cards revealed) and sees its chips
// paid as the rules say.
#include "casino_fixture.hpp"
#include "poker/casino/baccarat.hpp"
#include "poker/tables/bacroom.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"

namespace qev::e2e {
namespace {

using test::number_at;
using test::text_at;

using TableRoundTest = CasinoServer;

TEST_F(TableRoundTest, AnAppPlaysACoupAndChecksItFromTheRevealedSeeds) {
  namespace bac = poker::casino::baccarat;
  auto ann = joined();
  const test::ServerFrame list = poker(*ann, R"({"op":"bac_tables"})");
  ASSERT_EQ(text_at(list.body, {"ev", "msg", "op"}), "bac_tables") << list.body;
  EXPECT_NE(list.body.find(R"({"id":1,"name":"Salon Privé","min_bet":10,"max_bet":1000,"people":0,"bots":0})"),
            std::string::npos)
      << list.body;

  const test::ServerFrame watched = poker(*ann, R"({"op":"bac_watch","table":1})");
  ASSERT_EQ(text_at(watched.body, {"ev", "msg", "op"}), "bac") << watched.body;
  const poker::Seed shown = hex(text_at(watched.body, {"ev", "msg", "view", "commit"}));
  const std::uint64_t coup = number_at(watched.body, {"ev", "msg", "view", "coup_no"}).value_or(0);
  ASSERT_EQ(coup, 1u);
  EXPECT_EQ(poker(*ann, R"({"op":"bac_sit","table":1,"seat":0})").type, "ok");

  const poker::Seed mine = poker::fair::test_seed(7);
  const requests::Bets bets{.player = 100, .banker = 200};
  const test::ServerFrame placed =
      poker(*ann, R"({"op":"bac_bets","table":1,"coup":1,"bets":{"player":100,"banker":200},"seed":")" +
                    encoding::hex_lower(mine) + R"(","ready":true})");
  ASSERT_EQ(placed.type, "ok") << placed.body;

  // Ready alone at the table, the window is cut and the server's tick deals.
  const test::ServerFrame shown_coup = pushed(*ann, [](const test::ServerFrame& f) {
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
  const test::ServerFrame record = pushed(*ann, [&](const test::ServerFrame& f) {
    return text_at(f.body, {"ev", "msg", "op"}) == "record" &&
           number_at(f.body, {"ev", "msg", "me", "chips"}) == 100'000 - 300 + returned;
  });
  EXPECT_EQ(number_at(record.body, {"ev", "msg", "me", "at_tables"}), 0u);
}

}  // namespace
}  // namespace qev::e2e
