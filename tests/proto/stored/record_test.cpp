/*
 * Reads the player record, the largest stored one: 34 fields, of which the first 18 are required
 * and the rest default. Two helpers build the texts, required_keys for the object form and
 * first_values for the array form, so that each test states only what differs. The tests cover
 * defaults, nested records, the lengths an array may have, the refusals and the place an error
 * reports.
 */
#include "proto/stored/record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

// The 18 required keys, as a record written before the later fields existed.
// `extra` goes in before "frame".
std::string required_keys(std::string_view extra = "", bool with_frame = true) {
  // The values are odd on purpose: hands_won is 30 against 2 hands, and "achievements" is unsorted
  // and repeats "a".
  std::string s =
      R"({"chips":5,"xp":1,"hands":2,"hands_won":30,"showdowns":4,"showdowns_won":5,"vpip":6,"pfr":7,)"
      R"("biggest_pot":8,"best_hand":9,"best_hand_name":"Flush","achievements":["b","a","a"],"daily_day":10,)"
      R"("daily_streak":9,"card_back":"cb","felt":"f","chip_set":"cs")";
  // `extra` has to bring its own leading comma. It may also repeat a key from above, which is how
  // the duplicate cases are made.
  s += extra;
  // "frame" is the last required field, so leaving it out proves that the check runs to the end of
  // the required ones.
  if (with_frame) s += R"(,"frame":"fr")";
  return s + "}";
}

// The array form: the first `n` of the 34 values.
std::string first_values(std::size_t n) {
  // The table has 35 entries, one more than Record has fields, so that an array that is too long
  // can be built. `n` must not exceed 35.
  static const char* const kValues[] = {
      "5", "1", "2", "3", "4", "5", "6", "7", "8", "9", R"("Flush")", R"(["b","a"])", "10", "9",
      R"("cb")", R"("f")", R"("cs")", R"("fr")", R"(["hat"])", "true", R"({"dice":[1,2,3,4,5]})",
      "[1200]", "2", "3", "4", "5", "6", "7", "[1,[2],[3],[true]]", "8", "9", "10", "11", "12", "13"};
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::string(kValues[i]);
  return s + "]";
}

TEST(StoredRecord, RequiredKeysAloneReadWithTheDefaults) {
  const Record r = read_ok<Record>(required_keys());
  EXPECT_EQ(r.chips, 5u);
  EXPECT_EQ(r.hands_won, 30u);  // above "hands": read as it stands
  EXPECT_EQ(r.daily_streak, 9u);
  EXPECT_EQ(r.best_hand_name, "Flush");
  // The text holds "b", "a", "a": a repeated entry in a set is merged, whereas a repeated key of
  // the record is refused.
  EXPECT_EQ(r.achievements, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(r.frame, "fr");
  EXPECT_TRUE(r.gifts.empty());
  EXPECT_FALSE(r.hide_title);
  EXPECT_TRUE(r.casino.empty());
  EXPECT_EQ(r.rating, (Rating{1000.0, 1000.0, 0, 0}));
  EXPECT_EQ(r.curve, 0);
  EXPECT_EQ(r.missions, Missions{});
  // By literal values too, which a wrong initialiser in Missions would not share.
  EXPECT_EQ(r.missions.day, 0u);
  EXPECT_TRUE(r.missions.ids.empty() && r.missions.progress.empty() && r.missions.done.empty());
  EXPECT_FALSE(r.missions.all_paid);
  // One sum covers ten counters, since a single default other than zero would make it differ from
  // 0.
  EXPECT_EQ(r.xp_tenths + r.xp_day + r.xp_today + r.ember_x100 + r.ember_claimed + r.stars_paid +
                r.ember_week_x100 + r.ember_week + r.weekly_ready + r.weekly_claimed,
            0u);
}

TEST(StoredRecord, NestedRecordsAndLaterFields) {
  // "dice" stands twice, first as an array of ones and then as an object with its keys in reverse
  // order, so the values 10 to 50 show that fields are matched by name. "Chips" differs in case
  // from the real key and is skipped as unknown, even with a string value.
  const Record r = read_ok<Record>(required_keys(
      R"(,"rating":{"mmr":1200},"casino":{"dice":[1,1,1,1,1],"keno":{"rounds":2,"wagered":3,"paid":4,)"
      R"("best_win":5,"best_multiple_x100":6},"dice":{"best_multiple_x100":50,"best_win":40,"paid":30,)"
      R"("wagered":20,"rounds":10}},"Chips":"skipped","gifts":["z","y"],"curve":2,"weekly_claimed":7)"));
  EXPECT_EQ(r.rating, (Rating{1200.0, 1000.0, 0, 0}));
  EXPECT_EQ(r.casino.size(), 2u);
  EXPECT_EQ(r.casino.at("dice"), (CasinoStats{10, 20, 30, 40, 50}));  // the later "dice" stands
  EXPECT_EQ(r.casino.at("keno").best_multiple_x100, 6u);
  EXPECT_EQ(r.gifts, (std::set<std::string>{"y", "z"}));
  EXPECT_EQ(r.curve, 2);
  EXPECT_EQ(r.weekly_claimed, 7u);
}

TEST(StoredRecord, ArrayFormNeedsTheFirst18Values) {
  // Defaults only follow after value 18, so an array may stop anywhere from there on.
  const Record first18 = read_ok<Record>(first_values(18));
  EXPECT_EQ(first18.frame, "fr");
  EXPECT_EQ(first18.rating, Rating{});

  const Record all = read_ok<Record>(first_values(34));
  EXPECT_EQ(all.gifts, std::set<std::string>{"hat"});
  EXPECT_TRUE(all.hide_title);
  EXPECT_EQ(all.casino.at("dice").best_multiple_x100, 5u);
  EXPECT_EQ(all.rating.mmr, 1200.0);
  EXPECT_EQ(all.missions, (Missions{1, {2}, {3}, {true}, false}));
  EXPECT_EQ(all.stars_paid, 8u);
  EXPECT_EQ(all.weekly_claimed, 12u);

  // Value 23 is curve, the last one given here. missions would be value 29 and stays at its
  // default.
  const Record cut = read_ok<Record>(first_values(23));
  EXPECT_EQ(cut.curve, 2);
  EXPECT_EQ(cut.missions, Missions{});

  // One value short of frame. The message gives the full count of 34 fields, not the 18 that are
  // needed.
  auto short_one = read<Record>(first_values(17));
  ASSERT_FALSE(short_one.ok());
  EXPECT_EQ(short_one.error().message, "invalid length 17, expected struct Record with 34 elements");
  auto long_one = read<Record>(first_values(35));
  ASSERT_FALSE(long_one.ok());
  EXPECT_EQ(long_one.error().message, "trailing characters");
}

TEST(StoredRecord, Refusals) {
  // The reader stops at the first fault it meets. A bad value or a repeated key is therefore
  // reported even when required fields are still missing, as with `{"chips":-1}`. A repeated key
  // is refused before its value is read: `"achievements":[1]` reports the duplicate, not the
  // integer. 18446744073709551616 is 2^64, one too many for u64, so it is taken as a floating
  // point number and refused by type.
  expect_refused<Record>({
      {required_keys("", false), "missing field `frame`"},
      {R"({"Chips":5})", "missing field `chips`"},
      {required_keys(R"(,"xp":1)"), "duplicate field `xp`"},
      {required_keys(R"(,"hide_title":null)"), "invalid type: null, expected a boolean"},
      {required_keys(R"(,"gifts":null)"), "invalid type: null, expected a sequence"},
      {required_keys(R"(,"achievements":[1])"), "duplicate field `achievements`"},
      {required_keys(R"(,"gifts":[1])"), "invalid type: integer `1`, expected a string"},
      {required_keys(R"(,"curve":256)"), "invalid value: integer `256`, expected u8"},
      {required_keys(R"(,"casino":[])"), "invalid type: sequence, expected a map"},
      {required_keys(R"(,"casino":{"dice":[1,2,3,4]})"),
       "invalid length 4, expected struct CasinoStats with 5 elements"},
      {required_keys(R"(,"rating":5)"), "invalid type: integer `5`, expected struct Rating"},
      {required_keys(R"(,"missions":{})"), "missing field `day`"},
      {required_keys(R"(,"stars_paid":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {R"({"best_hand":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"chips":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"chips":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"chips":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"frame":"x","chips":5,"chips":5})", "duplicate field `chips`"},
      {R"({"frame":5})", "invalid type: integer `5`, expected a string"},
      {"5", "invalid type: integer `5`, expected struct Record"},
      {"null", "invalid type: null, expected struct Record"},
      {required_keys() + " {}", "trailing characters"},
  });
}

TEST(StoredRecord, ErrorsCarryThePlaceTheReaderReached) {
  auto missing = read_record("{\n\"chips\":5}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "missing field `xp` at line 2 column 10");
  // A bad number is reported at its last digit: the 1 of `-1` is character 18.
  auto bad = read_record(R"({"chips":5,"xp":-1})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "invalid value: integer `-1`, expected u64 at line 1 column 18");
}

}  // namespace
}  // namespace qev::stored::testing
