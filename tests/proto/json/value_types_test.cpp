// How each value type accepts and refuses JSON: integers, floats, texts,
// booleans, lists, pairs, fixed arrays, maps and optionals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proto/json/read.hpp"

namespace qev::json {
namespace {

// Reduces a read to its error message, with the empty string standing for success, and drops the
// value that was read. The instantiations share one signature whatever T is, which is what lets a
// row in Case store one as a plain function pointer.
template <class T>
std::string error_of(std::string_view text) {
  auto r = read_buffered<T>(text);
  return r.ok() ? "" : r.error().message;
}

struct Case {
  std::string (*read)(std::string_view);
  std::string_view text;
  std::string_view error;  // "" when it reads
};

TEST(ValueTypes, AcceptAndRefuse) {
  // Two families of message are told apart here. An integer token outside the target's range is an
  // invalid value, as 256 is for u8. A token of another kind is an invalid type, even when its
  // number would fit, as 5.0 would. Both -0 and 18446744073709551616 count as floating point, the
  // latter being one past the largest u64. Pairs and arrays name the whole shape when too short,
  // but the element count when too long, and the length reported for [1,"a",2] is the full 3.
  const Case cases[] = {
      {error_of<std::uint8_t>, "255", ""},
      {error_of<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
      {error_of<std::uint8_t>, "-1", "invalid value: integer `-1`, expected u8"},
      {error_of<std::uint8_t>, "5.0", "invalid type: floating point `5.0`, expected u8"},
      {error_of<std::uint8_t>, "-0", "invalid type: floating point `-0.0`, expected u8"},
      {error_of<std::uint8_t>, R"("5")", "invalid type: string \"5\", expected u8"},
      {error_of<std::uint16_t>, "65536", "invalid value: integer `65536`, expected u16"},
      {error_of<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {error_of<std::uint32_t>, "1e3", "invalid type: floating point `1000.0`, expected u32"},
      {error_of<std::uint64_t>, "18446744073709551615", ""},
      {error_of<std::uint64_t>, "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {error_of<std::uint64_t>, "null", "invalid type: null, expected u64"},
      {error_of<std::int32_t>, "-2147483648", ""},
      {error_of<std::int32_t>, "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {error_of<std::int32_t>, "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {error_of<std::int64_t>, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {error_of<std::int64_t>, "true", "invalid type: boolean `true`, expected i64"},
      {error_of<float>, R"("1")", "invalid type: string \"1\", expected f32"},
      {error_of<double>, "[]", "invalid type: sequence, expected f64"},
      {error_of<bool>, "1", "invalid type: integer `1`, expected a boolean"},
      {error_of<std::string>, "5", "invalid type: integer `5`, expected a string"},
      {error_of<std::string>, "{}", "invalid type: map, expected a string"},
      {error_of<std::vector<std::uint8_t>>, "[]", ""},
      {error_of<std::vector<std::uint8_t>>, "[1,2,-3]", "invalid value: integer `-3`, expected u8"},
      {error_of<std::vector<std::uint8_t>>, "{}", "invalid type: map, expected a sequence"},
      {error_of<std::vector<std::uint8_t>>, "null", "invalid type: null, expected a sequence"},
      {error_of<std::pair<std::uint8_t, std::string>>, "[1]", "invalid length 1, expected a tuple of size 2"},
      {error_of<std::pair<std::uint8_t, std::string>>, "[]", "invalid length 0, expected a tuple of size 2"},
      {error_of<std::pair<std::uint8_t, std::string>>, R"([1,"a",2])", "invalid length 3, expected 2 elements in sequence"},
      {error_of<std::pair<std::uint8_t, std::string>>, "7", "invalid type: integer `7`, expected a tuple of size 2"},
      {error_of<std::array<std::uint64_t, 4>>, "[1,2,3]", "invalid length 3, expected an array of length 4"},
      {error_of<std::array<std::uint64_t, 4>>, "[1,2,3,4,5]", "invalid length 5, expected 4 elements in sequence"},
      {error_of<std::array<std::uint64_t, 6>>, R"("x")", "invalid type: string \"x\", expected an array of length 6"},
      {error_of<std::map<std::string, std::uint8_t>>, "[]", "invalid type: sequence, expected a map"},
      {error_of<std::map<std::string, std::uint8_t>>, R"({"a":300})", "invalid value: integer `300`, expected u8"},
  };
  for (const auto& c : cases) {
    // The trace shows just the input, and texts such as [] and null occur in several rows, so the
    // expected message in a failure is what identifies the row.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(c.text), c.error);
  }
}

TEST(ValueTypes, FloatsTakeAnyNumber) {
  // Integer tokens are accepted for a float, and a magnitude beyond its range becomes an infinity
  // of the same sign instead of an error.
  const std::pair<std::string_view, float> cases[] = {
      {"1", 1.0f},
      {"1.5", 1.5f},
      {"-3", -3.0f},
      {"100000000000", 1e11f},
      {"1e39", std::numeric_limits<float>::infinity()},
      {"-1e39", -std::numeric_limits<float>::infinity()},
      {"3.4028235e38", std::numeric_limits<float>::max()},  // past the largest, rounds down to it
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto f = read_buffered<float>(text);
    ASSERT_TRUE(f.ok()) << f.error().text();
    // Exact equality works because the expected literals round to the same nearest float as the
    // text does, and infinities compare equal to themselves.
    EXPECT_EQ(*f, expected);
  }
  // The largest u64 has no exact double. Text and literal both round up to 2 to the power 64, so
  // an integer token this large still reads as the nearest double.
  auto d = read_buffered<double>("18446744073709551615");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, 18446744073709551615.0);
}

TEST(ValueTypes, MapsKeepTheLastRepeat) {
  // The second "a" overwrites the first, so 1 gives way to 3 and two entries remain. A repeated
  // key in a map is not an error.
  auto m = read_buffered<std::map<std::string, std::uint8_t>>(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, (std::map<std::string, std::uint8_t>{{"a", 3}, {"b", 2}}));
  auto text = read_text<std::map<std::string, std::uint8_t>>(R"({"a\u0062":1,"a":2})");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->at("ab"), 1);
}

// The codecs nest the way the member's type does: a list, of pairs, of a count and a text. The
// member has to be declared before schema, because the initializer takes its address.
struct Seats {
  std::vector<std::pair<std::uint64_t, std::string>> who;
  static constexpr auto schema = json::record("Seats",
      json::field<&Seats::who, json::ListOf<json::PairOf<json::Count, json::Auto>>>("who"));
};

TEST(ValueTypes, CodecsComposeAndCountsAreNamedUsize) {
  auto ok = read_buffered<Seats>(R"({"who":[[1,"a"],[2,"b"]]})");
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->who[1], (std::pair<std::uint64_t, std::string>{2, "b"}));
  // The bad number sits in the second pair, so this also shows that an error from the innermost
  // codec comes out through the pair, the list and the record with its message unchanged.
  auto bad = read_buffered<Seats>(R"({"who":[[1,"a"],[-1,"b"]]})");
  ASSERT_FALSE(bad.ok());
  // A plain std::uint64_t is called u64 in the table above; reading the same type through Count
  // changes the name to usize.
  EXPECT_EQ(bad.error().message, "invalid value: integer `-1`, expected usize");
}

TEST(ValueTypes, OptionalsReadNullAsNone) {
  // A null keeps its place in the list as an empty optional, so two elements come back, not one.
  auto none = read_buffered<std::vector<std::optional<std::uint8_t>>>("[null,4]");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, (std::vector<std::optional<std::uint8_t>>{std::nullopt, 4}));
}

}  // namespace
}  // namespace qev::json
