// The JSON text itself: syntax errors with their positions, number classes,
// strings, nesting depth and skipping.
#include "proto/json/text_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qev::json {
namespace {

// Parses `text` as one held value with only whitespace around it; gives the
// error text with its position, or "" when it parses.
std::string parse_error(std::string_view text) {
  TextReader r(text);
  Value v;
  if (r.parse_value(v) && r.end()) return "";
  return r.state().take_error().text();
}

std::string skip_error(std::string_view text) {
  TextReader r(text);
  if (r.ignore_value() && r.end()) return "";
  return r.state().take_error().text();
}

struct SyntaxCase {
  std::string_view text;
  std::string_view error;
};

// Every syntax error of the reader, where it is reported.
constexpr SyntaxCase kSyntaxCases[] = {
    {"", "EOF while parsing a value at line 1 column 0"},
    {"   \n ", "EOF while parsing a value at line 2 column 1"},
    {"[1,2", "EOF while parsing a list at line 1 column 4"},
    {"[", "EOF while parsing a list at line 1 column 1"},
    {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
    {R"({"a")", "EOF while parsing an object at line 1 column 4"},
    {R"("abc)", "EOF while parsing a string at line 1 column 4"},
    {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
    {"[1,", "EOF while parsing a value at line 1 column 3"},
    {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
    {"nul", "EOF while parsing a value at line 1 column 3"},
    {"-", "EOF while parsing a value at line 1 column 1"},
    {"1.", "EOF while parsing a value at line 1 column 2"},
    {"1e+", "EOF while parsing a value at line 1 column 3"},
    {R"({"a" 1})", "expected `:` at line 1 column 6"},
    {"[1 2]", "expected `,` or `]` at line 1 column 4"},
    {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
    {"[tru]", "expected ident at line 1 column 5"},
    {"nulL", "expected ident at line 1 column 4"},
    {"[x]", "expected value at line 1 column 2"},
    {"{\n\"a\":\n}", "expected value at line 3 column 1"},
    {R"("\x")", "invalid escape at line 1 column 3"},
    {R"("\u12g4")", "invalid escape at line 1 column 7"},
    {"[01]", "invalid number at line 1 column 3"},
    {"[-]", "invalid number at line 1 column 3"},
    {"[1.]", "invalid number at line 1 column 4"},
    {"[1e]", "invalid number at line 1 column 4"},
    {"1e400", "number out of range at line 1 column 5"},
    {"-123456789012345678901234567890e300", "number out of range at line 1 column 35"},
    {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
    {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // a surrogate in UTF-8
    {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},      // overlong
    {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"{1:2}", "key must be a string at line 1 column 2"},
    {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
    {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
    {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
    {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
    {"[1,]", "trailing comma at line 1 column 4"},
    {R"({"a":1,})", "trailing comma at line 1 column 8"},
    {"1 2", "trailing characters at line 1 column 3"},
    {"{}x", "trailing characters at line 1 column 3"},
    // one space after a comma or colon, and more than one
    {"[1, ]", "trailing comma at line 1 column 5"},
    {"[1,  ]", "trailing comma at line 1 column 6"},
    {R"({"a":1, })", "trailing comma at line 1 column 9"},
    {R"({"a" : 1 ,  })", "trailing comma at line 1 column 13"},
    {"[1, x]", "expected value at line 1 column 5"},
    {R"({"a": 1, "b" 2})", "expected `:` at line 1 column 14"},
    {R"({"a":1, 2})", "key must be a string at line 1 column 9"},
    // strings longer than one block of the plain-text scan
    {R"("abcdefghijklmnopqrst\x")", "invalid escape at line 1 column 23"},
    {"\"abcdefghijklmnopq\xc3\xa9\xff\"", "invalid unicode code point at line 1 column 22"},
    {"\"abcdefghijklmnopqrst\x01\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22"},
    {R"("abcdefghijklmnopqrstuvwxyz)", "EOF while parsing a string at line 1 column 27"},
    {R"("abcdefghijklmnopqrs\u00e9\ud800")", "unexpected end of hex escape at line 1 column 33"},
    {"[\"\xe4\xbb\x8a\xe6\x99\x9a\xe8\xa7\x81\", \"\xe4\xbb\x8a\xe6\x99\x9a\xe8\xa7\x81\xc3\"]",
     "invalid unicode code point at line 1 column 26"},
};

TEST(TextReader, SyntaxErrorsAndTheirPositions) {
  for (const auto& c : kSyntaxCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_error(c.text), c.error);
  }
}

TEST(TextReader, SkippingChecksTheSameSyntax) {
  for (const auto& c : kSyntaxCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(skip_error(c.text), c.error);
  }
}

// Each kind of byte that ends a string's plain run, at every place in a
// string long enough to pass through each step of the plain-text scan (16
// bytes at a time where the machine has vector instructions, then 8, then
// one at a time): the reader stops at it wherever it stands. The scalar
// build (QEV_JSON_SCALAR_TESTS) takes this through the steps AArch64 runs.
TEST(TextReader, EveryKindOfStopIsFoundWhereverItStandsInAString) {
  // Where an error is reported: at the stop's own byte (its column), or at
  // the end of the string (the column after its closing quote), where the
  // string's UTF-8 is checked.
  enum class At { none, stop, end };
  struct Stop {
    std::string_view name;
    std::string_view bytes;
    std::string_view value;  // what the stop reads as
    std::string_view error;
    At at;
  };
  const Stop stops[] = {
      {"two-byte UTF-8", "\xc3\xa9", "\xc3\xa9", "", At::none},
      {"four-byte UTF-8", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "", At::none},
      {"an escape", "\\n", "\n", "", At::none},
      {"a byte that is not UTF-8", "\xff", "", "invalid unicode code point", At::end},
      {"a lone continuation byte", "\x80", "", "invalid unicode code point", At::end},
      {"a truncated sequence", "\xe4\xbb", "", "invalid unicode code point", At::end},
      {"a control character", "\x1f", "", "control character (\\u0000-\\u001F) found while parsing a string",
       At::stop},
      {"a delete, which is plain", "\x7f", "\x7f", "", At::none},
  };
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::size_t kLength = 40;  // letters around the stop
  for (const Stop& stop : stops) {
    for (std::size_t at = 0; at <= kLength; ++at) {
      SCOPED_TRACE(std::string(stop.name) + " after " + std::to_string(at) + " letters");
      const std::string before = letters.substr(0, at);
      const std::string after = letters.substr(at, kLength - at);
      const std::string text = "\"" + before + std::string(stop.bytes) + after + "\"";
      TextReader r(text);
      Value v;
      const bool read = r.parse_value(v);
      if (stop.at == At::none) {
        ASSERT_TRUE(read) << r.state().take_error().text();
        EXPECT_EQ(v.as_string(), before + std::string(stop.value) + after);
        continue;
      }
      ASSERT_FALSE(read);
      const std::size_t column = stop.at == At::stop ? 2 + at : text.size();
      EXPECT_EQ(r.state().take_error().text(), std::string(stop.error) + " at line 1 column " + std::to_string(column));
    }
  }
  // A text that ends inside a string, after every length of plain run.
  for (std::size_t at = 0; at <= kLength; ++at) {
    EXPECT_EQ(parse_error("\"" + letters.substr(0, at)),
              "EOF while parsing a string at line 1 column " + std::to_string(1 + at));
  }
}

TEST(TextReader, NestingStopsAtLevel128) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(parse_error(ok), "");
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  const std::string objects = [] {
    std::string s;
    for (int k = 0; k < 128; ++k) s += R"({"a":)";
    return s;
  }();
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(TextReader, MegabyteOfBracketsIsRefusedOrSkippedWithoutRecursion) {
  const std::string open(1 << 20, '[');
  EXPECT_EQ(parse_error(open), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(skip_error(open), "EOF while parsing a list at line 1 column 1048576");
  const std::string closed = std::string(1 << 19, '[') + std::string(1 << 19, ']');
  EXPECT_EQ(skip_error(closed), "");
}

struct NumberCase {
  std::string_view text;
  Kind kind;
  double value;  // the number, compared as a double
};

TEST(TextReader, NumbersFallIntoTheirClasses) {
  const NumberCase cases[] = {
      {"0", Kind::Unsigned, 0},
      {"18446744073709551615", Kind::Unsigned, 18446744073709551615.0},
      {"18446744073709551616", Kind::Float, 18446744073709551616.0},
      {"-1", Kind::Signed, -1},
      {"-9223372036854775808", Kind::Signed, -9223372036854775808.0},
      {"-9223372036854775809", Kind::Float, -9223372036854775809.0},
      {"-0", Kind::Float, -0.0},
      {"1.0", Kind::Float, 1},
      {"1e2", Kind::Float, 100},
      {"1E-2", Kind::Float, 0.01},
      {"-2.5e+3", Kind::Float, -2500},
      {"1e-400", Kind::Float, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    Value v;
    ASSERT_TRUE(r.parse_value(v)) << r.state().take_error().text();
    ASSERT_EQ(v.kind(), c.kind);
    switch (v.kind()) {
      case Kind::Unsigned: EXPECT_EQ(static_cast<double>(v.as_unsigned()), c.value); break;
      case Kind::Signed: EXPECT_EQ(static_cast<double>(v.as_signed()), c.value); break;
      default: EXPECT_EQ(v.as_float(), c.value); break;
    }
  }
  TextReader minus_zero("-0");
  Value v;
  ASSERT_TRUE(minus_zero.parse_value(v));
  EXPECT_TRUE(std::signbit(v.as_float()));
}

TEST(TextReader, StringsResolveEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"\"\xf0\x9f\x98\x80 raw\"", "\xf0\x9f\x98\x80 raw"},
      {R"("")", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    TextReader r(text);
    Value v;
    ASSERT_TRUE(r.parse_value(v)) << r.state().take_error().text();
    EXPECT_EQ(v.as_string(), expected);
  }
  // Hundreds of escapes between plain runs and raw UTF-8: the resolved text
  // outgrows its first buffer more than once.
  std::string text = "\"", expected;
  for (int k = 0; k < 300; ++k) {
    text += "ab\\u00e9\\n\xe4\xbb\x8a\\ud83d\\ude00";
    expected += "ab\xc3\xa9\n\xe4\xbb\x8a\xf0\x9f\x98\x80";
  }
  text += "\"";
  TextReader r(text);
  Value v;
  ASSERT_TRUE(r.parse_value(v)) << r.state().take_error().text();
  EXPECT_EQ(v.as_string(), expected);
}

TEST(TextReader, ObjectsKeepOrderAndRepeatsUnlessSorted) {
  const std::string_view text = R"({"b":1,"a":2,"b":3})";
  TextReader held(text);
  Value v;
  ASSERT_TRUE(held.parse_value(v));
  ASSERT_EQ(v.as_object().size(), 3u);
  EXPECT_EQ(v.as_object()[0].key, "b");
  EXPECT_EQ(v.as_object()[2].value.as_unsigned(), 3u);

  TextReader sorted(text, nullptr, /*sort_objects=*/true);
  ASSERT_TRUE(sorted.parse_value(v));
  ASSERT_EQ(v.as_object().size(), 2u);
  EXPECT_EQ(v.as_object()[0].key, "a");
  EXPECT_EQ(v.as_object()[1].key, "b");
  EXPECT_EQ(v.as_object()[1].value.as_unsigned(), 3u);  // the last repeat stands
}

}  // namespace
}  // namespace qev::json
