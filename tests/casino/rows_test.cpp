/*
 * Checks the builders that turn stored poker records into the rows shown to members and staff:
 * names, ratings, the leaderboard, the player list and the big wins. Most tests feed hand-made
 * records to a builder and compare whole rows, with names coming from a users table that lacks
 * Cat. Chips in play and staff roles reach the builders as callbacks, so the tests supply them as
 * lambdas. The numbers sit at the edges of rounding, clamping, levels and saturation.
 */
#include "casino/rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/fixture.hpp"
#include "db/members.hpp"

namespace qev {
namespace {

using db::testing::kAnn;
using db::testing::kBob;
using db::testing::kCat;
using db::testing::kNow;

// The ceilings at which 64-bit sums and 32-bit rating points are expected to stop instead of
// wrapping.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Ann and Bob have users rows; Cat has none.
class RowsTest : public db::testing::DbTest {
 protected:
  void SetUp() override {
    // The non-ASCII letter in the name is used by the search test, which lowercases it.
    ASSERT_TRUE(db::upsert_member(db, kAnn, "Ann Ödeg", records::MemberRole::member, false, kNow).ok());
    ASSERT_TRUE(db::upsert_member(db, kBob, "Bobby", records::MemberRole::admin, false, kNow).ok());
  }
  // Every read of users fails with something other than a missing row.
  void break_users() { sql("ALTER TABLE users RENAME TO users_gone"); }

  static std::uint64_t none_in_play(std::string_view) { return 0; }
  // A row with nothing held; the record defaults to an empty one for tests that care only about
  // the name.
  static db::PokerRow player(const std::string& id, stored::Record record = {}) {
    return {.uid = id, .record = std::move(record), .held = 0};
  }
};

TEST_F(RowsTest, NamesOrSomeoneKeepsOrderAndNamesTheMissing) {
  const std::vector<std::string> ids{kCat, kAnn, kBob};
  // The answer follows the order of the ids asked for, not the table's, and a missing member keeps
  // a place as "Someone".
  auto names = poker::names_or_someone(db, ids);
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, (std::vector<poker::NamedMember>{{"Someone", kCat}, {"Ann Ödeg", kAnn}, {"Bobby", kBob}}));
}

TEST_F(RowsTest, EveryBuilderFailsWhenTheNameCannotBeRead) {
  break_users();
  const std::vector<std::string> ids{kAnn};
  // One hand played, because a rating without hands or tourneys is left out of the rows and would
  // give no reason to read a name.
  const std::vector<poker::MemberRating> ratings{{kAnn, stored::Rating{.hands = 1}}};
  const std::vector<db::PokerRow> rows{player(kAnn)};
  // A failed read must come back as an error. Falling back to "Someone" is meant for a missing row
  // and would hide a broken database here.
  EXPECT_FALSE(poker::names_or_someone(db, ids).ok());
  EXPECT_FALSE(poker::rating_row(db, ratings).ok());
  EXPECT_FALSE(poker::leaderboard_row(db, rows, [](std::string_view) { return 0; }).ok());
  EXPECT_FALSE(cms::player_row(db, rows, "", [](std::string_view) { return std::nullopt; }, none_in_play).ok());
}

// Clamping has to come before the conversion, since turning NaN or an out-of-range double into an
// integer is undefined behaviour. 0.5 giving 1 tells this rounding from half-to-even, which would
// give 0.
TEST(RatingPoints, RoundsHalvesAwayFromZeroAndClamps) {
  const struct {
    double value;
    std::uint32_t points;
  } cases[] = {
      {0.0, 0},
      {-0.4, 0},
      {-0.5, 0},  // rounds to -1, then clamped
      {-1e300, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {0.49, 0},
      {0.5, 1},
      {1000.5, 1001},
      {1499.4999, 1499},
      {4294967294.5, kU32Max},
      {4294967295.4, kU32Max},
      {4294967296.0, kU32Max},
      {std::numeric_limits<double>::infinity(), kU32Max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(poker::rating_points(c.value), c.points);
  }
}

TEST_F(RowsTest, RatingRowsLeaveOutTheUnplayedAndMarkTheProvisional) {
  // At five tourneys each, Ann's 49 hands are still provisional and Cat's 50 are not; Bob's 299
  // hands without a tourney are provisional as well. His entry with neither gives no row, while
  // his other two each give their own.
  const std::vector<poker::MemberRating> ratings{
      {kAnn, {.mmr = 1234.5, .peak = 1300.49, .tourneys = 5, .hands = 49}},
      {kBob, {.tourneys = 0, .hands = 0}},
      {kCat, {.mmr = -3, .peak = 5e9, .tourneys = 5, .hands = 50}},
      {kBob, {.tourneys = 0, .hands = 299}},
      {kBob, {.tourneys = kU32Max, .hands = kU32Max}},
  };
  auto rows = poker::rating_row(db, ratings);
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The ratings are rounded and clamped on the way: 1234.5 becomes 1235, 1300.49 becomes 1300, -3
  // becomes 0 and 5e9 the 32-bit maximum. Bob's 1000s are the defaults of an unset rating.
  EXPECT_EQ(*rows, (std::vector<poker::RatingRow>{
                       {kAnn, "Ann Ödeg", std::nullopt, 1235, 1300, 5, 49, true},
                       {kCat, "Someone", std::nullopt, 0, kU32Max, 5, 50, false},
                       {kBob, "Bobby", std::nullopt, 1000, 1000, 0, 299, true},
                       {kBob, "Bobby", std::nullopt, 1000, 1000, kU32Max, kU32Max, false},
                   }));
}

// Records on both curves at their boundaries.
stored::Record at_xp(std::uint8_t curve, std::uint64_t xp) {
  stored::Record r;
  r.curve = curve;
  r.xp = xp;
  return r;
}

// The current curve adds its steps up, so level 3 starts at 80 + 90 = 170. On the older one each
// value is already the total needed: 683 alone reaches level 3, not 250 + 683. The largest xp
// stops at level 100 or 200.
TEST_F(RowsTest, LevelFromXpOnBothCurvesAtTheirBoundaries) {
  const struct {
    std::uint8_t curve;
    std::uint64_t xp;
    std::uint32_t level;
  } cases[] = {
      // step(1) = 80, step(2) = 10 * nearest(8.6) = 90
      {2, 0, 1},
      {2, 79, 1},
      {2, 80, 2},
      {2, 169, 2},
      {2, 170, 3},
      {3, 80, 2},  // any later curve counts as the current one
      {2, kU64Max, 100},
      // older curve: nearest(250 * n^1.45); n = 1 gives 250, n = 2 gives 683
      {0, 249, 1},
      {0, 250, 2},
      {1, 682, 2},
      {1, 683, 3},
      {0, kU64Max, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "curve " << int(c.curve) << " xp " << c.xp);
    // The level is checked through the leaderboard, which needs no users row for "x".
    const std::vector<db::PokerRow> rows{{.uid = "x", .record = at_xp(c.curve, c.xp)}};
    auto board = poker::leaderboard_row(db, rows, [](std::string_view) { return 0; });
    ASSERT_TRUE(board.ok());
    EXPECT_EQ(board->at(0).level, c.level);
  }
}

TEST_F(RowsTest, LeaderboardAddsTheChipsOnTables) {
  stored::Record ann;
  ann.chips = 1'000;
  ann.hands = 12;
  ann.biggest_pot = 640;
  ann.best_hand_name = "Full House";
  ann.curve = 2;
  ann.xp = 80;
  stored::Record cat;
  // One below the maximum, so the 5 chips on a table would wrap round to 3 if the sum didn't
  // saturate.
  cat.chips = kU64Max - 1;
  const std::vector<db::PokerRow> rows{player(kAnn, ann), player(kCat, cat)};
  // The lookup throws for an unknown id, so both members need an entry, even one without chips in
  // play.
  const std::map<std::string_view, std::uint64_t> on_tables{{kAnn, 250}, {kCat, 5}};
  auto board = poker::leaderboard_row(db, rows, [&](std::string_view id) { return on_tables.at(id); });
  ASSERT_TRUE(board.ok()) << board.error();
  EXPECT_EQ(*board, (std::vector<poker::LeaderRow>{
                        {kAnn, "Ann Ödeg", 1'250, 2, 12, 640, "Full House"},
                        {kCat, "Someone", kU64Max, 1, 0, 0, ""},
                    }));
}

TEST_F(RowsTest, PlayerRowsSumTheCasinoSaturating) {
  stored::Record ann;
  ann.chips = 7;
  ann.hands = 3;
  ann.ember_claimed = 4;
  ann.curve = 2;
  ann.xp = 170;
  // Summed over the games: 2 + 3 = 5 rounds, 100 + 20 = 120 wagered and 50 + 80 = 130 paid.
  ann.casino = {{"slots", {.rounds = 2, .wagered = 100, .paid = 50}},
                {"keno", {.rounds = 3, .wagered = 20, .paid = 80}}};
  stored::Record bob;
  // Each of the three sums passes the 64-bit maximum, at a different game, so all must stay at the
  // maximum while later games are added.
  bob.casino = {{"dice", {.rounds = kU64Max, .wagered = kU64Max - 1, .paid = 1}},
                {"reels", {.rounds = 1, .wagered = 1, .paid = kU64Max}},
                {"slots", {.rounds = 1, .wagered = 1, .paid = 0}}};
  const std::vector<db::PokerRow> rows{player(kAnn, ann), player(kBob, bob), player(kCat)};
  auto role_of = [](std::string_view id) -> std::optional<records::GmRole> {
    if (id == kBob) return records::GmRole::ambassador;
    return std::nullopt;
  };
  // Chips in play get a column of their own here, 7 and 9 for Ann, where the leaderboard adds them
  // together.
  auto list = cms::player_row(db, rows, "", role_of, [](std::string_view id) { return id == kAnn ? 9 : 0; });
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(*list, (std::vector<poker::CmsPlayerRow>{
                       {kAnn, "Ann Ödeg", 7, 9, 3, 3, 5, 120, 130, 4, std::nullopt},
                       {kBob, "Bobby", 0, 0, 1, 0, kU64Max, kU64Max, kU64Max, 0, records::GmRole::ambassador},
                       {kCat, "Someone", 0, 0, 1, 0, 0, 0, 0, 0, std::nullopt},
                   }));
}

TEST_F(RowsTest, PlayerSearchLowercasesTheNameAndTheSearchText) {
  const std::vector<db::PokerRow> rows{player(kAnn), player(kBob), player(kCat)};
  const struct {
    std::string_view search;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {kAnn, kBob, kCat}},
      {"b", {kBob}},
      {"ann ö", {kAnn}},  // non-ASCII letters are lowercased too
      {"Bob", {kBob}},    // the search text is lowercased as well
      {"ANN Ö", {kAnn}},
      {"some", {kCat}},   // the shown name is searched, "Someone" included
      {"zed", {}},
  };
  // An empty search keeps everyone, and one that matches nobody gives an empty list, not an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    auto list = cms::player_row(db, rows, c.search, [](std::string_view) { return std::nullopt; }, none_in_play);
    ASSERT_TRUE(list.ok()) << list.error();
    std::vector<std::string> ids;
    for (const auto& row : *list) ids.push_back(row.uid);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(WinsForClient, ReelsAndDragonNeedLevelTwelve) {
  using records::CasinoGame;
  std::vector<stored::BigWin> wins;
  for (auto game : {CasinoGame::slots, CasinoGame::reels, CasinoGame::plinko, CasinoGame::dragon,
                    CasinoGame::domino})
  {
    // Only the game is set, so nothing else about a win can decide whether it is shown.
    stored::BigWin win;
    win.game = game;
    wins.push_back(win);
  }
  auto games = [&](std::uint8_t level) {
    std::vector<CasinoGame> out;
    for (const auto& win : casino::wins_for_client(wins, level)) out.push_back(win.game);
    return out;
  };
  // Level 11 loses just reels and dragon; the others keep their order.
  EXPECT_EQ(games(11), (std::vector{CasinoGame::slots, CasinoGame::plinko, CasinoGame::domino}));
  EXPECT_EQ(games(12), (std::vector{CasinoGame::slots, CasinoGame::reels, CasinoGame::plinko,
                                    CasinoGame::dragon, CasinoGame::domino}));
  EXPECT_EQ(games(15), games(12));
}

}  // namespace
}  // namespace qev
