/*
 * Exercises the requests by which a member claims something or looks something up: daily chips,
 * Ember Back, the weekly bonus, looks, the title and two leaderboards. Typically a test stores a
 * record, sends the request through ask(), and checks the reply, the record read back from the
 * database and the messages pushed to the member. Live poker rooms are put straight into
 * casino.state.tables where chips or views at a table matter. The last test calls the two ranking
 * functions directly on hand-made rows.
 */
#include "casino/ops/claims.hpp"

#include "casino/tables.hpp"
#include "db/poker.hpp"
#include "poker/progress/levels.hpp"
#include "staff_fixture.hpp"

namespace qev::casino::testing {
namespace {

namespace ts = requests::to_server;
using requests::ToServer;

class ClaimsTest : public StaffFixture {
 protected:
  stored::Record fresh(std::uint64_t chips) {
    stored::Record r = db::fresh_poker_record();
    r.chips = chips;
    return r;
  }
  stored::Record stored_record(const std::string& uid) { return db::poker_record(db, uid)->record; }
  // Points into the reply, so the reply must be kept in a variable for as long as the pointer is
  // used. Null when the reply holds something else.
  const poker::msg::Record* record_of(const Reply& r) { return message<poker::msg::Record>(r); }
};

TEST_F(ClaimsTest, RequestsAndTheirRefusals) {
  stored::Record r = fresh(1'000);
  r.ember_x100 = 99;
  store(kBob, r);
  struct Case {
    const char* what;
    ToServer req;
    std::string said;
  } cases[] = {
      {"the daily chips", ts::Daily{}, "daily"},
      {"a look that is no look", ts::Equip{"frame_nope"}, "there's no such look"},
      {"a look of a higher level", ts::Equip{"felt_crimson"}, "Crimson isn't yours yet: Reach level 12"},
      {"a prize look", ts::Equip{"frame_diamond"}, "Diamond isn't yours yet: Only from a prize box or a Game Master"},
      {"an achievement's look", ts::Equip{"back_gold"}, "Gilded isn't yours yet: Earn “Royalty”"},
      {"a look of the start", ts::Equip{"felt_classic"}, "record"},
      {"hiding the title", ts::HideTitle{true}, "record"},
      {"Ember Back under a chip", ts::ClaimEmber{}, "no Ember Back to claim yet: it builds as you play"},
      {"no weekly bonus",
       ts::ClaimWeekly{}, "no weekly VIP bonus yet: it's 20% of a week's Ember Back, ready the week after"},
      {"the chips leaderboard", ts::Leaderboard{}, "leaderboard"},
      {"the rating leaderboard", ts::Ratings{}, "ratings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(said(ask(kBob, c.req)), c.said);
  }
  // The cases share one record. The refused claim must have left the 99 hundredths of a chip,
  // while the felt and the hidden title come from the two accepted requests.
  const stored::Record after = stored_record(kBob);
  EXPECT_EQ(after.ember_x100, 99u);
  EXPECT_EQ(after.felt, "felt_classic");
  EXPECT_TRUE(after.hide_title);
}

TEST_F(ClaimsTest, TheDailyChipsOncePerDay) {
  // 4,900 + 2,000 passes 5,000, so the usual 2,000 is paid. Cat's 400 + 2,000 would stop at 2,400,
  // so Cat gets 5,000 - 400 = 4,600 instead.
  store(kBob, fresh(4'900));
  const Reply first = ask(kBob, ToServer(ts::Daily{}));
  EXPECT_EQ(*message<poker::msg::Daily>(first), (poker::msg::Daily{2'000, 1}));
  EXPECT_EQ(chips_of(kBob), 6'900);
  // The profile goes to the member's sessions first, without gains.
  ASSERT_EQ(sender.of<poker::msg::Record>(kBob).size(), 1u);
  EXPECT_FALSE(sender.of<poker::msg::Record>(kBob)[0].me.daily_ready);
  // An ordinary day earns no achievement, so gains stays unset; the chips are told in the Daily
  // reply.
  EXPECT_EQ(sender.of<poker::msg::Record>(kBob)[0].gains, std::nullopt);
  // The same day again: nothing paid, the same streak, saved all the same.
  const Reply second = ask(kBob, ToServer(ts::Daily{}));
  EXPECT_EQ(*message<poker::msg::Daily>(second), (poker::msg::Daily{std::nullopt, 1}));
  EXPECT_EQ(chips_of(kBob), 6'900);
  EXPECT_EQ(sender.of<poker::msg::Record>(kBob).size(), 2u);
  // A poor member is lifted to 5,000.
  store(kCat, fresh(400));
  EXPECT_EQ(*message<poker::msg::Daily>(ask(kCat, ToServer(ts::Daily{}))), (poker::msg::Daily{4'600, 1}));
}

TEST_F(ClaimsTest, TheSeventhDayInARowEarnsItsAchievementAndSaysSo) {
  stored::Record r = fresh(10'000);
  // Days are whole days since the epoch: a claim yesterday with a streak of 6 makes today's the
  // seventh in a row.
  r.daily_day = kNow / kDayMs - 1;
  r.daily_streak = 6;
  store(kBob, r);
  const Reply daily = ask(kBob, ToServer(ts::Daily{}));
  EXPECT_EQ(message<poker::msg::Daily>(daily)->streak, 7u);
  const auto records = sender.of<poker::msg::Record>(kBob);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0].gains);
  EXPECT_EQ(records[0].gains->achievements, std::vector<std::string>{"streak_7"});
  EXPECT_EQ(records[0].gains->xp, 300u);
  // The daily chips do not count as a net gain here; only the achievement and its 300 xp are
  // reported.
  EXPECT_EQ(records[0].gains->net, 0);
  EXPECT_TRUE(stored_record(kBob).achievements.contains("streak_7"));
}

TEST_F(ClaimsTest, EmberBackAndTheWeeklyBonus) {
  std::optional<CapturedLog> log(std::in_place);
  stored::Record r = fresh(1'000);
  // Hundredths of a chip: 250 pays 2 whole chips, leaves 50 to build on and moves the claimed
  // total from 7 to 9.
  r.ember_x100 = 250;
  r.ember_claimed = 7;
  // Last week's embers, at level 10, make this week's bonus ready.
  namespace lv = poker::levels;
  r.xp = lv::total_for(10);
  r.ember_week = lv::week_of_day(kNow / kDayMs) - 1;
  r.ember_week_x100 = 1'000'000;  // 10,000 embers: 2,000 chips
  store(kBob, r);

  const Reply ember = ask(kBob, ToServer(ts::ClaimEmber{}));
  ASSERT_TRUE(record_of(ember)) << said(ember);
  // Compared as a whole, so the claim must report the chips and nothing else, such as xp or
  // achievements.
  poker::ProgressDelta chips_only;
  chips_only.chips = 2;
  EXPECT_EQ(record_of(ember)->gains, chips_only);
  stored::Record after = stored_record(kBob);
  EXPECT_EQ(after.chips, 1'002u);
  EXPECT_EQ(after.ember_x100, 50u);
  EXPECT_EQ(after.ember_claimed, 9u);
  EXPECT_EQ(record_of(ember)->me.chips, 1'002u);

  const Reply weekly = ask(kBob, ToServer(ts::ClaimWeekly{}));
  ASSERT_TRUE(record_of(weekly)) << said(weekly);
  chips_only.chips = 2'000;
  EXPECT_EQ(record_of(weekly)->gains, chips_only);
  EXPECT_EQ(chips_of(kBob), 3'002);
  // The first claim used the bonus up. This refusal also writes no log line, which is why only two
  // lines are expected below.
  EXPECT_EQ(refusal_of(ask(kBob, ToServer(ts::ClaimWeekly{}))),
            "no weekly VIP bonus yet: it's 20% of a week's Ember Back, ready the week after");
  // Copied out before the capture ends, since log is gone after the reset.
  const std::vector<std::string> lines = log->lines();
  log.reset();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("poker: Ember Back claimed"), std::string::npos);
  EXPECT_NE(lines[0].find("chips=2"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("poker: VIP weekly bonus claimed"), std::string::npos);
  EXPECT_NE(lines[1].find("chips=2000"), std::string::npos) << lines[1];
}

TEST_F(ClaimsTest, AGiftedLookIsWornAndTheHeldChipsAreThoseOnTablesNow) {
  stored::Record r = fresh(1'000);
  store(kBob, r, 500);  // held by a table that is gone
  EXPECT_EQ(refusal_of(ask(kBob, ToServer(ts::Equip{"frame_diamond"}))),
            "Diamond isn't yours yet: Only from a prize box or a Game Master");
  r.gifts.insert("frame_diamond");
  // The gift opens a look the member could not get by playing up to a level. Held chips are stored
  // as 500 again, and the successful request brings them to 0 because no table of this casino
  // holds any.
  store(kBob, r, 500);
  const Reply worn = ask(kBob, ToServer(ts::Equip{"frame_diamond"}));
  ASSERT_TRUE(record_of(worn)) << said(worn);
  EXPECT_EQ(record_of(worn)->me.frame, "frame_diamond");
  EXPECT_EQ(record_of(worn)->gains, std::nullopt);
  EXPECT_EQ(stored_record(kBob).frame, "frame_diamond");
  EXPECT_EQ(held_of(kBob), 0);
}

TEST_F(ClaimsTest, HidingTheTitleShowsAtTheMembersPokerTables) {
  requests::Rules rules{records::Variant::holdem, records::Limit::no_limit, 5, 10, 0, 6};
  // Eve watches all three rooms and Bob sits at 1 and 3. Room 2 shows that a room without Bob
  // sends nothing, even to Eve.
  for (std::uint64_t id : {1, 2, 3}) {
    auto room = poker::Room::create(id, "T", kDan, rules, 20, 200);
    if (id != 2) {
      ASSERT_TRUE(room->sit(kBob, "Bob", 0, 1'000, poker::SeatLook{}, 0).ok());
    }
    room->watch(kEve);
    casino.state.tables->tables.emplace(id, std::move(*room));
  }
  const Reply r = ask(kBob, ToServer(ts::HideTitle{true}));
  ASSERT_TRUE(record_of(r)) << said(r);
  EXPECT_TRUE(record_of(r)->me.hide_title);
  // Tables 1 and 3, where Bob sits, send their views again to who sees them.
  std::vector<std::pair<std::string, std::uint64_t>> views;
  for (const auto& s : sender.sent) {
    if (const auto* snap = get_if<poker::msg::Snapshot>(&s.msg)) views.emplace_back(s.uid, snap->table.id);
  }
  EXPECT_EQ(views, (std::vector<std::pair<std::string, std::uint64_t>>{{kBob, 1}, {kEve, 1}, {kBob, 3}, {kEve, 3}}));
}

TEST_F(ClaimsTest, TheChipsLeaderboard) {
  namespace lv = poker::levels;
  stored::Record r = fresh(5'000);
  store(kBob, r);
  r.xp = lv::total_for(3);
  store(kCat, r);  // as rich, a higher level
  store(kDan, fresh(5'000));  // as rich and as high as Bob, stored later
  store(kEve, fresh(4'000));  // with 1,500 on a table
  requests::Rules rules{records::Variant::holdem, records::Limit::no_limit, 5, 10, 0, 6};
  auto room = poker::Room::create(1, "T", kDan, rules, 20, 200);
  // The 1,500 exist only in the live room, not in Eve's stored record, so the board has to add
  // 4,000 + 1,500 itself.
  ASSERT_TRUE(room->sit(kEve, "Eve", 0, 1'500, poker::SeatLook{}, 0).ok());
  casino.state.tables->tables.emplace(1, std::move(*room));
  const Reply reply = ask(kBob, ToServer(ts::Leaderboard{}));
  const auto* board = message<poker::msg::Leaderboard>(reply);
  ASSERT_NE(board, nullptr);
  std::vector<std::string> names;
  for (const auto& row : board->rows) names.push_back(row.name);
  // Eve's chips on the table count: 5,500 in all.
  EXPECT_EQ(names, (std::vector<std::string>{"Eve", "Cat", "Bob", "Dan"}));
  EXPECT_EQ(board->rows[0].chips, 5'500u);
  EXPECT_EQ(board->rows[1].level, 3u);
  // With the four above these make at least 64 players, and the board stops at 50.
  for (int i = 0; i < 60; ++i) store("P" + std::to_string(100 + i) + std::string(39, 'p'), fresh(1));
  EXPECT_EQ(message<poker::msg::Leaderboard>(ask(kBob, ToServer(ts::Leaderboard{})))->rows.size(), 50u);
}

TEST_F(ClaimsTest, TheRatingLeaderboard) {
  stored::Record r = fresh(1);
  store(kBob, r);  // no rated games: left out
  // The fields are rating, peak, tourneys and hands. Ten hands are enough to be listed but not to
  // end placing, while Bob's untouched rating keeps him off the board.
  r.rating = {1'234.5, 1'300.0, 0, 10};
  store(kCat, r);
  r.rating = {1'234.4, 1'234.4, 5, 49};
  store(kDan, r);
  set_meta("poker_bot_ratings",
           R"({"bot:shark:Ace":{"name":"Ace","level":"shark","rating":{"mmr":1234.6,"peak":1250.0,"tourneys":0,"hands":0}},)"
           R"("bot:rookie:Zed":{"name":"Zed","level":"rookie","rating":{"mmr":800.0,"peak":800.0,"tourneys":0,"hands":0}}})");
  const Reply reply = ask(kBob, ToServer(ts::Ratings{}));
  const auto* board = message<poker::msg::Ratings>(reply);
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(board->rows.size(), 4u);
  // 1,234.5 and 1,234.6 both show 1,235: then by name.
  EXPECT_EQ(board->rows[0].name, "Ace");
  EXPECT_EQ(board->rows[0].bot, records::Level::shark);
  EXPECT_EQ(board->rows[0].mmr, 1'235u);
  EXPECT_EQ(board->rows[1].name, "Cat");
  EXPECT_EQ(board->rows[1].bot, std::nullopt);
  EXPECT_EQ(board->rows[1].peak, 1'300u);
  EXPECT_TRUE(board->rows[1].placing);
  EXPECT_EQ(board->rows[2].name, "Dan");
  EXPECT_EQ(board->rows[2].mmr, 1'234u);
  EXPECT_TRUE(board->rows[2].placing);  // 5 x 50 + 49 = 299
  // A bot's row takes its id from the key in the stored map, and bots are listed even with no
  // games, unlike members.
  EXPECT_EQ(board->rows[3].id, "bot:rookie:Zed");
  EXPECT_TRUE(board->rows[3].placing);
  // Bot ratings that do not read count as none.
  set_meta("poker_bot_ratings", "[]");
  EXPECT_EQ(message<poker::msg::Ratings>(ask(kBob, ToServer(ts::Ratings{})))->rows.size(), 2u);
}

TEST(ClaimsOrder, EqualRowsKeepTheirOrder) {
  // d leads with 9 chips. The others tie on 5, where b's level 2 beats 1, and a stays before c
  // because it came first.
  std::vector<poker::LeaderRow> leaders = {{"a", "A", 5, 1}, {"b", "B", 5, 2}, {"c", "C", 5, 1}, {"d", "D", 9, 0}};
  claims::rank_leaders(leaders);
  std::string order;
  for (const auto& row : leaders) order += row.uid;
  EXPECT_EQ(order, "dbac");
  // Row 4 has the highest rating. At 10 the names decide, a before b, and rows 2 and 3, equal in
  // both, keep their order.
  std::vector<poker::RatingRow> ratings = {{"1", "b", std::nullopt, 10}, {"2", "a", std::nullopt, 10},
                                           {"3", "a", std::nullopt, 10}, {"4", "z", std::nullopt, 11}};
  claims::rank_ratings(ratings);
  order.clear();
  for (const auto& row : ratings) order += row.id;
  EXPECT_EQ(order, "4231");
}

}  // namespace
}  // namespace qev::casino::testing
