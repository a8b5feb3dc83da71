/*
 * Fixes the exact JSON text the writer produces, from single numbers and strings up to whole
 * records. The first tests call the append functions and Writer directly; the later ones go
 * through to_json, which follows each type's schema table, codec or write_json hook. The small
 * types declared between the tests exist to combine those rules. Where a type can also be read,
 * the text goes back through read_text and must yield an equal value, so a change to the writer
 * has to keep reading in step.
 */
#include "proto/json/writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "proto/json/codecs.hpp"
#include "proto/json/read.hpp"
#include "proto/json/schema.hpp"

namespace qev::json {
namespace {

std::string f64(double v) {
  std::string s;
  append_float(s, v);
  return s;
}
// Takes a float all the way down: widening to double first would make append_float print the
// digits of the double, 0.10000000149011612 in place of 0.1.
std::string f32(float v) {
  std::string s;
  append_float(s, v);
  return s;
}

// Values from 1e-5 up to but not including 1e16 use the plain form, and whole numbers there keep a
// ".0" so they still read as floats. Outside that range the exponent form is used, with no plus
// sign and no added ".0". JSON has no spelling for infinity or NaN, so both become null.
TEST(WriterFloat, ShortestRoundTripInTheProtocolsForm) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {-1.5, "-1.5"},
      {1000.0, "1000.0"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},  // the largest below 1e16
      {1e16, "1e16"},
      {1e20, "1e20"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {123456789012345678.0, "1.2345678901234568e17"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.9e-6, "9.9e-6"},
      {1e-7, "1e-7"},
      {5e-324, "5e-324"},
      {inf, "null"},
      {-inf, "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f64(c.v), c.text);
  }
}

TEST(WriterFloat, ThirtyTwoBitValuesUseTheirOwnShortestDigits) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {0.5f, "0.5"},
      {1.0f, "1.0"},
      {0.1f, "0.1"},  // as a double this is 0.10000000149011612
      {0.3f, "0.3"},
      {16777216.0f, "16777216.0"},
      {1e20f, "1e20"},
      {3.4028235e38f, "3.4028235e38"},
      {1e-7f, "1e-7"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::nanf(""), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f32(c.v), c.text);
  }
}

// Doubles near 1e16 are 2 apart, so 1e16 - 2 and 1e16 + 2 are its direct neighbours and one wrong
// digit would land on another value. The comparison is exact on purpose: shortest digits must
// still identify the same double.
TEST(WriterFloat, EveryWrittenValueReadsBack) {
  // Awkward digits around the switch points between the two forms.
  const double values[] = {1e16 - 2, 1e16 + 2, 1.2345e-5, 9.87654321e-6, 2.5e15, 0.1, 1.0 / 3};
  for (double v : values) {
    const std::string text = f64(v);
    SCOPED_TRACE(text);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v);
  }
}

TEST(WriterString, EscapesOnlyWhatJsonNeeds) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/", "\"\x7f/\""},
      {"ümlaut 😀", "\"ümlaut 😀\""},
      {"end\n", R"("end\n")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string s;
    append_string(s, c.in);
    EXPECT_EQ(s, c.out);
  }
}

// A comma depends on whether the current container already holds a value, so closing an inner
// container has to count as one value of the outer: after "{}" comes ",[]". A value following its
// key gets no comma, and raw text counts as a value like the rest.
TEST(Writer, PlacesCommasAcrossNesting) {
  Writer w;
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.integer(1);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.null();
  w.end_array();
  w.key("b");
  w.boolean(false);
  w.key("c");
  w.raw(R"({"op":"x"})");
  w.key("d");
  w.integer(std::numeric_limits<std::int64_t>::min());
  w.key("e");
  // This maximum does not fit a signed 64-bit integer, where it would come out as -1, so integer
  // has to keep signed and unsigned arguments apart.
  w.integer(std::numeric_limits<std::uint64_t>::max());
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"a":[1,{},[],null],"b":false,"c":{"op":"x"},)"
            R"("d":-9223372036854775808,"e":18446744073709551615})");
}

// Bytes already in the buffer are not an earlier value, so no comma precedes the first bracket.
// The expected length is the 4 zero bytes plus the 5 characters of ["x"].
TEST(Writer, AppendsAfterWhatTheBufferHolds) {
  Writer w(std::string("\0\0\0\0", 4));
  w.begin_array();
  w.string("x");
  w.end_array();
  EXPECT_EQ(std::move(w).take(), std::string("\0\0\0\0[\"x\"]", 9));
}

// A small record exercising every rule of the declarative layer.
enum class Shade : std::uint8_t { light, dark };
// The unnamed parameter only selects the overload by its type; the value passed is not used.
constexpr auto wire_names(Shade) {
  using enum Shade;
  return json::names<Shade>({{light, "light"}, {dark, "dark"}});
}

struct Upper {  // a codec
  static void write(Writer& w, const std::string& s) {
    std::string u = s;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    w.string(u);
  }
};

struct Inner {
  std::int32_t n = 0;
  static constexpr auto schema = record("Inner",
      field<&Inner::n>("n"));
};

// Pairs of fields share a type and differ in one rule: last is written as null when empty while
// edited is left out, and shade is written even at its default while kind is dropped.
struct Sample {
  std::string name;
  Shade shade = Shade::light;
  std::optional<std::int64_t> last;  // null when none
  std::optional<std::int64_t> edited;
  std::vector<Inner> items;
  bool hidden = false;
  std::uint32_t uses = 0;
  Shade kind = Shade::light;
  std::string code;
  float volume = 1.0f;
  static constexpr auto schema = record("Sample",
      field<&Sample::name>("name"),
      field<&Sample::shade>("shade"),
      field<&Sample::last>("last"),
      field<&Sample::edited>("edited", omit_default),
      field<&Sample::items>("items", omit_default),
      field<&Sample::hidden>("hidden", omit_default),
      field<&Sample::uses>("uses", omit_default),
      field<&Sample::kind>("kind", omit_default),
      field<&Sample::code, Upper>("code"),
      field<&Sample::volume>("volume"));
};

struct Custom {
  int v = 0;
};
// Doubling makes it visible that the hook was used: Custom{2} is written as 4.
void write_json(Writer& w, const Custom& c) { w.integer(c.v * 2); }

// Omission compares with the field's default, not with zero: edited holding 0 differs from an
// empty optional and is written. volume has no omit_default, so its default 1.0 still appears.
TEST(WriterRecord, FoldsOverTheTableInOrder) {
  struct Case {
    const char* what;
    Sample in;
    const char* out;
  } cases[] = {
      {"all defaults", {},
       R"({"name":"","shade":"light","last":null,"code":"","volume":1.0})"},
      {"every field set",
       {"n", Shade::dark, 4, 5, {{1}, {-2}}, true, 3, Shade::dark, "ab", 0.5f},
       R"({"name":"n","shade":"dark","last":4,"edited":5,"items":[{"n":1},{"n":-2}],)"
       R"("hidden":true,"uses":3,"kind":"dark","code":"AB","volume":0.5})"},
      {"zero but present optional is written", [] { Sample s; s.edited = 0; return s; }(),
       R"({"name":"","shade":"light","last":null,"edited":0,"code":"","volume":1.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_json(c.in), c.out);
  }
}

TEST(WriterRecord, HookAndContainersCompose) {
  std::vector<std::optional<Custom>> v{Custom{2}, std::nullopt};
  EXPECT_EQ(to_json(v), "[4,null]");
  EXPECT_EQ(to_json(std::vector<std::string>{}), "[]");
  // Sets and maps in ascending order; number keys compare as numbers.
  EXPECT_EQ(to_json(std::set<std::string>{"b", "\u00e9", "a"}), "[\"a\",\"b\",\"\u00e9\"]");
  EXPECT_EQ(to_json(std::map<std::uint64_t, bool>{{10, true}, {9, false}}), R"({"9":false,"10":true})");
  EXPECT_EQ(to_json(std::map<std::string, Custom>{{"b", {1}}, {"a", {2}}}), R"({"a":4,"b":2})");
}

// A record declared for reading only, with a field of each kind that the
// writer must spell as reading expects it.
struct Point {
  // A tuple_struct is written as an array without names, so the order of the elements in the
  // schema is the wire format: {1, 2} becomes [1,2].
  std::uint8_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
  static constexpr auto schema = tuple_struct("Point", element<&Point::x>(), element<&Point::y>());
};

// No field carries omit_default, so the Optional and Default marks, which concern reading, never
// shorten the written text.
struct Declared {
  std::string name;
  std::optional<std::int64_t> last;             // none: null, never left out
  std::optional<std::array<std::uint8_t, 32>> seed;
  std::vector<std::uint8_t> sig;
  std::uint64_t seats = 0;
  std::vector<std::pair<std::uint64_t, Shade>> bots;
  std::map<std::string, Point> at;
  Shade shade = Shade::light;
  double ratio = 0;
  bool operator==(const Declared&) const = default;
  static constexpr auto schema = record("Declared",
      field<&Declared::name>("name"),
      field<&Declared::last>("last", Optional),
      field<&Declared::seed, StrictHex32>("seed", Optional),
      field<&Declared::sig, Base64Url>("sig"),
      field<&Declared::seats, Count>("seats"),
      field<&Declared::bots, ListOf<PairOf<Count, Auto>>>("bots"),
      field<&Declared::at>("at"),
      field<&Declared::shade>("shade", Default),
      field<&Declared::ratio>("ratio"));
};

TEST(WriterDeclared, WritesEveryFieldInDeclarationOrderThroughItsCodec) {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = 0xAB;
  seed[31] = 0x0F;
  // The two sig bytes FB FF split into the six-bit groups 62, 63 and 60, giving "-_8" with no
  // padding. The seed has 30 zero bytes between its ends, hence 60 zeros. The map sorts its keys,
  // so "p" is written before "q" although it is listed second.
  const Declared full{"n\"", 5, seed, {0xFB, 0xFF}, 18446744073709551615u,
                      {{2, Shade::dark}}, {{"q", {1, 2}}, {"p", {}}}, Shade::dark, 0.5};
  const struct {
    const char* what;
    Declared in;
    std::string out;
  } cases[] = {
      {"all defaults", {},
       R"({"name":"","last":null,"seed":null,"sig":"","seats":0,"bots":[],"at":{},)"
       R"("shade":"light","ratio":0.0})"},
      {"every field set", full,
       R"({"name":"n\"","last":5,"seed":"ab)" + std::string(60, '0') + R"(0f","sig":"-_8",)"
       R"("seats":18446744073709551615,"bots":[[2,"dark"]],"at":{"p":[0,0],"q":[1,2]},)"
       R"("shade":"dark","ratio":0.5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = to_json(c.in);
    EXPECT_EQ(text, c.out);
    auto back = read_text<Declared>(text);
    // Stops before the dereference below, which needs a successful read.
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, c.in);
  }
}

struct Both {
  std::string id;
  std::vector<std::int64_t> roles;
  bool operator==(const Both&) const = default;
  // The two marks on roles belong together: omit_default drops an empty list from the text, and
  // Default lets reading accept text without it. With only the first, a record could be written
  // that does not read back.
  static constexpr auto schema = record("Both",
      field<&Both::id>("id"),
      field<&Both::roles>("roles", Default, omit_default));
};

TEST(WriterDeclared, OneTableReadsAndWritesEachFieldByItsOwnRules) {
  EXPECT_EQ(to_json(Both{"x", {}}), R"({"id":"x"})");
  auto back = read_text<Both>(R"({"id":"x"})");
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, (Both{"x", {}}));
}

}  // namespace
}  // namespace qev::json
