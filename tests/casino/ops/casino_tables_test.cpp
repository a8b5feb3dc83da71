/*
 * Sends the requests of the five casino table games (blackjack, baccarat, craps, roulette and
 * dominó) as a member would, and compares the reply's text or message with what the rooms and the
 * chip books then hold. A game's first request opens its house tables, so a test can name table 1
 * without setting it up, and the ids of members' own tables follow on from those. Within a test
 * the requests build on one another: seats, watchers and stakes left by one decide the answer to
 * the next, so their order matters.
 */
#include "casino/ops/casino_tables.hpp"

#include "db/log_capture.hpp"
#include "tables_fixture.hpp"

namespace qev::casino::testing {
namespace {

using requests::ToServer;
using records::Kind;

// One shape for the table lists of all five games, so that a single comparison serves them.
struct Row {
  std::uint64_t id;
  std::string name;
  std::uint64_t least, most;  // dominó: the ante in `least`
};

// A null list, from a reply that was some other message, gives no rows: the comparison then fails
// with both sides printed instead of crashing.
template <class List>
std::vector<Row> rows_of(const List* list) {
  std::vector<Row> rows;
  if (!list) return rows;
  for (const auto& r : list->tables) {
    // Decided at compile time for each list type; the branch not taken is never instantiated, so a
    // dominó row needs no min_bet and the others no ante.
    if constexpr (requires { r.ante; }) rows.push_back({r.id, r.name, r.ante, 0});
    else rows.push_back({r.id, r.name, r.min_bet, r.max_bet});
  }
  return rows;
}

bool operator==(const Row& a, const Row& b) {
  return a.id == b.id && a.name == b.name && a.least == b.least && a.most == b.most;
}
// Lets GoogleTest print the rows when a comparison fails. Nothing here calls it by name, hence the
// attribute against an unused-function warning.
[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.id << " " << r.name << " " << r.least << ".." << r.most;
}

TEST_F(TablesTest, EachGamesHouseTablesOpenOnItsFirstRequest) {
  // A level 12 app is refused roulette and opens nothing.
  EXPECT_EQ(said(ask(ToServer(ts::RlTables{}), kAnn, 12)), "roulette tables need a newer Qev");
  // The refusal comes before the opening: no table id has been used.
  EXPECT_EQ(tables().rl_last_id, 0u);

  EXPECT_EQ(rows_of(message<poker::msg::CrapsTables>(ask(ToServer(ts::CrapsTables{})))),
            (std::vector<Row>{{1, "Lucky Sevens", 10, 1'000},
                              {2, "High Rollers", 500, 100'000},
                              {3, "Sky Rollers", 10'000, 10'000'000}}));
  // The craps request opened craps only; blackjack waits for a request of its own.
  EXPECT_TRUE(tables().bj_rooms.empty());
  EXPECT_EQ(rows_of(message<poker::msg::BjTables>(ask(ToServer(ts::BjTables{})))),
            (std::vector<Row>{{1, "Hearth", 10, 1'000},
                              {2, "High Limit", 500, 100'000},
                              {3, "Crown Room", 10'000, 10'000'000}}));
  EXPECT_EQ(rows_of(message<poker::msg::BacTables>(ask(ToServer(ts::BacTables{})))),
            (std::vector<Row>{{1, "Salon Privé", 10, 1'000},
                              {2, "Black Pearl", 500, 100'000},
                              {3, "Imperial Salon", 10'000, 10'000'000}}));
  // Level 13 is let in where level 12 was refused above.
  EXPECT_EQ(rows_of(message<poker::msg::RlTables>(ask(ToServer(ts::RlTables{}), kAnn, 13))),
            (std::vector<Row>{{1, "Monte Carlo", 10, 1'000},
                              {2, "Riviera High Rollers", 100, 500'000},
                              {3, "Grand Salle", 10'000, 10'000'000}}));
  // Kept in a variable because the message is looked up in it again below, for the kinds.
  const Reply dom = ask(ToServer(ts::DomTables{}));
  EXPECT_EQ(rows_of(message<poker::msg::DomTables>(dom)), (std::vector<Row>{{1, "Café Habana", 100, 0},
                                                                          {2, "El Malecón", 500, 0},
                                                                          {3, "Tropicana", 5'000, 0},
                                                                          {4, "Crown Room", 100'000, 0},
                                                                          {5, "El Presidente", 1'000'000, 0}}));
  EXPECT_EQ(message<poker::msg::DomTables>(dom)->tables[1].kind, Kind::solo);
  EXPECT_EQ(message<poker::msg::DomTables>(dom)->tables[0].kind, Kind::pairs);
  // The tables members may open are watched from the start.
  EXPECT_EQ(tables().bj_last_watched.size(), 3u);
  EXPECT_EQ(tables().dom_last_watched.size(), 5u);
  EXPECT_EQ(tables().bj_last_id, 3u);
  EXPECT_EQ(tables().dom_last_id, 5u);
}

TEST_F(TablesTest, MembersOpenBlackjackAndDominoTablesUpToTheirNumber) {
  // Set up before the first request, so that it sees the log lines of the openings.
  db::testing::LogCapture log;
  const Reply first = ask(ToServer(ts::BjNew{}));
  const auto* bj = message<poker::msg::Bj>(first);
  ASSERT_NE(bj, nullptr) << said(first);
  // The same request first opened the three house tables, so the member's own table gets id 4.
  EXPECT_EQ(bj->view.id, 4u);
  EXPECT_EQ(bj->view.name, "Table 4");
  EXPECT_EQ(bj->view.min_bet, 10u);
  EXPECT_EQ(bj->view.max_bet, 1'000u);
  EXPECT_EQ(tables().bj_rooms.at(4).watchers, (std::set<std::string, std::less<>>{kAnn}));
  EXPECT_TRUE(log.contains("blackjack: a table was opened table=4"));
  // Six more make ten tables in all, the three house tables counted with the seven that members
  // opened.
  for (int i = 5; i <= 10; ++i) EXPECT_EQ(said(ask(ToServer(ts::BjNew{}))), "(message)") << i;
  EXPECT_EQ(said(ask(ToServer(ts::BjNew{}))), "this server has as many blackjack tables as it keeps: join one");
  // The refused request used up no id.
  EXPECT_EQ(tables().bj_last_id, 10u);
  // The opener watches the newest table only.
  EXPECT_FALSE(tables().bj_rooms.at(4).watchers.contains(kAnn));
  EXPECT_TRUE(tables().bj_rooms.at(10).watchers.contains(kAnn));

  // The refused ante uses up no id either: the five house tables take 1 to 5, and the next table
  // opened is 6.
  EXPECT_EQ(said(ask(ToServer(ts::DomNew{Kind::pairs, 200}))), "pick one of the table antes");
  const Reply mesa = ask(ToServer(ts::DomNew{Kind::solo, 250}));
  const auto* dom = message<poker::msg::Dom>(mesa);
  ASSERT_NE(dom, nullptr) << said(mesa);
  EXPECT_EQ(dom->view.id, 6u);
  EXPECT_EQ(dom->view.name, "Mesa 6");
  EXPECT_EQ(dom->view.kind, Kind::solo);
  EXPECT_EQ(dom->view.ante, 250u);
  EXPECT_TRUE(log.contains("dominó: a table was opened table=6 ante=250"));
  // Six more again: five house tables and seven of the members' own make the twelve that dominó
  // keeps.
  for (int i = 7; i <= 12; ++i) EXPECT_EQ(said(ask(ToServer(ts::DomNew{Kind::pairs, 10'000'000}))), "(message)");
  EXPECT_EQ(said(ask(ToServer(ts::DomNew{Kind::pairs, 10}))),
            "this server has as many dominó tables as it keeps: join one");
  EXPECT_EQ(tables().dom_rooms.size(), 12u);
}

TEST_F(TablesTest, AMemberWatchesOneTableOfEachGame) {
  const Reply one = ask(ToServer(ts::BjWatch{1}));
  ASSERT_NE(message<poker::msg::Bj>(one), nullptr) << said(one);
  EXPECT_EQ(message<poker::msg::Bj>(one)->view.my_seat, std::nullopt);
  // Watching table 2 ends the watch on table 1, while the craps watch that follows leaves
  // blackjack alone: the limit is per game.
  ASSERT_EQ(said(ask(ToServer(ts::BjWatch{2}))), "(message)");
  ASSERT_EQ(said(ask(ToServer(ts::CrapsWatch{1}))), "(message)");
  EXPECT_FALSE(tables().bj_rooms.at(1).is_present(kAnn));
  EXPECT_TRUE(tables().bj_rooms.at(2).is_present(kAnn));
  EXPECT_TRUE(tables().craps_rooms.at(1).is_present(kAnn));
  clock.advance(std::chrono::milliseconds(5'000));
  ASSERT_EQ(said(ask(ToServer(ts::BjWatch{3}))), "(message)");
  // The time noted is that of the latest watch, here the 5,000 ms the clock was moved on.
  EXPECT_EQ(tables().bj_last_watched.at(3), 5'000u);

  EXPECT_EQ(said(ask(ToServer(ts::BjUnwatch{3}))), "(ok)");
  EXPECT_FALSE(tables().bj_rooms.at(3).is_present(kAnn));
  // Unwatching a table that isn't there is fine, as there is nothing left to undo; leaving one is
  // refused.
  EXPECT_EQ(said(ask(ToServer(ts::BjUnwatch{99}))), "(ok)");
  EXPECT_EQ(said(ask(ToServer(ts::BjLeave{99}))), "that table has closed");
}

TEST_F(TablesTest, AMemberSitsAtOneTableOfEachGame) {
  EXPECT_EQ(said(ask(ToServer(ts::BjSit{1, 0}))), "(ok)");
  EXPECT_EQ(said(ask(ToServer(ts::BjSit{1, 1}))), "you're sitting here already");
  // The refusal names the table she sits at, so the member knows where to stand up.
  EXPECT_EQ(said(ask(ToServer(ts::BjSit{2, 0}))), "you're sitting at Hearth already: stand up there first");
  EXPECT_EQ(said(ask(ToServer(ts::CrapsSit{1, 0}))), "(ok)");
  // The rooms' own refusals pass unchanged.
  EXPECT_EQ(said(ask(ToServer(ts::BjSit{2, 0}), kBob)), "(ok)");
  // Ann holds that craps seat, and 9 lies beyond the last one: both refusals come from the room
  // itself.
  EXPECT_EQ(said(ask(ToServer(ts::CrapsSit{1, 0}), kBob)), "that seat's taken");
  EXPECT_EQ(said(ask(ToServer(ts::CrapsSit{1, 9}), kBob)), "there's no such seat");
  // A member with no users row sits as "Someone", with the looks of the record.
  const auto& seat = *tables().bj_rooms.at(1).seats[0];
  EXPECT_EQ(seat.player, kAnn);
  EXPECT_EQ(seat.name, "Someone");
  EXPECT_EQ(seat.look.level, 1u);
  // The seat's view went to the table.
  EXPECT_FALSE(sender.of<poker::msg::Bj>(kAnn).empty());

  EXPECT_EQ(said(ask(ToServer(ts::BjLeave{1}))), "(ok)");
  EXPECT_FALSE(tables().bj_rooms.at(1).seat_of(kAnn));
  // Once she has left table 1 she may sit at table 2. She takes seat 1, since Bob has seat 0
  // there.
  EXPECT_EQ(said(ask(ToServer(ts::BjSit{2, 1}))), "(ok)");
}

TEST_F(TablesTest, BotsComeAndGoAtTheWordOfThoseAtTheTable) {
  // The last value says whether a bot is to come (true) or go (false). Asking takes presence at
  // the table, and watching is enough.
  EXPECT_EQ(said(ask(ToServer(ts::BacBot{1, 2, true}))), "sit at the table (or watch it) first");
  ASSERT_EQ(said(ask(ToServer(ts::BacWatch{1}))), "(message)");
  EXPECT_EQ(said(ask(ToServer(ts::BacBot{1, 2, true}))), "(ok)");
  EXPECT_TRUE(tables().bac_rooms.at(1).is_bot(2));
  EXPECT_TRUE(tables().bac_rooms.at(1).seats[2]->player.starts_with("bot:bac:"));
  // Seat 3 is empty; the bot was put in seat 2.
  EXPECT_EQ(said(ask(ToServer(ts::BacBot{1, 3, false}))), "there's no bot in that seat");
  EXPECT_EQ(said(ask(ToServer(ts::BacBot{1, 2, false}))), "(ok)");
  EXPECT_FALSE(tables().bac_rooms.at(1).occupied(2));
}

TEST_F(TablesTest, AnUnknownTableHasClosed) {
  const poker::Seed seed{};
  // House tables go no higher than 5, so 9 is unknown in every game. The stakes are kept small
  // because chips are checked before the table: a stake beyond the member's chips would bring that
  // refusal instead.
  const ToServer asks[] = {
      ToServer(ts::BjWatch{9}),        ToServer(ts::BjSit{9, 0}),     ToServer(ts::BjLeave{9}),
      ToServer(ts::BjBot{9, 0, true}), ToServer(ts::BjBet{9, 10, seed}), ToServer(ts::BjAct{9, records::BjAction::hit}),
      ToServer(ts::DomWatch{9}),       ToServer(ts::DomReady{9, 100, seed}),
      ToServer(ts::DomMove{9, requests::Move(requests::move::Pass{})}), ToServer(ts::DomLeave{9}),
      ToServer(ts::CrapsBets{9, 1, {}, seed, false}), ToServer(ts::CrapsThrow{9}), ToServer(ts::CrapsSit{9, 0}),
      ToServer(ts::BacBets{9, 1, {}, seed, false}),   ToServer(ts::BacBot{9, 0, false}),
      ToServer(ts::RlBets{9, 1, {}, seed, false}),    ToServer(ts::RlWatch{9}),
  };
  for (const ToServer& req : asks) {
    // The request's index in the variant tells which one failed.
    SCOPED_TRACE(req.index());
    EXPECT_EQ(said(ask(req)), "that table has closed");
  }
  // A refused request tells nobody else anything.
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(TablesTest, ChipsAreCheckedBeforeAnyMove) {
  give(kAnn, 1'000);
  const poker::Seed seed = poker::fair::test_seed(1);
  // Before the table is looked at.
  EXPECT_EQ(said(ask(ToServer(ts::BjBet{99, 1'500, seed}))), "that's 1,500 chips, and you have 1,000");
  EXPECT_EQ(said(ask(ToServer(ts::DomReady{99, 1'001, seed}))), "that's 1,001 chips, and you have 1,000");

  ASSERT_EQ(said(ask(ToServer(ts::CrapsSit{1, 0}))), "(ok)");
  const requests::CrapsBets pass{.pass = 500};
  ASSERT_EQ(said(ask(ToServer(ts::CrapsBets{1, 1, pass, seed, false}))), "(ok)");
  EXPECT_EQ(chips_of(kAnn), 500);
  // Staked chips move from the record to the held amount, so the two still add up to 1,000.
  EXPECT_EQ(held_of(kAnn), 500);
  // The bets sent are the whole layout: 800 is 300 more.
  ask(ToServer(ts::CrapsBets{1, 1, requests::CrapsBets{.pass = 500, .field = 300}, seed, false}));
  EXPECT_EQ(chips_of(kAnn), 200);
  // Only the difference is charged: 800 + 300 is 1,100, less the 800 already on the layout is 300,
  // and 200 are left.
  EXPECT_EQ(said(ask(ToServer(ts::CrapsBets{1, 1, requests::CrapsBets{.pass = 800, .field = 300}, seed, false}))),
            "that's 300 more chips on the layout, and you have 200");
  // Lowering takes nothing and gives the difference back through the room.
  EXPECT_EQ(said(ask(ToServer(ts::CrapsBets{1, 1, requests::CrapsBets{.pass = 200}, seed, false}))), "(ok)");
  EXPECT_EQ(chips_of(kAnn), 800);
  EXPECT_EQ(held_of(kAnn), 200);
  // The second number is the round the bets are meant for, and the table is still at 1. Going from
  // 200 to 500 would need 300 of her 800 chips, so the round alone is what refuses it.
  EXPECT_EQ(said(ask(ToServer(ts::CrapsBets{1, 2, pass, seed, false}))),
            "the dice rolled just then: your bets are as the table shows them");

  ASSERT_EQ(said(ask(ToServer(ts::BacSit{1, 0}))), "(ok)");
  EXPECT_EQ(said(ask(ToServer(ts::BacBets{1, 0, requests::Bets{.banker = 100}, seed, false}))),
            "the cards came just then: your bets are as the table shows them");
  // The 200 still on the craps layout don't count: only the 800 in her record can be staked here.
  EXPECT_EQ(said(ask(ToServer(ts::BacBets{1, 1, requests::Bets{.banker = 900}, seed, false}))),
            "that's 900 more chips on the table, and you have 800");
  EXPECT_EQ(said(ask(ToServer(ts::BacBets{1, 1, requests::Bets{.banker = 1}, seed, false}))),
            "Banker here is 10 to 1000");
  // 500 is within her chips and table 2's limits; what is missing is a seat, as she sits at table
  // 1.
  EXPECT_EQ(said(ask(ToServer(ts::BacBets{2, 1, requests::Bets{.banker = 500}, seed, false}))), "sit down first");
  ASSERT_EQ(said(ask(ToServer(ts::RlSit{1, 0}))), "(ok)");
  EXPECT_EQ(said(ask(ToServer(ts::RlBets{1, 3, {}, seed, false}))),
            "the ball went just then: your chips are as the table shows them");
  // One chip more than she has, the closest case that must be refused.
  EXPECT_EQ(said(ask(ToServer(ts::RlBets{1, 1, {requests::Chip{requests::Spot(requests::spot::Red{}), 801}}, seed,
                                          false}))),
            "that's 801 more chips on the table, and you have 800");
  // None of the refusals since the craps bets were lowered has moved a chip.
  EXPECT_EQ(chips_of(kAnn), 800);
  EXPECT_EQ(held_of(kAnn), 200);
}

}  // namespace
}  // namespace qev::casino::testing
