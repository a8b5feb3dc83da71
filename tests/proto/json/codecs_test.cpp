// The hex and base64url field readers.
#include "proto/json/codecs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "proto/json/read.hpp"

namespace qev::json {
namespace {

// Reads the JSON value `text` with `Codec`; "" on success, else the error.
template <class Codec, class T>
std::string decode(std::string_view text, T& out) {
  // The text is parsed into a Value first and the codec reads from that. Both steps report through
  // the same state, so whichever fails, its error is taken from there.
  TextReader r(text);
  Value v;
  // The prefix keeps a malformed test input from passing for a codec refusal.
  if (!r.parse_value(v)) return "syntax: " + r.state().take_error().text();
  ValueReader vr(v, r.state(), Setting::Buffered);
  if (Codec::read(vr, out)) return "";
  return r.state().take_error().text();
}

// Adds quotes but escapes nothing, so `s` must not contain quotes, backslashes or control
// characters that JSON forbids.
std::string json_string(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Byte i has the value i, so a pair's position in the text tells which byte it sets: offset 10 is
// byte 5.
const std::string kDigits = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(Hex32, ReadsEitherCaseAndPlusDigitPairs) {
  std::array<std::uint8_t, 32> expected{};
  for (std::size_t i = 0; i < 32; ++i) expected[i] = static_cast<std::uint8_t>(i);
  std::string upper = kDigits;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string plus = kDigits;
  // A plus sign may stand in for a leading zero, so "+0" is still 0 and "+5" still 5, and the
  // expected array stays the same.
  plus[0] = '+';   // "+0"
  plus[10] = '+';  // "+5"
  for (const std::string& text : {kDigits, upper, plus}) {
    SCOPED_TRACE(text);
    std::array<std::uint8_t, 32> out{};
    EXPECT_EQ(decode<Hex32>(json_string(text), out), "");
    EXPECT_EQ(out, expected);
  }
}

TEST(Hex32, Refusals) {
  // `at` is an offset in digits, so an even value hits a whole pair. Each pair is two bytes, even
  // the one accented letter, which keeps the length at 64 and makes the content the only reason to
  // refuse.
  auto with = [](std::size_t at, std::string_view pair) {
    std::string s = kDigits;
    s.replace(at, 2, pair);
    return json_string(s);
  };
  // The first two cases have 63 and 65 digits. In the boundary cases, '/' and ':' surround the
  // decimal digits, '@' and 'G' the upper-case letters, and '`' comes just before 'a'. A value
  // that is not a string gets a type error instead of the hex message.
  const std::pair<std::string, std::string_view> cases[] = {
      {json_string(kDigits.substr(1)), "not 32 bytes of hex"},
      {json_string(kDigits + "0"), "not 32 bytes of hex"},
      {json_string("0x" + kDigits.substr(2)), "not 32 bytes of hex"},
      {with(4, "++"), "not 32 bytes of hex"},
      {with(4, "5+"), "not 32 bytes of hex"},
      {with(4, "-5"), "not 32 bytes of hex"},
      {with(4, " 5"), "not 32 bytes of hex"},
      {with(4, "g0"), "not 32 bytes of hex"},
      // the bytes either side of each range of digits, in each sixteen
      {with(2, "/0"), "not 32 bytes of hex"},
      {with(18, "0:"), "not 32 bytes of hex"},
      {with(36, "@0"), "not 32 bytes of hex"},
      {with(52, "0G"), "not 32 bytes of hex"},
      {with(62, "`0"), "not 32 bytes of hex"},
      {with(62, "0\x7f"), "not 32 bytes of hex"},
      {with(4, "\xc3\xa9"), "not 32 bytes of hex"},
      {"5", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected a string"},
      {"[]", "invalid type: sequence, expected a string"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    std::array<std::uint8_t, 32> out{};
    EXPECT_EQ(decode<Hex32>(text, out), error);
  }
  std::array<std::uint8_t, 32> out{};
  // The strict form differs in refusing the plus sign that Hex32 reads as a leading zero.
  EXPECT_EQ(decode<StrictHex32>(with(4, "+5"), out), "not 32 bytes of hex");
  EXPECT_EQ(decode<StrictHex32>(json_string(kDigits), out), "");
}

TEST(Base64Url, DecodesTrimmedUnpaddedText) {
  // Whitespace is trimmed before the padding, so `=` signs followed by a space and newline still
  // go. "_-8" is 63, 62, 60 in six-bit groups, giving 0xFF 0xEF and two spare zero bits.
  const std::pair<std::string_view, std::vector<std::uint8_t>> cases[] = {
      {R"("")", {}},
      {R"("AAEC")", {0, 1, 2}},
      {R"("AAE=")", {0, 1}},
      {R"(" AAE== \n")", {0, 1}},
      {R"("_-8")", {0xff, 0xef}},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    // Starts with a leftover byte to show that reading replaces the contents and does not append,
    // even for an empty string.
    std::vector<std::uint8_t> out{9};
    EXPECT_EQ(decode<Base64Url>(text, out), "");
    EXPECT_EQ(out, bytes);
  }
}

TEST(Base64Url, RefusalsAreTheDecodersMessages) {
  // Symbols are reported by byte value: '+' is 43, '/' is 47, 'B' is 66. Five characters cannot
  // work because the fifth holds only six bits of a byte. In "AB" the second character leaves a
  // nonzero bit beyond the first full byte, so it is refused and not silently dropped.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("A+AA")", "Invalid symbol 43, offset 1."},
      {R"("AA/A")", "Invalid symbol 47, offset 2."},
      {R"("  A+AA")", "Invalid symbol 43, offset 1."},  // offsets count in the trimmed text
      {R"("AAAAA")", "Invalid input length: 5"},
      {R"("AB")", "Invalid last symbol 66, offset 1."},
      {"5", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(decode<Base64Url>(text, out), error);
  }
}

TEST(CodecWrite, WritesTheFormItReads) {
  std::array<std::uint8_t, 32> digits{};
  for (std::size_t i = 0; i < 32; ++i) digits[i] = static_cast<std::uint8_t>(i);
  auto written = [](auto write) {
    Writer w;
    write(w);
    return std::move(w).take();
  };
  // Base64 is written without padding, lists and pairs both become arrays, and the largest 64-bit
  // count keeps all its digits.
  const std::pair<std::string, std::string> cases[] = {
      {written([&](Writer& w) { Hex32::write(w, digits); }), json_string(kDigits)},
      {written([&](Writer& w) { StrictHex32::write(w, digits); }), json_string(kDigits)},
      {written([](Writer& w) { Base64Url::write(w, std::vector<std::uint8_t>{0, 1}); }), R"("AAE")"},
      {written([](Writer& w) { Base64Url::write(w, std::array<std::uint8_t, 2>{0xff, 0xef}); }), R"("_-8")"},
      {written([](Writer& w) { Count::write(w, 18446744073709551615u); }), "18446744073709551615"},
      {written([](Writer& w) {
         ListOf<PairOf<Count, Base64Url>>::write(
             w, std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>{{1, {0}}, {2, {}}});
       }),
       R"([[1,"AA"],[2,""]])"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(text, want);

  // Upper-case digits read; the written form is lower case.
  std::string upper = kDigits;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::array<std::uint8_t, 32> out{};
  // Must succeed before the next line, which writes back the bytes decoded here.
  ASSERT_EQ(decode<Hex32>(json_string(upper), out), "");
  EXPECT_EQ(written([&](Writer& w) { Hex32::write(w, out); }), json_string(kDigits));
}

}  // namespace
}  // namespace qev::json
