/*
 * Pins down which names the link directory keeps for itself, what a requester is told about a
 * name, and how random codes stay clear of reserved names. The name tests walk a table and trace
 * the name, so a failing row identifies itself. The random-code test replaces the byte source with
 * a script and counts the calls made to it.
 */
#include "proto/vanity.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qev::directory {
namespace {

// Some entries reserve everything that begins with them, so "qevfans" is taken; others match alone
// or before a hyphen, so "bot-x" is taken and "botx" is free. Case matters here: "WWW" is not
// reserved.
TEST(Reserved, WordsAndPrefixes) {
  struct Case {
    std::string name;
    bool reserved;
  };
  const Case cases[] = {
      {"qev", true},        {"qevfans", true},      {"talwick-news", true}, {"staffroom", true},
      {"well-known", true}, {"well-knownx", true},  {"admins", true},       {"support-team", true},
      {"adm", false},       {"suppor", false},      {"bot", true},          {"bots", true},
      {"bot-x", true},      {"botx", false},        {"www", true},          {"vorne", true},
      {"sulvan", true},     {"vornex", false},      {"WWW", false},         {"api-v2", true},
      {"apis", false},      {"discord", true},      {"teamspeak", true},    {"my-server", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_reserved(c.name), c.reserved);
  }
}

TEST(Vanity, ShapeComesBeforeReservation) {
  const std::string shape = "Use 3 to 32 letters, digits and hyphens (not a hyphen first or last).";
  const std::string kept = "That one is kept for qev.link itself.";
  struct Case {
    std::string name;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"ab", shape},
      {"-abc", shape},
      {"abc-", shape},
      {"a_b", shape},
      {std::string(33, 'a'), shape},
      {"Abc", shape},
      {"caf\u00E9", shape},
      {"-qev", shape},
      {"a-b", std::nullopt},
      {std::string(32, '7'), std::nullopt},
      {"www", kept},
      {"qev-home", kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vanity_problem(c.name), c.problem);
  }
}

TEST(Vanity, RandomCodesSkipReservedNames) {
  // First draw "qevabcde" (reserved by prefix), then "abcdefgh".
  std::vector<std::uint8_t> script = {13, 4, 18, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6, 7};
  std::size_t block = 0;
  auto fill = [&](std::span<std::uint8_t> out) {
    // Each byte picks a letter by index: 13, 4, 18 give q, e, v, so three letters between h and q
    // are absent from the alphabet. The script holds two blocks, so the second draw has to be
    // accepted.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i < 8 ? script[block * 8 + i] : 255;
    ++block;
  };
  EXPECT_EQ(random_vanity_from(fill), "abcdefgh");
  EXPECT_EQ(block, 2u);
  const std::string code = random_vanity();
  EXPECT_EQ(code.size(), 8u);
  EXPECT_FALSE(is_reserved(code));
}

TEST(Directory, ShortLinksHashesAndIcons) {
  EXPECT_EQ(short_link("abc"), "https://qev.link/abc");
  EXPECT_EQ(hash_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(is_png_icon(png));
  EXPECT_FALSE(is_png_icon(Bytes(png.begin(), png.begin() + 7)));
  // Growing the vector adds zeros after the signature, so size alone decides from here: 262,144
  // bytes pass and one more does not.
  png.resize(262'144);
  EXPECT_TRUE(is_png_icon(png));
  png.push_back(0);
  EXPECT_FALSE(is_png_icon(png));
  EXPECT_FALSE(is_png_icon(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace qev::directory
