/*
 * Reads three kinds of record from JSON and pins down which fields may be absent. Rating defaults
 * all of its fields, Missions only its last one, and BotRating none, though the Rating inside it
 * may be empty. read_bot_ratings then reads a whole setting, an object from key to BotRating, on
 * top of these. Refusals are compared by exact message, so a change of wording in the reader shows
 * up here.
 */
#include "proto/stored/rating.hpp"

#include <gtest/gtest.h>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

using records::Level;

TEST(StoredRating, AbsentFieldsTakeTheStartingRating) {
  // mmr and peak start at 1000.0, tourneys and hands at 0. Each field defaults by itself: an mmr
  // of 1200 leaves peak at 1000, below it. An array fills the fields from the front, so `[1200]`
  // sets mmr alone.
  const struct {
    std::string_view text;
    Rating want;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"mmr": 987.5, "hands": 12})", {987.5, 1000.0, 0, 12}},
      {R"({"mmr":1200})", {1200.0, 1000.0, 0, 0}},
      {"[1200]", {1200.0, 1000.0, 0, 0}},
      {"[1,2,3,4]", {1.0, 2.0, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_ok<Rating>(c.text), c.want);
  }
}

TEST(StoredRating, Refusals) {
  // 4294967296 is 2^32, one more than a u32 holds. A whole number written as `1.0` is still a
  // floating point value and is refused for an integer field, while mmr takes a plain 1200. A null
  // does not count as absent, so it never brings in the default.
  expect_refused<Rating>({
      {R"({"tourneys":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"tourneys":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"tourneys":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"mmr":"1000"})", "invalid type: string \"1000\", expected f64"},
      {R"({"peak":null})", "invalid type: null, expected f64"},
      {R"({"hands":1,"hands":1})", "duplicate field `hands`"},
      {"[1,2,3,4,5]", "trailing characters"},
      {"true", "invalid type: boolean `true`, expected struct Rating"},
  });
}

TEST(StoredMissions, ReadsWithAllPaidDefaulted) {
  const Missions want{20000, {0, 4, 9}, {0, 0, 0}, {false, false, false}, false};
  EXPECT_EQ(read_ok<Missions>(
                R"({"day": 20000, "ids": [0, 4, 9], "progress": [0, 0, 0], "done": [false, false, false]})"),
            want);
  // Four values are enough for the array form, because the one left out is the last and has a
  // default.
  EXPECT_EQ(read_ok<Missions>("[20000,[0,4,9],[0,0,0],[false,false,false]]"), want);
  // Nothing is checked across fields: lengths differ and an index is past 11.
  const Missions odd = read_ok<Missions>("[1,[12,99],[7],[],true]");
  EXPECT_EQ(odd.ids, (std::vector<std::uint64_t>{12, 99}));
  EXPECT_TRUE(odd.all_paid);
}

TEST(StoredMissions, Refusals) {
  // When several fields are missing, the first in field order is named: the second text lacks both
  // "day" and "ids" and reports `day`.
  expect_refused<Missions>({
      {R"({"day":1,"ids":[],"done":[]})", "missing field `progress`"},
      {R"({"progress":[],"done":[]})", "missing field `day`"},
      {R"({"day":1,"ids":[-1],"progress":[],"done":[]})", "invalid value: integer `-1`, expected usize"},
      {R"({"day":1,"ids":[],"progress":[4294967296],"done":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"day":1,"ids":[],"progress":[],"done":[0]})", "invalid type: integer `0`, expected a boolean"},
      {R"({"day":1,"ids":[],"progress":[],"done":[],"all_paid":null})", "invalid type: null, expected a boolean"},
      {"[1,[],[]]", "invalid length 3, expected struct Missions with 5 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct Missions"},
  });
}

TEST(StoredBotRating, ReadsItsLevelByNameOrOneKeyObject) {
  // Keys may come in any order, "x" is skipped along with its array, and the level is accepted in
  // either form the enum reader knows.
  const BotRating b =
      read_ok<BotRating>(R"({"rating":{"mmr":1500},"level":{"shark": null},"name":"Ace","x":[1]})");
  EXPECT_EQ(b.name, "Ace");
  EXPECT_EQ(b.level, Level::shark);
  EXPECT_EQ(b.rating, (Rating{1500.0, 1000.0, 0, 0}));
  EXPECT_EQ(read_ok<BotRating>(R"(["Ace","genius",[]])").level, Level::genius);
}

TEST(StoredBotRating, Refusals) {
  // "rating" must be present even though `{}` would do as its value. A level of 3 fails in the
  // enum reader, which says only "expected value" and does not describe the number.
  expect_refused<BotRating>({
      {R"({"name":"Ace","level":"Shark","rating":{}})",
       "unknown variant `Shark`, expected one of `rookie`, `regular`, `hard`, `shark`, `genius`"},
      {R"({"name":"Ace","level":3,"rating":{}})", "expected value"},
      {R"({"name":"Ace","level":"shark"})", "missing field `rating`"},
      {R"({"rating":{},"level":"shark"})", "missing field `name`"},
      {R"(["Ace", "shark"])", "invalid length 2, expected struct BotRating with 3 elements"},
      {R"({"name":"Ace","level":"shark","rating":null})", "invalid type: null, expected struct Rating"},
  });
}

TEST(StoredBotRatings, ASettingIsAnObjectOfRatingsByKey) {
  // "k" comes twice. The later value replaces the earlier one whole, so nothing of "one" or rookie
  // is left and two entries remain. Iteration goes by key, which puts "j" first although the text
  // starts with "k".
  auto r = read_bot_ratings(R"({"k":{"name":"one","level":"rookie","rating":{}},)"
                            R"( "j":["x","hard",[]], "k":["two","genius",{"hands":3}]})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->at("k"), (BotRating{"two", Level::genius, {1000.0, 1000.0, 0, 3}}));
  EXPECT_EQ(r->begin()->first, "j");

  // One bad member refuses the whole setting: "a" is valid here, yet no partial map comes back.
  const Refusal refusals[] = {
      {"[]", "invalid type: sequence, expected a map"},
      {R"({"a":{"name":"x","level":"hard","rating":{}},"b":{"name":"y","level":"boss","rating":{}}})",
       "unknown variant `boss`, expected one of `rookie`, `regular`, `hard`, `shark`, `genius`"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    auto bad = read_bot_ratings(c.text);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, c.error);
  }
}

}  // namespace
}  // namespace qev::stored::testing
