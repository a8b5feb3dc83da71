/*
 * Checks the text encodings: base64url, fixed-size keys built on it, and 32-byte hex values.
 * Encoders are compared with known outputs and their results are decoded again. Decoders must
 * accept one spelling of the data, apart from trailing "=" in base64url and letter case in hex32.
 * Refusals are pinned down to the message text and the bad_request code, so rewording an error
 * breaks these tests.
 */
#include "proto/encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qev::encoding {
namespace {

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Base64url, EncodesStandardVectorsWithUrlAlphabetAndNoPadding) {
  struct Case {
    Bytes in;
    std::string out;
  };
  // One, two and three input bytes give two, three and four characters. The last two cases reach
  // the symbols that differ from plain base64: FB FF splits into 62, 63 and 60, which is "-_8".
  const Case cases[] = {
      {{}, ""},
      {bytes_of("f"), "Zg"},
      {bytes_of("fo"), "Zm8"},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg"},
      {bytes_of("fooba"), "Zm9vYmE"},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{0xFB, 0xFF}, "-_8"},
      {{0xFF, 0xFF, 0xFE}, "___-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(base64url_encode(c.in), c.out);
    EXPECT_EQ(base64url_encoded_size(c.in.size()), c.out.size());
    auto back = base64url_decode(c.out);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c.in);
  }
}

TEST(Base64url, RoundTripsEveryByteAtEveryAlignment) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // Dropping 0, 1 or 2 leading bytes leaves 256, 255 or 254, which are 1, 0 and 2 modulo 3. That
  // covers the three possible tail lengths and shifts the remaining bytes within their groups of
  // three.
  for (std::size_t cut = 0; cut < 3; ++cut) {
    Bytes in(all.begin() + cut, all.end());
    auto back = base64url_decode(base64url_encode(in));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, in);
  }
  std::string appended = "x:";
  append_base64url(appended, bytes_of("foo"));
  EXPECT_EQ(appended, "x:Zm9v");
}

TEST(Base64url, DropsAnyRunOfTrailingEquals) {
  for (std::string text : {"Zg", "Zg=", "Zg==", "Zg===", "Zm9v=", ""}) {
    SCOPED_TRACE(text);
    auto r = base64url_decode(text);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  EXPECT_EQ(*base64url_decode("Zg=="), bytes_of("f"));
  EXPECT_TRUE(base64url_decode("===")->empty());
}

TEST(Base64url, RefusalsNameTheFirstFault) {
  struct Case {
    std::string in;
    std::string error;
  };
  // Offsets count bytes from 0, and symbols are shown as decimal byte values. Checks rank as bad
  // symbol, then length, then left-over bits. Five characters are refused because the fifth brings
  // 6 bits, less than a byte. "AB" carries 12 bits for one byte, and B = 1 sets one of the four
  // spare bits, which must be zero.
  const Case cases[] = {
      {"AA+A", "Invalid symbol 43, offset 2."},
      {"AA/A", "Invalid symbol 47, offset 2."},
      {"A=AA", "Invalid symbol 61, offset 1."},    // "=" only counts at the end
      {" AAA", "Invalid symbol 32, offset 0."},    // no trimming here
      {"AA\xC3\xA9", "Invalid symbol 195, offset 2."},
      {"AAAAA", "Invalid input length: 5"},
      {"AAAAA==", "Invalid input length: 5"},      // counted without the padding
      {"A", "Invalid input length: 1"},
      {"AB", "Invalid last symbol 66, offset 1."},
      {"AAB", "Invalid last symbol 66, offset 2."},
      {"AAAAAB==", "Invalid last symbol 66, offset 5."},
      // Several faults: a bad symbol wins over the length, wherever it is.
      {"A+AAA", "Invalid symbol 43, offset 1."},
      {"AAAA\n", "Invalid symbol 10, offset 4."},
      // ... and over left-over bits.
      {"+B", "Invalid symbol 43, offset 0."},
      {"AAAAA+B", "Invalid symbol 43, offset 5."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = base64url_decode(c.in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_TRUE(r.error().is(Code::bad_request));
  }
}

TEST(KeyBytes, AcceptsExactlyNBytesWithOptionalPadding) {
  std::array<std::uint8_t, 32> key{};
  // Gives 32 different values from 1 to 218, so a swapped or shifted byte would show.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string text = base64url_encode(key);
  ASSERT_EQ(text.size(), 43u);
  for (const std::string& t : {text, text + "=", text + "=="}) {
    SCOPED_TRACE(t);
    auto got = key_bytes<32>(t);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, key);
  }
  EXPECT_FALSE(key_bytes<32>(base64url_encode(Bytes(31, 1))).has_value());
  EXPECT_FALSE(key_bytes<32>(base64url_encode(Bytes(33, 1))).has_value());
  EXPECT_FALSE(key_bytes<32>(text.substr(0, 42) + "+").has_value());
  EXPECT_EQ(key_bytes<12>(base64url_encode(Bytes(12, 9))), (std::array<std::uint8_t, 12>{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_TRUE(key_bytes<64>(base64url_encode(Bytes(64, 0))).has_value());
}

TEST(KeyBytes, LastCharacterOfA32ByteKeyMustLeaveItsTwoLowBitsZero) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // 42 characters hold 252 of the 256 bits, so the last one carries 4 data bits and 2 spare bits.
  // Only alphabet positions divisible by 4 leave the spare bits zero: "E" (4) passes, "B" (1) does
  // not, and 64 / 4 = 16 pass in total.
  const std::string head = base64url_encode(Bytes(32, 0)).substr(0, 42);
  int accepted = 0;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    const bool ok = key_bytes<32>(head + alphabet[i]).has_value();
    EXPECT_EQ(ok, i % 4 == 0) << alphabet[i];
    accepted += ok;
  }
  EXPECT_EQ(accepted, 16);
}

TEST(Hex, WritesLowercasePairs) {
  EXPECT_EQ(hex_lower(Bytes{}), "");
  EXPECT_EQ(hex_lower(Bytes{0x00, 0x0F, 0xFF, 0x7A}), "000fff7a");
  std::string out = "id=";
  append_hex(out, Bytes{0xAB});
  EXPECT_EQ(out, "id=ab");
}

TEST(Hex32, ReadsEitherCaseAndWritesLowercase) {
  const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  std::string lower = upper;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string mixed = lower;
  // Index 21 is the second digit of byte 10, so the pair reads "aA" and mixes cases within one
  // byte.
  mixed[21] = 'A';
  for (const std::string& text : {upper, lower, mixed}) {
    SCOPED_TRACE(text);
    auto v = hex32::read(text);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ((*v)[0], 0x00);
    EXPECT_EQ((*v)[10], 0xAA);
    EXPECT_EQ((*v)[31], 0xFF);
    std::string written;
    hex32::write(written, *v);
    EXPECT_EQ(written, "\"" + lower + "\"");
  }
}

TEST(Hex32, RefusesAnythingButSixtyFourHexDigits) {
  const std::string good(64, 'a');
  // Apart from the 63, 65 and empty texts, the cases are exactly 64 bytes long, so they are
  // refused for their content and not for their length. The accented letter takes two bytes.
  const std::string cases[] = {
      std::string(63, 'a'),
      std::string(65, 'a'),
      good.substr(0, 63) + "g",
      "0x" + good.substr(0, 62),
      "+a" + good.substr(2),  // the request readers' relaxed pair is not the general rule
      " " + good.substr(1),
      good.substr(0, 62) + "\xC3\xA9",
      "",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto v = hex32::read(text);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().message(), "not 32 bytes of hex");
    EXPECT_TRUE(v.error().is(Code::bad_request));
  }
}

TEST(Hex32, WritesListsInOrder) {
  std::string out;
  hex32::write_list(out, {});
  EXPECT_EQ(out, "[]");
  hex32::Value a{}, b{};
  a[31] = 1;
  b[0] = 0xFE;
  const hex32::Value list[] = {a, b};
  // write_list appends to out, so the "[]" from the first call has to go.
  out.clear();
  hex32::write_list(out, list);
  EXPECT_EQ(out, "[\"" + std::string(62, '0') + "01\",\"fe" + std::string(62, '0') + "\"]");
}

}  // namespace
}  // namespace qev::encoding
