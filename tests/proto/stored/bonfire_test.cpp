/*
 * Checks how a stored bonfire and its past draws are read from JSON. Two helpers assemble the
 * texts around the part under test, so each case shows just what differs from a readable record.
 * Accepted texts are compared with the values they must give, and refused ones with the exact
 * message. The draws are read as a list, and a fault deep inside one draw must surface as the
 * error of the whole list.
 */
#include "proto/stored/bonfire.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

using records::Tier;

const std::string kSeedHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// The same 32 bytes as kSeedHex, so the two must be changed together.
constexpr Bytes32 kSeed = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                           0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                           0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Both arguments are pasted in unescaped. A rest that is not empty must begin with its own comma,
// since it follows the value of lit_ms.
std::string fire_text(std::string_view seed, std::string_view rest) {
  return R"({"round":3,"seed":")" + std::string(seed) + R"(","pool":1000000,"laid_ms":1,"lit_ms":86400001)" +
         std::string(rest) + "}";
}

// A draw whose "winners" value is given.
std::string draw_text(std::string_view winners) {
  // One entry is an object and the other an array, so each draw built here covers both forms at
  // once.
  return R"({"round":2,"at_ms":5,"pool":100,"commit":")" + kSeedHex + R"(","seed":")" + kSeedHex +
         R"(","entries":[{"uid":"u","name":"Ann","embers":3},["v","Bo",4]],"winners":)" + std::string(winners) +
         R"(,"rollover":7})";
}

TEST(StoredFire, ReadsWithFracDefaulted) {
  // A repeated key inside a map is allowed and the later value wins, so "u" ends as 5. A repeated
  // field of the record itself is refused, as the "pool" case in the refusals shows.
  auto f = read_fire(fire_text(kSeedHex, R"(,"embers":{"u":3,"v":1,"u":5},"names":{"u":"Ann"})"));
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_EQ(f->round, 3u);
  EXPECT_EQ(f->seed, kSeed);
  EXPECT_EQ(f->lit_ms, 86400001u);
  EXPECT_EQ(f->embers, (std::map<std::string, std::uint64_t>{{"u", 5}, {"v", 1}}));  // the later "u" stands
  EXPECT_EQ(f->names.at("u"), "Ann");
  EXPECT_EQ(f->frac, 0u);

  const Fire unplayed = read_ok<Fire>(fire_text(kSeedHex, R"(,"embers":{},"names":{})"));
  EXPECT_TRUE(unplayed.embers.empty());
  EXPECT_TRUE(unplayed.names.empty());

  std::string upper = kSeedHex;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(read_ok<Fire>(fire_text(upper, R"(,"embers":{},"names":{})")).seed, kSeed);

  // Only frac, the eighth element, may be missing from the array form. Seven elements give frac 0,
  // and six are refused because names would be missing.
  const std::string seven = R"([3,")" + kSeedHex + R"(",1,2,3,{},{}])";
  EXPECT_EQ(read_ok<Fire>(seven).frac, 0u);
  const std::string eight = R"([3,")" + kSeedHex + R"(",1,2,3,{"u":1},{"u":"A"},9999])";
  EXPECT_EQ(read_ok<Fire>(eight).frac, 9999u);
}

TEST(StoredFire, Refusals) {
  const std::string seed_63 = kSeedHex.substr(1);
  const std::string seed_65 = kSeedHex + "0";
  const std::string seed_bad = kSeedHex.substr(0, 63) + "g";
  // The space replaces the first digit, so the text still has 64 characters and cannot be refused
  // for its length.
  const std::string seed_spaced = " " + kSeedHex.substr(1);
  // Errors come in reading order: the text with a numeric seed also lacks most fields, yet the
  // seed's type is what gets reported. A null frac is refused too, since its default applies only
  // when the key is absent.
  expect_refused<Fire>({
      {fire_text(seed_63, R"(,"embers":{},"names":{})"), "not 32 bytes of hex"},
      {fire_text(seed_65, R"(,"embers":{},"names":{})"), "not 32 bytes of hex"},
      {fire_text(seed_bad, R"(,"embers":{},"names":{})"), "not 32 bytes of hex"},
      {fire_text(seed_spaced, R"(,"embers":{},"names":{})"), "not 32 bytes of hex"},
      {fire_text(kSeedHex, R"(,"embers":{})"), "missing field `names`"},
      {fire_text(kSeedHex, R"(,"embers":{"u":-1},"names":{})"), "invalid value: integer `-1`, expected u64"},
      {fire_text(kSeedHex, R"(,"embers":{},"names":{"u":1})"), "invalid type: integer `1`, expected a string"},
      {fire_text(kSeedHex, R"(,"embers":[],"names":{})"), "invalid type: sequence, expected a map"},
      {fire_text(kSeedHex, R"(,"embers":{},"names":{},"frac":null)"), "invalid type: null, expected u64"},
      {fire_text(kSeedHex, R"(,"embers":{},"names":{},"pool":1)"), "duplicate field `pool`"},
      {R"({"round":1,"seed":5})", "invalid type: integer `5`, expected a string"},
      {R"([3,")" + kSeedHex + R"(",1,2,3,{}])", "invalid length 6, expected struct Fire with 8 elements"},
      {R"([3,")" + kSeedHex + R"(",1,2,3,{},{},0,0])", "trailing characters"},
  });
}

TEST(StoredBonfireDraw, ReadsEntriesAndWinners) {
  // A tier may be written as a plain string or as an object whose single key is the name and whose
  // value is null. The first winner uses the object and the second the string.
  auto draws = read_bonfire_draws("[" + draw_text(R"([{"tier":{"spark":null},"uid":"u","name":"Ann","chips":60,"embers":3},)"
                                                  R"(["grand","v","Bo",33,4]])") +
                                  "," + draw_text("[]") + "]");
  ASSERT_TRUE(draws.ok()) << draws.error().text();
  ASSERT_EQ(draws->size(), 2u);
  const BonfireDraw& d = (*draws)[0];
  EXPECT_EQ(d.commit, kSeed);
  EXPECT_EQ(d.entries, (std::vector<BonfireEntry>{{"u", "Ann", 3}, {"v", "Bo", 4}}));
  EXPECT_EQ(d.winners, (std::vector<BonfireWinner>{{Tier::spark, "u", "Ann", 60, 3}, {Tier::grand, "v", "Bo", 33, 4}}));
  EXPECT_EQ(d.rollover, 7u);
  EXPECT_TRUE((*draws)[1].winners.empty());  // a draw without prizes
  EXPECT_TRUE(read_bonfire_draws("[]")->empty());
}

TEST(StoredBonfireDraw, ABadPartFailsTheWholeDraw) {
  // The four-element array is too short as well, but its fourth element is read as the commit hash
  // first, so the message is about hex. Seven elements all read well, and then the missing
  // rollover gives the length error.
  expect_refused<BonfireDraw>({
      {draw_text("null"), "invalid type: null, expected a sequence"},
      {draw_text(R"([{"tier":"blaze","uid":"u","name":"A","embers":3}])"), "missing field `chips`"},
      {draw_text(R"([{"tier":"ember","uid":"u","name":"A","chips":1,"embers":3}])"),
       "unknown variant `ember`, expected one of `grand`, `blaze`, `spark`"},
      {draw_text(R"([["blaze","u","A",1]])"), "invalid length 4, expected struct BonfireWinner with 5 elements"},
      {draw_text(R"({})"), "invalid type: map, expected a sequence"},
      {R"([2,5,100,"x"])", "not 32 bytes of hex"},
      {R"([2,5,100,")" + kSeedHex + R"(",")" + kSeedHex + R"(",[],[]])",
       "invalid length 7, expected struct BonfireDraw with 8 elements"},
  });
  expect_refused<BonfireEntry>({
      {R"(["u","A"])", "invalid length 2, expected struct BonfireEntry with 3 elements"},
      {R"({"uid":"u","embers":1})", "missing field `name`"},
  });
  // The first draw is sound. The second has a winner with six elements where five are expected,
  // and that alone fails the list.
  auto list = read_bonfire_draws("[" + draw_text("[]") + "," + draw_text(R"([["spark","u","A",1,2,3]])") + "]");
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message, "trailing characters");
}

}  // namespace
}  // namespace qev::stored::testing
