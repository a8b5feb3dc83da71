// The fixed character and word tables behind the text rules, checked entry
// by entry at their edges: a character missing from a table, or one too
// many, changes what members see.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "proto/names.hpp"
#include "proto/similarity.hpp"
#include "proto/unicode.hpp"
#include "proto/vanity.hpp"

namespace qev {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  unicode::append_utf8(s, c);
  return s;
}

TEST(InvisibleCharacters, EveryListedOneIsRemovedAndItsNeighboursStay) {
  const char32_t removed[] = {
      0x0000, 0x001F, 0x007F, 0x009F, 0x00AD, 0x034F, 0x061C, 0x115F, 0x1160, 0x17B4, 0x17B5,
      0x2800, 0x3164, 0xFEFF, 0xFFA0, 0x1D159, 0x180B, 0x180F, 0x200B, 0x200F, 0x202A, 0x202E,
      0x2060, 0x206F, 0xFE00, 0xFE0E, 0xFFF0, 0xFFF8, 0x1D173, 0x1D17A, 0xE0000, 0xE007F,
  };
  for (const char32_t c : removed) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(control::normalize_text("a" + utf8(c) + "b", 32), "ab");
  }
  // Just outside the ranges, and not white space: kept as they are.
  const char32_t kept[] = {0x00A0 + 1, 0x00AC, 0x00AE, 0x034E, 0x180A, 0x2010, 0x2029 + 0x10,
                           0x2070, 0xFE0F, 0xFFF9, 0x1D158, 0x1D17B, 0x2801, 0x3165};
  for (const char32_t c : kept) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(control::normalize_text("a" + utf8(c) + "b", 32), "a" + utf8(c) + "b");
  }
  // White space that is not invisible splits words.
  for (const char32_t c : {char32_t{0x1680}, char32_t{0x200A}, char32_t{0x2028}, char32_t{0x205F}}) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(control::normalize_text("a" + utf8(c) + "b", 32), "a b");
  }
}

TEST(EmojiLikeCharacters, AJoinerSurvivesOnlyBetweenTwoOfThem) {
  const char32_t emoji[] = {0x2190, 0x2BFF, 0x1F000, 0x1FAFF, 0x00A9, 0x00AE, 0x203C,
                            0x2049, 0x2122, 0x2139, 0x3030, 0x303D, 0x3297, 0x3299};
  for (const char32_t c : emoji) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    const std::string pair = utf8(c) + "\u200D" + utf8(c);
    EXPECT_EQ(control::normalize_words(pair, 64), pair);
  }
  const char32_t plain[] = {0x218F, 0x2C00, 0x1EFFF, 0x1FB00, 0x00AA, 0x2123, 0x3298, 0x303C};
  for (const char32_t c : plain) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(control::normalize_words(utf8(c) + "\u200D" + utf8(c), 64), utf8(c) + utf8(c));
  }
}

TEST(NameSkeleton, FoldsAfterLowercasingAndJoinsFoldedLetters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\u212A\u2126\u212B", "kwa"},  // Kelvin, Ohm and Angstrom signs lowercase into k, omega, a-ring
      {"\u0130", "l"},                 // i and a combining dot, which is neither letter nor digit
      {"\uFF29\uFF5C\uFF5E\uFF5F", "ll"},  // fullwidth I and | fold; ~ is dropped; U+FF5F is not fullwidth ASCII
      {"\u0433\u043F", "m"},           // Cyrillic g and p fold to r and n, which then read as m
      {"\u0475\u0475", "w"},           // Cyrillic izhitsa twice folds to vv
      {"\u03C2", "\u03C2"},            // final sigma is not in the table but is a letter
      {"\u00DF\u1E9E", "\u00DF\u00DF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(control::name_skeleton(c.in), c.out);
  }
}

TEST(ReportWords, StopWordsAndSynonymsAreMatchedWhole) {
  EXPECT_EQ(control::report_words(
                "the and for you your can could would should please add make able have with that this "
                "there when what want wish like into from they them then than also will just more some "
                "any all but not was are its it's qev feature option way let lets get use using being "
                "been does doesn't dont don't thing things really very much other our out about over "
                "only too who how why"),
            std::vector<std::string>{});
  struct Case {
    std::string in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"let's", {"let"}},          // a stop word only as it was cut
      {"doesnt", {"doesnt"}},
      {"dm's", {"messag"}},        // too short as cut, a synonym once cut free
      {"dms", {"messag"}},
      {"audio", {"sound"}},
      {"photo", {"imag"}},
      {"picture", {"imag"}},
      {"reorder", {"order"}},
      {"rearrange", {"order"}},
      {"sort sorts", {"order", "sort"}},  // "sorts" is no synonym; it only loses its s
      {"mics", {"mic"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(control::report_words(c.in), c.out);
  }
}

TEST(ReservedNames, EveryGenericWordIsReservedExactly) {
  const char* words[] = {
      "about", "account", "admin", "alpha", "android", "api", "app", "apps", "assets", "beta", "blog",
      "bot", "bots", "css", "dev", "doc", "docs", "download", "downloads", "faq", "favicon", "fonts",
      "get", "help", "home", "icons", "images", "img", "index", "install", "invite", "invites", "ios",
      "js", "latest", "legal", "library", "linux", "login", "mac", "macos", "mail", "mod", "moderator",
      "mods", "news", "null", "official", "og", "owner", "plugin", "plugins", "privacy", "register",
      "release", "releases", "robots", "root", "security", "server", "servers", "settings", "setup",
      "signin", "signup", "sitemap", "skin", "skins", "staff", "static", "status", "support", "team",
      "terms", "test", "undefined", "update", "updates", "vps", "windows", "www",
      "qev", "vorne", "talwick", "sulvan",
  };
  for (const std::string w : words) {
    SCOPED_TRACE(w);
    EXPECT_TRUE(directory::is_reserved(w));
    // Words are matched whole: one letter more or less frees most of them.
    const bool prefix_reserved = w.starts_with("admin") || w.starts_with("invite") || w.starts_with("owner") ||
                                 w.starts_with("staff") || w.starts_with("support") ||
                                 w.starts_with("official") || w.starts_with("qev") || w.starts_with("talwick");
    EXPECT_EQ(directory::is_reserved(w + "q"), prefix_reserved);
  }
}

}  // namespace
}  // namespace qev
