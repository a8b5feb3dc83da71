// Tagged enums (tag splitting, tags by name or index, unit and struct
// variants) and unit enums in a held value and straight from the text.
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace qev::json::testing {
namespace {

// An input and its expected error; where a test allows success, an empty error stands for it.
struct Case {
  std::string_view text;
  std::string_view error;
};

TEST(TaggedEnum, TagMayStandAnywhereAndBeAnIndex) {
  // The object form accepts the tag before, between or after the fields, so fields met early have
  // to be kept until the variant is known. The array form needs the tag first and then the fields
  // in order. Index 0 and the name "play" select the same variant.
  const std::string_view plays[] = {
      R"({"do":"play","tile":[1,2],"end":"right"})",
      R"({"tile":[1,2],"do":"play","end":"right"})",
      R"({"tile":[1,2],"end":"right","do":"play"})",
      R"({"do":0,"tile":[1,2],"end":"right"})",
      R"(["play",[1,2],"right"])",
      R"([0,[1,2],"right"])",
  };
  for (std::string_view text : plays) {
    SCOPED_TRACE(text);
    auto m = read_buffered<Move>(text);
    ASSERT_TRUE(m.ok()) << m.error().text();
    // Stops here on a wrong variant, since the lines below read the Play alternative.
    ASSERT_EQ(m->index(), 0u);
    EXPECT_EQ(qev::get<move::Play>(*m).tile.b, 2);
    EXPECT_EQ(qev::get<move::Play>(*m).end, End::right);
  }
}

TEST(TaggedEnum, UnitVariantsTakeAnyObjectAndOnlyAnEmptyArray) {
  // In an object, unknown keys are ignored whatever they hold. In an array nothing may follow the
  // tag, as there is no name by which to ignore it.
  for (std::string_view text : {R"({"do":"draw"})", R"({"do":"draw","junk":[1,{"x":null}]})", R"(["draw"])",
                                R"([1])"}) {
    SCOPED_TRACE(text);
    auto m = read_buffered<Move>(text);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->index(), 1u);
  }
}

TEST(TaggedEnum, Errors) {
  // The order of checks shows in the messages. A bad first tag is reported before its duplicate is
  // noticed, and a bad tag wins over a bad field that precedes it. Index 3 has the right type but
  // is out of range, while -1 and 1.0 are not taken as indexes at all. Array lengths leave out the
  // tag: ["play",[1,2]] has length 1.
  const Case cases[] = {
      {"{}", "missing field `do`"},
      {"[]", "missing field `do`"},
      {R"({"do":"draw","do":"draw"})", "duplicate field `do`"},
      {R"({"do":"nope","do":"draw"})", "unknown variant `nope`, expected one of `play`, `draw`, `pass`"},
      {R"({"tile":5,"do":"Play"})", "unknown variant `Play`, expected one of `play`, `draw`, `pass`"},
      {R"({"do":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"do":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"do":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"do":null})", "invalid type: null, expected variant identifier"},
      {R"({"do":{"draw":null}})", "invalid type: map, expected variant identifier"},
      {R"("draw")", "invalid type: string \"draw\", expected internally tagged enum Move"},
      {"null", "invalid type: null, expected internally tagged enum Move"},
      {R"(["draw",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["play",[1,2]])", "invalid length 1, expected struct variant Move::Play with 2 elements"},
      {R"(["play",[1,2],"left",0])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"do":"play","end":"left"})", "missing field `tile`"},
      {R"({"do":"play","tile":[1],"end":"left"})", "invalid length 1, expected tuple struct Tile with 2 elements"},
      {R"({"do":"play","tile":[1,2],"end":"middle"})", "unknown variant `middle`, expected `left` or `right`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = read_buffered<Move>(c.text);
    ASSERT_FALSE(m.ok());
    // Compares the bare message, without any position; the tests that read straight from text
    // compare text(), which includes one.
    EXPECT_EQ(m.error().message, c.error);
  }
}

TEST(TaggedEnum, StraightFromTheTextTheTagIsAStringOnly) {
  // The tag stands between the fields, so this path also has to hold on to what came before it.
  auto by_name = read_text<Move>(R"({"end":"left","do":"play","tile":[1,2]})");
  ASSERT_TRUE(by_name.ok()) << by_name.error().text();
  EXPECT_EQ(qev::get<move::Play>(*by_name).end, End::left);

  // Tag errors are placed where the tag was read: the name in {"do":"x"} ends at column 9. Body
  // errors are placed at the end of the message instead. In the last case the short tile closes at
  // column 23, but the error names column 37, the final brace, and the trailing space is not
  // counted.
  const Case cases[] = {
      {R"({"do":0})", "invalid type: integer `0`, expected variant identifier at line 1 column 7"},
      {R"({"do":"x"})", "unknown variant `x`, expected one of `play`, `draw`, `pass` at line 1 column 9"},
      {R"({"do":"draw","do":"draw"})", "duplicate field `do` at line 1 column 17"},
      {R"({"do":"draw"} )", ""},
      {R"({})", "missing field `do` at line 1 column 2"},
      // the body is read once the whole message is held: a syntax error comes first
      {R"({"do":"play","tile":[1],"x":[})", "expected value at line 1 column 30"},
      {R"({"do":"play","tile":[1],"end":"left"} )",
       "invalid length 1, expected tuple struct Tile with 2 elements at line 1 column 37"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = read_text<Move>(c.text);
    EXPECT_EQ(m.ok() ? "" : m.error().text(), c.error);
  }
}

TEST(TaggedEnum, BodyErrorsCanBeLeftUnplaced) {
  // The same text is read twice, so the two expected strings differ only through the BodyErrors
  // setting.
  const struct {
    std::string_view text;
    std::string_view after_text;
    std::string_view unplaced;
  } cases[] = {
      {R"({"do":"play","end":"left"})", "missing field `tile` at line 1 column 26", "missing field `tile`"},
      {R"(["play",[1,2]] )", "invalid length 1, expected struct variant Move::Play with 2 elements at line 1 column 14",
       "invalid length 1, expected struct variant Move::Play with 2 elements"},
      // the text and the tag keep their places either way
      {R"({"do":"x"})", "unknown variant `x`, expected one of `play`, `draw`, `pass` at line 1 column 9",
       "unknown variant `x`, expected one of `play`, `draw`, `pass` at line 1 column 9"},
      {R"({"do":"draw"} 1)", "trailing characters at line 1 column 15", "trailing characters at line 1 column 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto placed = read_text<Move>(c.text);
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().text(), c.after_text);
    // Unplaced drops the position from errors in the variant's fields only; a bad tag or trailing
    // characters keep theirs.
    auto bare = read_text<Move>(c.text, BodyErrors::unplaced);
    ASSERT_FALSE(bare.ok());
    EXPECT_EQ(bare.error().text(), c.unplaced);
  }
}

TEST(TaggedEnum, ADocumentTakesTagsByNameOnly) {
  // Index 1 selects draw in a buffered message, but here it is refused as the wrong type, and the
  // error text has no position.
  auto m = read_document<Move>(R"({"do":1})");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "invalid type: integer `1`, expected variant identifier");
}

TEST(UnitEnum, InAMessage) {
  // A variant may be a plain string or the only key of an object whose value is null or an empty
  // object.
  for (std::string_view text : {R"("genius")", R"({"genius":null})", R"({"genius":{}})"}) {
    SCOPED_TRACE(text);
    auto l = read_buffered<Level>(text);
    ASSERT_TRUE(l.ok()) << l.error().text();
    EXPECT_EQ(*l, Level::genius);
  }
  // Numbers are refused even within range: 4 would fit the five levels. Both an empty object and
  // one with two keys fail the single-key rule, before any name is looked at. With exactly one key
  // the name is checked before the value, so {"centre":1} reports the variant and not the integer.
  const Case cases[] = {
      {R"("Genius")", "unknown variant `Genius`, expected one of `rookie`, `regular`, `hard`, `shark`, `genius`"},
      {"4", "invalid type: integer `4`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"hard":null,"shark":null})", "invalid value: map, expected map with a single key"},
      {R"({"genius":1})", "invalid type: integer `1`, expected unit"},
      {R"({"genius":[]})", "invalid type: sequence, expected unit"},
      {R"({"centre":1})", "unknown variant `centre`, expected one of `rookie`, `regular`, `hard`, `shark`, `genius`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto l = read_buffered<Level>(c.text);
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error().message, c.error);
  }
}

TEST(UnitEnum, StraightFromTheText) {
  // Whitespace is allowed around each token in both forms.
  for (std::string_view text : {R"( "shark")", R"({ "shark" : null })"}) {
    SCOPED_TRACE(text);
    auto l = read_text<Level>(text);
    ASSERT_TRUE(l.ok()) << l.error().text();
    EXPECT_EQ(*l, Level::shark);
  }
  // Stricter than the buffered form: an empty object as the value is refused here, with column 11,
  // just before its brace at column 12, whereas an integer in that spot gives column 12. A second
  // key is not counted but fails as a syntax error at the comma, column 16. An unknown name is
  // reported at its closing quote, before the value is read. An empty text fails at column 0.
  const Case cases[] = {
      {R"({"genius": 1})", "invalid type: integer `1`, expected unit at line 1 column 12"},
      {R"({"genius": {}})", "invalid type: map, expected unit at line 1 column 11"},
      {R"({"genius": nul})", "expected ident at line 1 column 15"},
      {R"({"genius": null, "x": null})", "expected value at line 1 column 16"},
      {"{}", "expected value at line 1 column 2"},
      {R"({1: null})", "key must be a string at line 1 column 2"},
      {R"({"genius" null})", "expected `:` at line 1 column 11"},
      {R"({"genius": null)", "EOF while parsing an object at line 1 column 15"},
      {R"({"x": null})", "unknown variant `x`, expected one of `rookie`, `regular`, `hard`, `shark`, `genius` at line 1 column 4"},
      {"4", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto l = read_text<Level>(c.text);
    ASSERT_FALSE(l.ok());
    // Compares the full text, so a change in how far the reader has advanced when it reports an
    // error fails here even if the message is the same.
    EXPECT_EQ(l.error().text(), c.error);
  }
}

}  // namespace
}  // namespace qev::json::testing
