// The record rules: object and array forms, presences, duplicates, order of
// errors, in the buffered setting and where the settings differ.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fixtures.hpp"

namespace qev::json::testing {
namespace {

struct ErrorCase {
  std::string_view text;
  std::string_view error;
};

template <class T, class F>
void expect_errors(std::initializer_list<ErrorCase> cases, F read) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(Record, ObjectFormFillsFieldsInAnyOrderAndSkipsUnknownKeys) {
  auto r = read_buffered<Sample>(
      R"({"flag":true,"x":{"deep":[1,{"y":null}]},"id":7,"x":1,"note":"hi","roles":[-1,2],)"
      R"("level":{"genius":null},"volume":2})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->id, 7);
  EXPECT_EQ(r->note, "hi");
  EXPECT_EQ(r->roles, (std::vector<std::int64_t>{-1, 2}));
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->level, Level::genius);
  EXPECT_EQ(r->volume, 2.0f);
}

TEST(Record, AbsentFieldsTakeNoneOrTheirInitialiser) {
  auto r = read_buffered<Sample>(R"({"id":1,"flag":false})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->note, std::nullopt);
  EXPECT_TRUE(r->roles.empty());
  EXPECT_EQ(r->level, std::nullopt);
  EXPECT_EQ(r->volume, 1.0f);

  auto nulls = read_buffered<Sample>(R"({"id":1,"flag":false,"note":null,"level":null})");
  ASSERT_TRUE(nulls.ok()) << nulls.error().text();
  EXPECT_EQ(nulls->note, std::nullopt);
}

TEST(Record, ArrayFormCutsOnlyFieldsWithADefault) {
  auto full = read_buffered<Sample>(R"([3,null,[5],true,"hard",0.5])");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->roles, std::vector<std::int64_t>{5});
  EXPECT_EQ(full->level, Level::hard);
  EXPECT_EQ(full->volume, 0.5f);

  auto cut = read_buffered<Sample>(R"([3,"n",[],true])");
  ASSERT_TRUE(cut.ok()) << cut.error().text();
  EXPECT_EQ(cut->note, "n");
  EXPECT_EQ(cut->volume, 1.0f);

  auto defaults_only = read_buffered<AllDefault>("[]");
  ASSERT_TRUE(defaults_only.ok());
  EXPECT_EQ(defaults_only->size, 7u);
}

TEST(Record, Errors) {
  expect_errors<Sample>(
      {
          // the first missing required field in declaration order, after all entries
          {R"({})", "missing field `id`"},
          {R"({"flag":true})", "missing field `id`"},
          {R"({"Id":1,"flag":true})", "missing field `id`"},
          // a wrong value wins over a missing field
          {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
          // a repeat is refused unread, also after null
          {R"({"id":1,"id":1})", "duplicate field `id`"},
          {R"({"note":null,"note":"x"})", "duplicate field `note`"},
          {R"({"id":1,"id":"not read"})", "duplicate field `id`"},
          // null only where the field is optional
          {R"({"id":1,"flag":true,"volume":null})", "invalid type: null, expected f32"},
          {R"({"id":1,"flag":true,"roles":null})", "invalid type: null, expected a sequence"},
          {R"({"id":null})", "invalid type: null, expected u8"},
          // the array form: the position of the first field that has no default
          {R"([])", "invalid length 0, expected struct Sample with 6 elements"},
          {R"([1])", "invalid length 1, expected struct Sample with 6 elements"},
          {R"([1,null])", "invalid length 3, expected struct Sample with 6 elements"},
          {R"([1,null,[],true,null,1,2])", "invalid length 7, expected 6 elements in sequence"},
          // neither object nor array
          {R"(5)", "invalid type: integer `5`, expected struct Sample"},
          {R"("x")", "invalid type: string \"x\", expected struct Sample"},
      },
      [](std::string_view t) { return read_buffered<Sample>(t); });
}

TEST(Record, KeysMatchAfterEscapesAndExactly) {
  auto escaped = read_buffered<Sample>(R"({"\u0069d":4,"fl\u0061g":true})");
  ASSERT_TRUE(escaped.ok()) << escaped.error().text();
  EXPECT_EQ(escaped->id, 4);
  auto spaced = read_buffered<Sample>(R"({" id":4,"flag":true})");
  ASSERT_FALSE(spaced.ok());
  EXPECT_EQ(spaced.error().message, "missing field `id`");
}

// Straight from the text, keys in declaration order are read field by field
// and any other order falls back to finding each key: both give the same
// values, and a repeat, a wrong value or a missing field the same words and
// places, wherever the order breaks.
TEST(Record, TextKeysInOrderOrNot) {
  struct Case {
    std::string_view text;
    std::string_view outcome;  // the values read, or the error's text
  };
  const Case cases[] = {
      {R"({"id":1,"note":"n","roles":[2],"flag":true,"level":"hard","volume":0.5})", "1 n 1 true 0.5"},
      {R"({"id": 1, "note": null, "roles": [1, 2], "flag": true, "level": "hard", "volume": 2})", "1 - 2 true 2"},
      {R"({"id":1,"flag":true,"note":"n"})", "1 n 0 true 1"},
      {R"({"id":1,"x":[1],"note":null,"flag":true})", "1 - 0 true 1"},
      {R"({"id":1,"note":"n","roles":[],"flag":true,"level":null,"volume":1,"extra":0})", "1 n 0 true 1"},
      {R"({"id":1,"note":"n","id":2})", "duplicate field `id` at line 1 column 23"},
      {R"({"id":1,"note":"n","roles":[],"roles":[1]})", "duplicate field `roles` at line 1 column 37"},
      {R"({"id": 1, "note": null, "roles": [], "flag": true, "level": "hard", "volume": 2, "volume": 3})",
       "duplicate field `volume` at line 1 column 89"},
      {R"({"id":1, "note": "n", "flag": 7})", "invalid type: integer `7`, expected a boolean at line 1 column 31"},
      {R"({"id":256,"flag":true})", "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {R"({"id": 300})", "invalid value: integer `300`, expected u8 at line 1 column 10"},
      {R"({"note":"n","id":1})", "missing field `flag` at line 1 column 19"},
      {R"({"id":1,"note":"n")", "EOF while parsing an object at line 1 column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_text<Sample>(c.text);
    if (!r.ok()) {
      EXPECT_EQ(r.error().text(), c.outcome);
      continue;
    }
    std::ostringstream values;
    values << int{r->id} << ' ' << r->note.value_or("-") << ' ' << r->roles.size() << ' ' << std::boolalpha
           << r->flag << ' ' << r->volume;
    EXPECT_EQ(values.str(), c.outcome);
  }
}

TEST(Record, TupleStructIsAnArrayOfItsElements) {
  auto t = read_buffered<Tile>("[3,4]");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->b, 4);
  expect_errors<Tile>(
      {
          {"[1]", "invalid length 1, expected tuple struct Tile with 2 elements"},
          {"[1,2,3]", "invalid length 3, expected 2 elements in sequence"},
          {R"({"a":1})", "invalid type: map, expected tuple struct Tile"},
      },
      [](std::string_view text) { return read_buffered<Tile>(text); });
}

TEST(Record, SettingsDifferOnRepeatsAndLongArrays) {
  // Straight from the text: a long array form is the reader's trailing characters.
  auto text = read_text<Tile>("[1,2,3]");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().text(), "trailing characters at line 1 column 6");

  // A parsed document: keys in byte order, the last repeat stands, no positions.
  auto doc = read_document<Sample>(R"({"id":1,"flag":true,"id":2})");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  EXPECT_EQ(doc->id, 2);
  auto long_doc = read_document<Tile>("[1,2,3]");
  ASSERT_FALSE(long_doc.ok());
  EXPECT_EQ(long_doc.error(), (Error{"invalid length 3, expected fewer elements in array", std::nullopt}));
  // Entries are taken by key order: "flag" comes before "id".
  auto order = read_document<Sample>(R"({"id":"x","flag":"y"})");
  ASSERT_FALSE(order.ok());
  EXPECT_EQ(order.error().message, "invalid type: string \"y\", expected a boolean");
}

}  // namespace
}  // namespace qev::json::testing
