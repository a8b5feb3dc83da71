// Stored records from their text and back: a canonical text (compact, every
// field in table order) reads and writes the same bytes, and every other
// text that reads (keys in another order, the array form, fields left to
// their defaults, unknown keys) writes the canonical text of what it read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cases.hpp"
#include "proto/json/writer.hpp"
#include "proto/stored/bonfire.hpp"
#include "proto/stored/casino_stats.hpp"
#include "proto/stored/chat.hpp"
#include "proto/stored/rating.hpp"
#include "proto/stored/record.hpp"
#include "proto/stored/staff.hpp"

namespace qev::stored::testing {
namespace canonical_test {
namespace {

// `canonical` reads and writes itself again; each of `others` reads and
// writes `canonical`.
template <class T, class Codec = json::Auto>
void expect_canonical(const std::string& canonical, std::initializer_list<std::string> others = {}) {
  SCOPED_TRACE(canonical);
  // The comparison is on the whole text, so a change in field order, spacing or number format
  // fails here even when the values are equal.
  EXPECT_EQ(json::to_json(read_ok<T, Codec>(canonical)), canonical);
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    // The other forms need not survive as written; what they must share with the canonical text is
    // the value read from them.
    EXPECT_EQ(json::to_json(read_ok<T, Codec>(other)), canonical);
  }
}

// Parentheses matter here: with braces the compiler would take the two arguments as a list of
// characters and make a string of two.
const std::string kHex(64, 'a');
const std::string kZero(64, '0');

TEST(StoredCanonical, TheRecordAndWhatItHolds) {
  // A record with each field written out, nested ones included. A field added to the record, or a
  // changed default, changes this text.
  const std::string fresh =
      R"({"chips":100000,"xp":0,"hands":0,"hands_won":0,"showdowns":0,"showdowns_won":0,"vpip":0,"pfr":0,)"
      R"("biggest_pot":0,"best_hand":0,"best_hand_name":"","achievements":[],"daily_day":0,"daily_streak":0,)"
      R"("card_back":"","felt":"","chip_set":"","frame":"","gifts":[],"hide_title":false,"casino":{},)"
      R"("rating":{"mmr":1000.0,"peak":1000.0,"tourneys":0,"hands":0},"curve":2,"xp_tenths":0,"xp_day":0,)"
      R"("xp_today":0,"ember_x100":0,"ember_claimed":0,)"
      R"("missions":{"day":0,"ids":[],"progress":[],"done":[],"all_paid":false},"stars_paid":0,)"
      R"("ember_week_x100":0,"ember_week":0,"weekly_ready":0,"weekly_claimed":0})";
  // Left without its closing brace so that each use can append more keys and close the object
  // itself.
  const std::string first_18 =
      R"({"chips":100000,"xp":0,"hands":0,"hands_won":0,"showdowns":0,"showdowns_won":0,"vpip":0,"pfr":0,)"
      R"("biggest_pot":0,"best_hand":0,"best_hand_name":"","achievements":[],"daily_day":0,"daily_streak":0,)"
      R"("card_back":"","felt":"","chip_set":"","frame":"")";
  // The array form has no names, so a value can be left off only from the end. To reach curve, the
  // 23rd element, the text must also spell out gifts, hide_title, casino and rating, where the
  // object form simply omits them.
  expect_canonical<Record>(fresh, {
      // The 18 keys a record held before the later fields, and "curve".
      first_18 + R"(,"curve":2})",
      // The array form, in declaration order, the later fields left off.
      R"([100000,0,0,0,0,0,0,0,0,0,"",[],0,0,"","","","",[],false,{},{},2])",
      // An unknown key is read past and lost on the next write.
      first_18 + R"(,"curve":2,"future_field":[1,{"x":null}]})",
      // Keys in another order, white space between them.
      R"( { "frame":"", "chips" : 100000 ,"curve":2,"xp":0,"hands":0,"hands_won":0,"showdowns":0,)"
      R"("showdowns_won":0,"vpip":0,"pfr":0,"biggest_pot":0,"best_hand":0,"best_hand_name":"","achievements":[],)"
      R"("daily_day":0,"daily_streak":0,"card_back":"","felt":"","chip_set":""} )",
  });

  // Exponents in the input do not survive: 153050e-2 reads as 1530.5 and is written that way.
  expect_canonical<Rating>(R"({"mmr":1412.75,"peak":1530.5,"tourneys":6,"hands":830})",
                           {R"([1412.75,1530.5,6,830])", R"({"hands":830,"tourneys":6,"peak":1530.5,"mmr":1412.75})",
                            R"({"mmr":1412.75e0,"peak":153050e-2,"tourneys":6,"hands":830})"});
  // An integer is accepted where a double is expected, so [1000] reads as mmr 1000 and is written
  // as 1000.0. The fields after it take their defaults.
  expect_canonical<Rating>(R"({"mmr":1000.0,"peak":1000.0,"tourneys":0,"hands":0})", {"{}", "[]", "[1000]"});
  // The array stops after done, which leaves all_paid at false.
  expect_canonical<Missions>(R"({"day":20100,"ids":[1,5,9],"progress":[3,0,12],"done":[true,false,false],)"
                             R"("all_paid":false})",
                             {R"([20100,[1,5,9],[3,0,12],[true,false,false]])"});
  expect_canonical<CasinoStats>(R"({"rounds":1,"wagered":2,"paid":3,"best_win":4,"best_multiple_x100":5})",
                                {"[1,2,3,4,5]"});
  // The level is accepted as a string or as an object with a null value, and is written as the
  // string. The capital E of 1E16 comes back in lower case.
  expect_canonical<BotRating>(
      R"({"name":"Rex","level":"genius","rating":{"mmr":0.5,"peak":1e16,"tourneys":1,"hands":2}})",
      {R"(["Rex","genius",[0.5,1e16,1,2]])", R"({"name":"Rex","level":{"genius":null},"rating":[0.5,1E16,1,2]})"});
}

TEST(StoredCanonical, FloatsInTheirShortestFormWithWholeNumbersKeepingOneFractionDigit) {
  // Whole numbers below 10^16 are written in full with one fraction digit, and at 10^16 the
  // exponent form takes over. The rows around that border, the smallest positive double and the
  // largest one cover the ends of the range.
  const struct {
    double value;
    const char* text;
  } rows[] = {
      {1000.0, "1000.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {1412.75, "1412.75"},
      {1.0 / 3.0, "0.3333333333333333"},
      {9999999999999998.0, "9999999999999998.0"},  // the largest whole double below 10^16
      {1e16, "1e16"},
      {1e-7, "1e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Only mmr varies; the other fields stay fixed so that the whole text can be compared.
    const std::string text =
        std::string(R"({"mmr":)") + row.text + R"(,"peak":1000.0,"tourneys":0,"hands":0})";
    EXPECT_EQ(json::to_json(Rating{row.value, 1000.0, 0, 0}), text);
    const Rating back = read_ok<Rating>(text);
    EXPECT_EQ(back.mmr, row.value);  // bit for bit: shortest, and still the same value
  }
  // JSON has no notation for NaN or infinity, so both are written as null. This is checked in the
  // writing direction only.
  EXPECT_EQ(json::to_json(Rating{std::nan(""), -std::numeric_limits<double>::infinity(), 0, 0}),
            R"({"mmr":null,"peak":null,"tourneys":0,"hands":0})");
}

TEST(StoredCanonical, TheCasinosLists) {
  expect_canonical<PeriodStats>(R"({"rounds":0,"wagered":0,"paid":0})", {"{}", "[]"});
  // The keys are ordered as numbers, so 2 comes before 10. Ordered as strings, "10" would come
  // first.
  expect_canonical<Periods, NumberKeys>(R"({"2":{"rounds":1,"wagered":0,"paid":0},"10":{"rounds":2,"wagered":0,"paid":0}})",
                                        {R"({"10":[2],"2":{"rounds":1}})"});
  // The second win stops after at_ms in both other forms, so key and cheer are filled in and then
  // written out as "" and 0.
  expect_canonical<std::vector<BigWin>>(
      R"([{"name":"Ann","game":"reels","wagered":100,"paid":50000,"what":"x","at_ms":9,"key":"reel_row:3",)"
      R"("cheer":4},{"name":"Bo","game":"domino","wagered":1,"paid":2,"what":"","at_ms":0,"key":"","cheer":0}])",
      {R"([["Ann","reels",100,50000,"x",9,"reel_row:3",4],["Bo","domino",1,2,"",0]])",
       R"([{"cheer":4,"key":"reel_row:3","at_ms":9,"what":"x","paid":50000,"wagered":100,"game":"reels",)"
       R"("name":"Ann"},{"name":"Bo","game":"domino","wagered":1,"paid":2,"what":"","at_ms":0}])"});
  expect_canonical<std::vector<StaffLog>>(R"([{"at_ms":5,"by":"Ann","what":"gave \"Bo\" 5 chips\n"}])",
                                          {R"([[5,"Ann","gave \"Bo\" 5 chips\u000a"]])"});
  expect_canonical<std::vector<ChatLine>>(R"([{"id":1,"uid":"u","name":"Ann","text":"hi \\ \u001f","at_ms":5}])",
                                          {R"([[1,"u","Ann","hi \\ \u001F",5]])"});
  // Roles are written in key order, whatever order they were read in.
  expect_canonical<StaffRoles>(R"({"a":"game_master","b":"ambassador"})", {R"({"b":"ambassador","a":"game_master"})"});
}

TEST(StoredCanonical, CertificatesAndTheBonfire) {
  // A certificate without a role reads as game_master. In the array form the role is the third
  // element, so it cannot be skipped there while the two times follow it.
  expect_canonical<GmCert>(
      R"({"uid":"u","home_owner":false,"role":"game_master","issued_ms":1000,"expires_ms":1209601000})",
      {R"({"uid":"u","home_owner":false,"issued_ms":1000,"expires_ms":1209601000})",
       R"(["u",false,"game_master",1000,1209601000])"});
  expect_canonical<BonfireEntry>(R"({"uid":"u","name":"Ann","embers":3})", {R"(["u","Ann",3])"});
  expect_canonical<BonfireWinner>(R"({"tier":"blaze","uid":"u","name":"Ann","chips":60,"embers":3})",
                                  {R"(["blaze","u","Ann",60,3])"});
  // The commit is given in capital hex digits and is written back in lower case, since the bytes
  // are stored and not their spelling.
  expect_canonical<std::vector<BonfireDraw>>(
      R"([{"round":2,"at_ms":5,"pool":100,"commit":")" + kHex + R"(","seed":")" + kZero +
          R"(","entries":[{"uid":"u","name":"Ann","embers":3}],)"
          R"("winners":[{"tier":"grand","uid":"u","name":"Ann","chips":50,"embers":3}],"rollover":50}])",
      {R"([[2,5,100,")" + std::string(64, 'A') + R"(",")" + kZero +
       R"(",[["u","Ann",3]],[["grand","u","Ann",50,3]],50]])"});
  // The embers and names come back sorted by key, and frac is written even though the other text
  // leaves it out.
  expect_canonical<Fire>(R"({"round":1,"seed":")" + kHex +
                             R"(","pool":7,"laid_ms":1,"lit_ms":2,"embers":{"a":1,"b":2},"names":{"a":"A","b":"B"},)"
                             R"("frac":0})",
                         {R"({"round":1,"seed":")" + kHex +
                          R"(","pool":7,"laid_ms":1,"lit_ms":2,"embers":{"b":2,"a":1},"names":{"b":"B","a":"A"}})"});
}

}  // namespace
}  // namespace canonical_test
}  // namespace qev::stored::testing
