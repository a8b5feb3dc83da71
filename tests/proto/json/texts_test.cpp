// The words of reading errors: found values, float and string forms, the
// expected descriptions and the unknown-variant lists.
#include "proto/json/texts.hpp"

#include <gtest/gtest.h>

#include <array>

namespace qev::json {
namespace {

// Plain decimals run up to 1e15 and down to 0.00001, while 1e16 and 1e-6 already switch to an
// exponent. A whole number in plain form keeps its `.0`, and negative zero keeps its sign. The
// digits are the fewest that still identify the double, so 0.1 + 0.2 shows all seventeen.
TEST(Texts, FloatsInTheirShortestForm) {
  const std::pair<double, std::string_view> cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.5, "1.5"},
      {2048.0, "2048.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {123456789.125, "123456789.125"},
      {0.001, "0.001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {-1.5e-7, "-1.5e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& [v, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(float_text(v), text);
  }
}

TEST(Texts, StringsInDebugForm) {
  // The second input gives its length, 13, because a view built from the bare literal would end at
  // the embedded NUL. The zero-width space case splits its literal before `b`, which would
  // otherwise be read as another hex digit of `\x8b`.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", R"("plain")"},
      {std::string_view("q\"b\\t\tn\nr\rz\0.", 13), R"("q\"b\\t\tn\nr\rz\0.")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // printable stays
      {"\x01\x7f", R"("\u{1}\u{7f}")"},                                 // control characters
      {"a\xe2\x80\x8b" "b", R"("a\u{200b}b")"},                         // format character
      {"e\xcc\x81", R"("e\u{301}")"},                                   // combining mark
      {"\xc2\xa0", R"("\u{a0}")"},                                      // a space other than ' '
  };
  for (const auto& [s, quoted] : cases) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(debug_quoted(s), quoted);
  }
}

TEST(Texts, FoundValues) {
  EXPECT_EQ(Found::null().describe(), "null");
  EXPECT_EQ(Found::boolean(false).describe(), "boolean `false`");
  EXPECT_EQ(Found::unsigned_(18446744073709551615u).describe(), "integer `18446744073709551615`");
  EXPECT_EQ(Found::signed_(-7).describe(), "integer `-7`");
  // The `.0` tells a whole float from an integer in the message, just as the quotes below tell the
  // string "5" from the number 5.
  EXPECT_EQ(Found::float_(3.0).describe(), "floating point `3.0`");
  EXPECT_EQ(Found::string("5").describe(), "string \"5\"");
  EXPECT_EQ(Found::seq().describe(), "sequence");
  EXPECT_EQ(Found::map().describe(), "map");
}

TEST(Texts, Descriptions) {
  using F = Expected::Form;
  // The variant's name comes before its enum's in the initialiser, but the text puts the enum
  // first. The count printed is the argument, 7, not the 0 held in the last member.
  EXPECT_EQ((Expected{F::StructVariant, "Login", "Request", 0}).with_length(7),
            "struct variant Request::Login with 7 elements");
  EXPECT_EQ((Expected{F::Struct, "Bomb", {}, 0}).with_length(1), "struct Bomb with 1 element");
  EXPECT_EQ((Expected{F::TupleStruct, "Tile", {}, 0}).describe(), "tuple struct Tile");
  // Here the last member is an exclusive bound: with 94, the highest index is 93.
  EXPECT_EQ((Expected{F::VariantIndex, {}, {}, 94}).describe(), "variant index 0 <= i < 94");
  EXPECT_EQ((Expected{F::InSequence, {}, {}, 1}).describe(), "1 element in sequence");
  // Only a count of one takes the singular, so zero reads `elements`.
  EXPECT_EQ((Expected{F::InSequence, {}, {}, 0}).describe(), "0 elements in sequence");
  EXPECT_EQ((Expected{F::ArrayOfLength, {}, {}, 6}).describe(), "an array of length 6");
}

TEST(Texts, UnknownVariantListsNamesByCount) {
  constexpr std::array<std::string_view, 3> three = {"low", "medium", "high"};
  std::span<const std::string_view> all(three);
  // Three names need `one of`, two are joined by `or`, and a single name stands alone.
  EXPECT_EQ(unknown_variant("x", all), "unknown variant `x`, expected one of `low`, `medium`, `high`");
  EXPECT_EQ(unknown_variant("x", all.first(2)), "unknown variant `x`, expected `low` or `medium`");
  EXPECT_EQ(unknown_variant("x", all.first(1)), "unknown variant `x`, expected `low`");
  EXPECT_EQ(unknown_variant("x", all.first(0)), "unknown variant `x`, there are no variants");
}

}  // namespace
}  // namespace qev::json
