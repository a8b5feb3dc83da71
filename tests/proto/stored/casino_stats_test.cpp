/*
 * Checks how the casino's stored figures are read: totals per period, overall totals and the list
 * of big wins. The types differ in what may be missing: period totals default throughout, overall
 * totals require each field, and a big win can lack only its key and its cheer count. Accepted
 * texts are compared with whole values, refused ones with the exact message.
 */
#include "proto/stored/casino_stats.hpp"

#include <gtest/gtest.h>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

using records::CasinoGame;

TEST(StoredPeriodStats, EveryFieldDefaultsToZero) {
  // The array form fills rounds, wagered and paid in that order, and a short array leaves the rest
  // at zero. Unknown keys such as "note" are skipped.
  const struct {
    std::string_view text;
    PeriodStats want;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {"[7]", {7, 0, 0}},
      {"[1,2,3]", {1, 2, 3}},
      {R"({"paid":3,"note":"x","rounds":1})", {1, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_period_stats(c.text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.want);
  }
  // A number with a fraction part is refused for an integer field even when it is whole, as 5.0
  // is. Extra array elements are refused, although unknown object keys are not.
  expect_refused<PeriodStats>({
      {R"({"rounds":null})", "invalid type: null, expected u64"},
      {R"({"wagered":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"wagered":5.0})", "invalid type: floating point `5.0`, expected u64"},
      {R"({"paid":1,"paid":1})", "duplicate field `paid`"},
      {"[1,2,3,4]", "trailing characters"},
      {R"("x")", "invalid type: string \"x\", expected struct PeriodStats"},
  });
}

TEST(StoredPeriodStats, PeriodsAreKeyedByDecimalNumbers) {
  // The second "480000" replaces the first entry as a whole: the result is 9, 0, 0 and not 9, 2,
  // 3. The last key is the largest 64-bit value; one more is refused below.
  auto r = read_periods(R"({"480000":[1,2,3],"17":{},"480000":{"rounds":9},"18446744073709551615":[1]})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, (Periods{{17, {}}, {480000, {9, 0, 0}}, {18446744073709551615u, {1, 0, 0}}}));
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template arguments.
  EXPECT_TRUE((read_ok<Periods, NumberKeys>("{}").empty()));

  expect_refused<Periods, NumberKeys>({
      {R"({"x1":{}})", "invalid value: string \"x1\", expected u64"},
      {R"({"":{}})", "invalid value: string \"\", expected u64"},
      {R"({"-1":{}})", "invalid value: string \"-1\", expected u64"},
      {R"({"18446744073709551616":{}})", "invalid value: string \"18446744073709551616\", expected u64"},
      {R"({"1":{"rounds":-1}})", "invalid value: integer `-1`, expected u64"},
      {"[]", "invalid type: sequence, expected a map"},
  });
}

TEST(StoredCasinoStats, AllFiveFieldsAreRequired) {
  EXPECT_EQ(read_ok<CasinoStats>("[1,2,3,4,5]"), (CasinoStats{1, 2, 3, 4, 5}));
  // When several fields are missing, the message names the first in declaration order: a text with
  // just best_win is told about rounds.
  expect_refused<CasinoStats>({
      {R"({"rounds": 1, "wagered": 2, "paid": 3, "best_win": 4})", "missing field `best_multiple_x100`"},
      {R"({"best_win": 4})", "missing field `rounds`"},
      {"[1, 2, 3, 4]", "invalid length 4, expected struct CasinoStats with 5 elements"},
      {"[1,2,3,4,5,6]", "trailing characters"},
      {"true", "invalid type: boolean `true`, expected struct CasinoStats"},
  });
}

TEST(StoredBigWin, KeyAndCheerDefault) {
  const BigWin full = read_ok<BigWin>(
      R"({"name":"Ann","game":"reels","wagered":10,"paid":500,"what":"three sevens","at_ms":1700000000000,)"
      R"("key":"reel_row:3","cheer":42,"note":"skipped"})");
  EXPECT_EQ(full, (BigWin{"Ann", CasinoGame::reels, 10, 500, "three sevens", 1700000000000, "reel_row:3", 42}));

  const BigWin bare = read_ok<BigWin>(R"({"name":"Ann","game":"dragon","wagered":1,"paid":2,"what":"w","at_ms":3})");
  EXPECT_EQ(bare.key, "");
  EXPECT_EQ(bare.cheer, 0u);
  // Six elements are enough because key and cheer come last. The game is given here as an object
  // with a null value and must equal the plain string form.
  EXPECT_EQ(read_ok<BigWin>(R"(["Ann",{"dragon":null},1,2,"w",3])"), bare);

  // With seven elements the key is taken from the text and only cheer falls back to 0.
  const BigWin seven = read_ok<BigWin>(R"(["Ann","domino",1,2,"w",3,"domino"])");
  EXPECT_EQ(seven.game, CasinoGame::domino);
  EXPECT_EQ(seven.key, "domino");
  EXPECT_EQ(seven.cheer, 0u);
}

TEST(StoredBigWin, Refusals) {
  // A bad game name is reported as soon as it is read, before the missing fields are noticed, as
  // the "ember_dragon" case shows. A null key is refused because the default stands in for an
  // absent key, not for null.
  expect_refused<BigWin>({
      {R"({"name":"A","game":"reel_row","wagered":1,"paid":2,"what":"w","at_ms":3})",
       "unknown variant `reel_row`, expected one of `slots`, `blackjack`, `roulette`, `baccarat`, `craps`, "
       "`dice`, `keno`, `reels`, `dragon`, `plinko`, `domino`"},
      {R"({"name":"A","game":"ember_dragon"})",
       "unknown variant `ember_dragon`, expected one of `slots`, `blackjack`, `roulette`, `baccarat`, `craps`, "
       "`dice`, `keno`, `reels`, `dragon`, `plinko`, `domino`"},
      {R"({"name":"A","game":"dice","wagered":1,"paid":2,"at_ms":3})", "missing field `what`"},
      {R"({"name":"A","game":"dice","wagered":1,"paid":2,"what":"w","at_ms":3,"key":null})",
       "invalid type: null, expected a string"},
      {R"(["A","dice",1,2,"w"])", "invalid length 5, expected struct BigWin with 8 elements"},
      {R"(["A","dice",1,2,"w",3,"k",0,1])", "trailing characters"},
  });
}

TEST(StoredBigWin, AListFailsWithItsFirstBadElement) {
  // One list may mix the object form and the array form.
  auto list = read_big_wins(R"([{"name":"A","game":"dice","wagered":1,"paid":2,"what":"w","at_ms":3},)"
                            R"(["B","keno",4,5,"x",6,"keno",7]])");
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].cheer, 7u);
  EXPECT_TRUE(read_big_wins("[]")->empty());

  // The second element lacks at_ms, which has no default. The good element before it does not save
  // the list, and the message is the element's own.
  auto bad = read_big_wins(R"([["B","keno",4,5,"x",6],["C","keno",4,5,"x"]])");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid length 5, expected struct BigWin with 8 elements");
  auto not_list = read_big_wins(R"({"name":"A"})");
  ASSERT_FALSE(not_list.ok());
  EXPECT_EQ(not_list.error().message, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace qev::stored::testing
