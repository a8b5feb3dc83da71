/*
 * Covers how a room is made and which players' seeds it accepts. Creation is tried on a table of
 * good and bad arguments, each with the exact refusal it must give; the seed test then moves a
 * room from idle to committed and shows that a seed needs both the right hand number and a seated
 * sender. The last test checks the hex rows that seeds are shown as.
 */
#include "poker/room/seed_rows.hpp"

#include "poker/room/fixture.hpp"

namespace qev::poker::testing {
namespace {

TEST(RoomCreate, ChecksTheRulesThenTheBuyInThenTheName) {
  const Rules good = rules(1, 2, 6);
  Rules bad = good;
  // One seat over the limit of 9; the row using it also has an empty name, so its error shows
  // which check comes first.
  bad.seats = 10;
  struct Case {
    const char* what;
    Rules rules;
    std::uint64_t min_bb, max_bb;
    std::string name;
    std::string error;  // empty: made
  };
  // Six characters of "Table " and 34 accented letters make 40; at two UTF-8 bytes a letter that
  // is 74 bytes, so a limit on bytes would refuse it.
  const std::string forty = "Table \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                            "\u00e9\u00e9\u00e9\u00e9\u00e9";
  const Case cases[] = {
      {"rules first, even with a bad name", bad, 1, 2, "", "a table has 2 to 9 seats"},
      {"no least buy-in", good, 0, 2, "T", "the buy-in's least has to be more than nothing and no more than its most"},
      {"least above most", good, 3, 2, "T", "the buy-in's least has to be more than nothing and no more than its most"},
      {"least equal to most", good, 2, 2, "T", ""},
      {"only white space", good, 1, 2, " \t\u3000 ", "a table's name is 1 to 40 characters"},
      {"forty characters of more bytes", good, 1, 2, forty, ""},
      {"forty-one characters", good, 1, 2, forty + "x", "a table's name is 1 to 40 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<Room, std::string> made = Room::create(5, c.name, "me", c.rules, c.min_bb, c.max_bb);
    if (c.error.empty()) {
      EXPECT_TRUE(made.ok());
    } else {
      ASSERT_FALSE(made.ok());
      EXPECT_EQ(made.error(), c.error);
    }
  }
  Room room = std::move(*Room::create(5, "  Friday \n", "me", good, 10, 100));
  EXPECT_EQ(room.name, "Friday");
  EXPECT_EQ(room.owner, "me");
  EXPECT_EQ(room.next_hand, 1u);
  EXPECT_FALSE(room.tourney);
  EXPECT_FALSE(std::get<room::Idle>(room.phase).waiting);
  EXPECT_EQ(room.seat_infos.size(), 6u);
}

TEST_F(RoomTest, SeedsCountOnlyForTheHandBeingCommittedFromSeatedPlayers) {
  sit("ann", 0);
  sit("ben", 1);
  Seed s{};
  room.seed("ann", 1, s);  // nothing is being committed yet
  // Sitting down started a wait of 3000 ms; this tick ends it and commits to hand 1. The reference
  // taken next points into room.phase, so no tick may follow while it is used.
  at(now + 3000);
  auto& committed = std::get<room::Committed>(room.phase);
  EXPECT_TRUE(committed.seeds.empty());
  room.seed("ann", 0, s);
  room.seed("ann", 2, s);
  room.seed("wes", 1, s);
  EXPECT_TRUE(committed.seeds.empty());
  room.seed("ann", 1, s);
  // Changes one byte so that the second seed differs from the first and a replacement can be told
  // from a seed that was ignored.
  s[0] = 1;
  room.seed("ann", 1, s);
  ASSERT_EQ(committed.seeds.size(), 1u);
  EXPECT_EQ(committed.seeds.at("ann"), s) << "the second seed replaces the first";
}

TEST(SeedRows, SeedsAsLowerCaseHex) {
  Seed a{}, b{};
  a.fill(0xab);
  b[31] = 0x0f;
  const std::vector<std::pair<std::uint8_t, Seed>> seeds = {{3, a}, {0, b}};
  const auto rows = room::seed_rows(seeds);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, 3u);
  EXPECT_EQ(rows[0].second.size(), 64u);
  for (std::size_t i = 0; i < 64; i += 2) EXPECT_EQ(rows[0].second.substr(i, 2), "ab");
  // A byte below 0x10 keeps its leading zero, or the row would be shorter than 64 digits.
  EXPECT_EQ(rows[1].second, std::string(62, '0') + "0f");
}

}  // namespace
}  // namespace qev::poker::testing
