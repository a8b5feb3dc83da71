#include "proto/unicode.hpp"

#include <gtest/gtest.h>

namespace qev::unicode {
namespace {

TEST(Unicode, ValidatesUtf8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\u00E9\u4E2D\U0001F600", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(valid_utf8(c.text), c.valid);
  }
}

TEST(Unicode, LowercasesWholeTextWithContext) {
  EXPECT_EQ(to_lower("\u039F\u0394\u039F\u03A3 ABC"), "\u03BF\u03B4\u03BF\u03C2 abc");
  std::u32string one;
  append_lower(one, U'\u03A3');
  EXPECT_EQ(one, U"\u03C3");
  one.clear();
  append_lower(one, U'\u0130');  // full mapping: i and a combining dot
  EXPECT_EQ(one, U"i\u0307");
}

TEST(Unicode, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\u3000a b\u00A0\n"), "a b");
  EXPECT_EQ(trim("\u2003"), "");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // a zero-width space is not white space
  EXPECT_EQ(length("a\u00E9\U0001F600"), 3u);
}

TEST(Unicode, CutsAfterWholeCharacters) {
  EXPECT_EQ(first_chars("a\u00E9\U0001F600b", 3), "a\u00E9\U0001F600");
  EXPECT_EQ(first_chars("a\u00E9", 1), "a");
  EXPECT_EQ(first_chars("a\u00E9", 2), "a\u00E9");
  EXPECT_EQ(first_chars("abc", 9), "abc");
  EXPECT_EQ(first_chars("abc", 0), "");
  EXPECT_EQ(first_chars("", 3), "");
}

TEST(Unicode, FindsTheFirstWhiteSpace) {
  EXPECT_EQ(find_white_space("Ace 2"), 3u);
  EXPECT_EQ(find_white_space("\u00E9\u3000x"), 2u);  // a byte position, past the two-byte e-acute
  EXPECT_EQ(find_white_space("\u200Bx"), 4u);         // none: the size
  EXPECT_EQ(find_white_space(""), 0u);
}

}  // namespace
}  // namespace qev::unicode
