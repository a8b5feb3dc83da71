// TableRef: the adjacently tagged table reference and its key-order rules.
#include "proto/requests/table_ref.hpp"

#include <gtest/gtest.h>

#include "proto/json/read.hpp"

namespace qev::requests {
namespace {

// Checks that a TableRef reads from an object in either key order and from a two-element array,
// and that bad texts give exact errors. The key order matters inside the reader: an id that comes
// before its game is held until the game is known. Both tests read the type directly, without a
// request around it.
TEST(TableRef, ReadsBothFormsAndEitherKeyOrder) {
  const std::string_view texts[] = {
      R"({"game":"poker","id":7})",    R"({"id":7,"game":"poker"})",  R"({"x":1,"game":"poker","y":[],"id":7})",
      R"({"game":{"poker":null},"id":7})", R"([0,7])",                   R"(["poker",7])",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    // On failure the assert below leaves the test, so *t is not touched without a value.
    auto t = json::read_buffered<TableRef>(text);
    ASSERT_TRUE(t.ok()) << t.error().text();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*t, (TableRef{TableRef::Game::poker, 7}));
  }
  auto domino = json::read_buffered<TableRef>(R"(["domino",3])");
  ASSERT_TRUE(domino.ok());
  EXPECT_EQ(*domino, (TableRef{TableRef::Game::domino, 3}));
}

TEST(TableRef, Refusals) {
  // The game may be an index in the array form but not in the object, and a map in the object but
  // not in the array. Six games give the indexes 0 to 5, so 6 is out of range.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"game":0,"id":7})", "invalid type: integer `0`, expected string or map"},
      {R"({"game":"poker"})", "missing field `id`"},
      {R"({"id":7})", "missing field `game`"},
      {R"({})", "missing field `game`"},
      {R"({"game":"poker","game":"craps"})", "duplicate field `game`"},
      {R"({"id":1,"id":2,"game":"poker"})", "duplicate field `id`"},
      {R"({"game":"poker","id":1,"id":2})", "duplicate field `id`"},
      {R"({"id":1,"game":"poker","game":"craps"})", "duplicate field `game`"},
      // a held id is read only after the game: the game's error comes first
      {R"({"id":"x","game":"chess"})",
       "unknown variant `chess`, expected one of `poker`, `blackjack`, `craps`, `baccarat`, `roulette`, `domino`"},
      {R"({"id":"x","game":"poker"})", "invalid type: string \"x\", expected u64"},
      {R"({"game":"poker","id":-1})", "invalid value: integer `-1`, expected u64"},
      {R"([])", "invalid length 0, expected adjacently tagged enum TableRef"},
      {R"(["poker"])", "invalid length 1, expected adjacently tagged enum TableRef"},
      {R"(["poker",7,8])", "invalid length 3, expected 2 elements in sequence"},
      {R"([6,1])", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"([{"poker":null},1])", "invalid type: map, expected variant identifier"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum TableRef"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto t = json::read_buffered<TableRef>(text);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message, error);
  }
}

}  // namespace
}  // namespace qev::requests
