#include "casino/ops/rooms_tick.hpp"

#include "db/log_capture.hpp"
#include "db/poker.hpp"
#include "poker/casino/blackjack.hpp"
#include "poker/casino/shoe.hpp"
#include "tables_fixture.hpp"
#include "support/search.hpp"

namespace qev::casino::testing {
namespace {

using requests::ToServer;
namespace pt = poker::tables;
namespace bj = poker::casino::blackjack;

class RoomsTickTest : public TablesTest {
 protected:
  // A seed of Ann's with which the first round at blackjack table 1, she
  // alone at seat 0, deals cards that `want` (player, dealer up, player,
  // hole, then the shoe).
  template <class Want>
  poker::Seed bj_seed(Want want) {
    const poker::Seed house = tables().bj_rooms.at(1).server_seed;
    for (std::uint64_t k = 0; k < test::kMostTries; ++k) {
      const poker::Seed s = poker::fair::test_seed(k);
      poker::FairStream stream(pt::room_seed(pt::BjRoom::kLabel, house, {{0, s}}, 1));
      poker::casino::Shoe shoe = poker::casino::Shoe::new_(6);
      std::vector<poker::Card> cards;
      for (int i = 0; i < 4; ++i) cards.push_back(shoe.draw(stream));
      if (want(cards)) return s;
    }
    test::nothing_found("seeds");
  }
};

TEST_F(RoomsTickTest, ABlackjackRoundFromTheBetToThePayout) {
  give(kAnn, 1'600);
  ASSERT_EQ(said(ask(ToServer(ts::BjSit{1, 0}))), "(ok)");
  const poker::Seed seed = bj_seed([](const std::vector<poker::Card>& c) {
    const unsigned up = bj::card_value(c[1]);
    return bj::card_value(c[0]) + bj::card_value(c[2]) == 11 && up >= 2 && up <= 9;
  });
  EXPECT_EQ(said(ask(ToServer(ts::BjAct{1, records::BjAction::stand}))),
            "it isn't your turn, or that move isn't open to you now");
  ASSERT_EQ(said(ask(ToServer(ts::BjBet{1, 1'000, seed}))), "(ok)");
  EXPECT_EQ(pool(), 3u);  // 25 basis points of 1,000, rounded up
  tick(1'200);            // Ann alone has bet: the window is cut and the cards come
  ASSERT_EQ(tables().bj_rooms.at(1).stage, pt::Stage::round);
  EXPECT_EQ(said(ask(ToServer(ts::BjAct{1, records::BjAction::double_}))),
            "Double takes 1,000 more chips, and you have 600");
  EXPECT_EQ(chips_of(kAnn), 600);
  EXPECT_EQ(held_of(kAnn), 1'000);

  ASSERT_EQ(said(ask(ToServer(ts::BjAct{1, records::BjAction::stand}))), "(ok)");
  // Her stand ended the round: the dealer played and the payout and the
  // round were booked.
  ASSERT_EQ(tables().bj_rooms.at(1).stage, pt::Stage::results);
  const auto& last = tables().bj_rooms.at(1).last;
  ASSERT_TRUE(last.has_value());
  auto stored = db::poker_record(db, kAnn);
  ASSERT_TRUE(stored);
  const auto& stats = stored->record.casino.at("blackjack");
  EXPECT_EQ(stats.rounds, 1u);
  EXPECT_EQ(stats.wagered, 1'000u);
  EXPECT_EQ(chips_of(kAnn), static_cast<std::int64_t>(600 + stats.paid));
  EXPECT_EQ(held_of(kAnn), 0);
  EXPECT_EQ(records_to(kAnn).back().me.chips, 600 + stats.paid);
  EXPECT_FALSE(sender.of<poker::msg::Bj>(kAnn).empty());
}

TEST_F(RoomsTickTest, TablesMembersOpenedCloseAfterHalfAnHourUnused) {
  db::testing::LogCapture log;
  ASSERT_NE(message<poker::msg::Bj>(ask(ToServer(ts::BjNew{}))), nullptr);        // table 4
  ASSERT_NE(message<poker::msg::Bj>(ask(ToServer(ts::BjNew{}), kBob)), nullptr);  // table 5
  ASSERT_EQ(said(ask(ToServer(ts::BjBot{4, 0, true}))), "(ok)");
  ASSERT_EQ(said(ask(ToServer(ts::BjUnwatch{4}))), "(ok)");
  ASSERT_NE(message<poker::msg::Dom>(ask(ToServer(ts::DomNew{records::Kind::pairs, 100}))), nullptr);  // 6
  ASSERT_EQ(said(ask(ToServer(ts::DomUnwatch{6}))), "(ok)");
  // Nobody watches table 4 (a bot does not count), nor the house tables;
  // Bob watches table 5.
  tick(1'800'000);
  EXPECT_TRUE(tables().bj_rooms.contains(4));
  tick(1);
  EXPECT_FALSE(tables().bj_rooms.contains(4));
  EXPECT_FALSE(tables().bj_last_watched.contains(4));
  EXPECT_TRUE(tables().bj_rooms.contains(5));
  EXPECT_FALSE(tables().dom_rooms.contains(6));
  EXPECT_EQ(tables().bj_rooms.size(), 4u);   // the three house tables stay
  EXPECT_EQ(tables().dom_rooms.size(), 5u);
  EXPECT_TRUE(log.contains("blackjack: a table nobody used for half an hour closed table=4"));
  EXPECT_TRUE(log.contains("dominó: a table nobody used for half an hour closed table=6"));
  // A table in use counts its idle time afresh from its last use.
  ASSERT_EQ(said(ask(ToServer(ts::BjUnwatch{5}), kBob)), "(ok)");
  tick(1'800'000);
  EXPECT_TRUE(tables().bj_rooms.contains(5));
  tick(1);
  EXPECT_FALSE(tables().bj_rooms.contains(5));
}

TEST_F(RoomsTickTest, AMemberWhoGoesLeavesEveryTableRoom) {
  db::testing::LogCapture log;
  give(kAnn, 1'000);
  // Watching only: taken out, nothing settled or logged.
  ASSERT_EQ(said(ask(ToServer(ts::BjWatch{1}))), "(message)");
  ASSERT_EQ(said(ask(ToServer(ts::CrapsWatch{2}))), "(message)");
  leave_casino_tables(casino, kAnn, service_ms());
  EXPECT_FALSE(tables().bj_rooms.at(1).is_present(kAnn));
  EXPECT_FALSE(tables().craps_rooms.at(2).is_present(kAnn));
  EXPECT_FALSE(log.contains("stood up"));

  ASSERT_EQ(said(ask(ToServer(ts::BjSit{1, 0}))), "(ok)");
  ASSERT_EQ(said(ask(ToServer(ts::CrapsSit{1, 0}))), "(ok)");
  ASSERT_EQ(said(ask(ToServer(ts::BacSit{2, 0}))), "(ok)");
  ASSERT_EQ(said(ask(ToServer(ts::BacBets{2, 1, requests::Bets{.player = 600}, poker::fair::test_seed(9), false}))),
            "(ok)");
  EXPECT_EQ(chips_in_play(casino.state, kAnn), 600u);
  EXPECT_EQ(chips_of(kAnn), 400);
  leave_casino_tables(casino, kAnn, service_ms());
  EXPECT_FALSE(tables().bj_rooms.at(1).seat_of(kAnn));
  EXPECT_FALSE(tables().craps_rooms.at(1).is_present(kAnn));
  EXPECT_FALSE(tables().bac_rooms.at(2).is_present(kAnn));
  EXPECT_EQ(chips_in_play(casino.state, kAnn), 0u);
  EXPECT_EQ(chips_of(kAnn), 1'000);
  EXPECT_EQ(held_of(kAnn), 0);
  EXPECT_TRUE(log.contains("craps: someone who went was stood up table=1"));
  EXPECT_TRUE(log.contains("baccarat: someone who went was stood up table=2"));
  EXPECT_FALSE(log.contains("blackjack: someone"));
}

}  // namespace
}  // namespace qev::casino::testing
