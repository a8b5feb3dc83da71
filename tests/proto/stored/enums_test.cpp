// The unit enums of stored records, read straight from the text: a name, or
// an object of that one name mapped to null, and nothing else.
#include "proto/records/casino_enums.hpp"

#include <gtest/gtest.h>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

using records::CasinoGame;
using records::GmRole;
using records::Level;
using records::Tier;

TEST(StoredEnums, ANameOrAOneKeyObjectOfNull) {
  // White space, newlines and tabs included, may stand around the key, the colon and null without
  // changing the result.
  for (std::string_view text : {R"("blaze")", R"( {"blaze": null} )", R"({"blaze":null})", "{\n\"blaze\"\t:\nnull\n}"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_ok<Tier>(text), Tier::blaze);
  }
  EXPECT_EQ(read_ok<Tier>(R"("grand")"), Tier::grand);
  EXPECT_EQ(read_ok<Tier>(R"({"spark":null})"), Tier::spark);
  EXPECT_EQ(read_ok<GmRole>(R"("ambassador")"), GmRole::ambassador);
  EXPECT_EQ(read_ok<Level>(R"("genius")"), Level::genius);
  EXPECT_EQ(read_ok<CasinoGame>(R"("domino")"), CasinoGame::domino);
  EXPECT_EQ(read_ok<CasinoGame>(R"("pl\u0069nko")"), CasinoGame::plinko);
}

TEST(StoredEnums, EveryOtherFormIsRefusedWhereItGoesWrong) {
  // The column tells how far the reader got. In `{"blaze": 1}` the 1 is character 11 and is blamed
  // itself. In `"ember"` the name can be judged only once its closing quote, character 7, is read.
  // With `{"blaze": null, ...` the reader wants the closing brace straight after null, so the
  // comma at 15 is refused before "x" is looked at.
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"blaze": 1})", "invalid type: integer `1`, expected unit at line 1 column 11"},
      {R"({"blaze": {}})", "invalid type: map, expected unit at line 1 column 10"},
      {R"({"blaze": nul})", "expected ident at line 1 column 14"},
      {R"({"blaze": null, "x": null})", "expected value at line 1 column 15"},
      {"{}", "expected value at line 1 column 2"},
      {R"({1: null})", "key must be a string at line 1 column 2"},
      {R"({"blaze" null})", "expected `:` at line 1 column 10"},
      {R"({"blaze": null)", "EOF while parsing an object at line 1 column 14"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"1", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {R"(["blaze"])", "expected value at line 1 column 1"},
      {R"("ember")", "unknown variant `ember`, expected one of `grand`, `blaze`, `spark` at line 1 column 7"},
      {R"({"Blaze": null})", "unknown variant `Blaze`, expected one of `grand`, `blaze`, `spark` at line 1 column 8"},
      {R"("blaze" "x")", "trailing characters at line 1 column 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // This reads directly and compares text(), which adds the line and column to the message. The
    // other refusal tests here leave the place out of what they expect.
    auto r = read<Tier>(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(StoredEnums, UnknownNamesListTheNamesInOrder) {
  // Two names are joined by "or", while three or more follow "one of".
  expect_refused<GmRole>({{R"("gm")", "unknown variant `gm`, expected `game_master` or `ambassador`"},
                          {R"("owner")", "unknown variant `owner`, expected `game_master` or `ambassador`"}});
  // Names match by exact case: "Shark" is refused although `shark` is in the list.
  expect_refused<Level>({{R"("Shark")",
                          "unknown variant `Shark`, expected one of `rookie`, `regular`, `hard`, `shark`, `genius`"}});
  // "reel_row" appears in keys of casino statistics, such as "reel_row:2", but it is not the name
  // of a game.
  expect_refused<CasinoGame>({{R"("reel_row")",
                               "unknown variant `reel_row`, expected one of `slots`, `blackjack`, `roulette`, "
                               "`baccarat`, `craps`, `dice`, `keno`, `reels`, `dragon`, `plinko`, `domino`"}});
}

}  // namespace
}  // namespace qev::stored::testing
