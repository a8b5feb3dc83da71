#include "server/conn/text.hpp"

#include <gtest/gtest.h>

namespace qev::conn {
namespace {

TEST(ConnText, UnicodeEmojiTest) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"\U0001F600", true},                                  // grinning face
      {"\U0001F44D\U0001F3FD", true},                        // with a skin tone
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", true},  // joined by ZWJ
      {"\u2764\uFE0F", true},                                // U+FE0F is allowed
      {"1\uFE0F\u20E3", true},                               // keycap one
      {"#\u20E3", true},
      {"a\u20E3", false},  // only digits, * and # may be keycap bases
      {"1", false},        // ASCII without a keycap
      {"", false},
      {"\U0001F600 ", false},                  // white space
      {"\u00A0", false},                       // no-break space is white space
      {"\u0085", false},                       // a C1 control
      {"\u00AD", false},                       // soft hyphen
      {"\U0001F600\u200B", false},             // zero-width space
      {"\U0001F600\u202E", false},             // a direction override
      {"\uFE0E", false},                       // text presentation selector
      {"\U0001F3F4\U000E0067\U000E007F", true},  // tags of a flag
      {"\u3164", false},                       // Hangul filler
      {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", true},  // 32 bytes
      {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600!", false},
      {"\u00E9", true},  // any other character passes
  };
  for (const auto& c : cases) EXPECT_EQ(is_unicode_emoji(c.text), c.want) << c.text;
}

TEST(ConnText, CustomEmojiReferences) {
  EXPECT_EQ(custom_emoji_id("<:party:abc>"), "abc");
  EXPECT_EQ(custom_emoji_id("<a:party:abc>>>"), "abc");
  EXPECT_EQ(custom_emoji_id("<abc>"), "<abc");  // no name part: matches no id
  EXPECT_EQ(custom_emoji_id("<:party:abc"), std::nullopt);
  EXPECT_EQ(custom_emoji_id("<:x:" + std::string(115, 'a') + ">"), std::string(115, 'a'));  // 120 bytes
  EXPECT_EQ(custom_emoji_id("<:x:" + std::string(116, 'a') + ">"), std::nullopt);
  EXPECT_EQ(custom_emoji_text("party", "abc", true), "<a:party:abc>");
  EXPECT_EQ(custom_emoji_text("party", "abc", false), "<:party:abc>");
}

TEST(ConnText, SanitizeDropsControlsAndCountsCharacters) {
  EXPECT_EQ(sanitize_text("a\tb\r\nc\u0085d\u009F\u00A0e\x7F", 100), "abcd\u00A0e");
  EXPECT_EQ(sanitize_text("\u00E9\u00E9\u00E9", 2), "\u00E9\u00E9");
  EXPECT_EQ(clean_topic(std::string(400, 'x')).size(), 300u);
  EXPECT_EQ(clean_topic("line\nbreaks\n"), "linebreaks");
}

TEST(ConnText, Names) {
  EXPECT_EQ(clean_gif_name("  cat  "), "cat");
  EXPECT_EQ(clean_gif_name("a:b"), std::nullopt);
  EXPECT_EQ(clean_gif_name("<b"), std::nullopt);
  EXPECT_EQ(clean_gif_name("   "), std::nullopt);
  EXPECT_EQ(clean_gif_name(std::string(41, 'g')), std::nullopt);
  std::string accented;
  for (int i = 0; i < 40; ++i) accented += "\u00E9";
  EXPECT_EQ(clean_gif_name(accented), accented);  // 40 characters, 80 bytes

  EXPECT_TRUE(same_name("Party_Parrot", "party_parrot"));
  EXPECT_FALSE(same_name("party", "partyy"));
  EXPECT_FALSE(same_name("\u00C9", "\u00E9"));  // only ASCII letters fold

  EXPECT_EQ(clean_channel_name(std::string(100, 'c'))->size(), 64u);
  EXPECT_EQ(clean_channel_name("   "), std::nullopt);
  EXPECT_EQ(clean_server_name("  My   Place "), "My Place");
  EXPECT_EQ(clean_display_name("@@@"), std::nullopt);  // nothing left but "@"s
  EXPECT_EQ(clean_display_name("@@everyone"), std::nullopt);
  EXPECT_EQ(clean_display_name("everyone2"), "everyone2");
  EXPECT_EQ(clean_display_name(std::string(40, 'n'))->size(), 32u);
}

}  // namespace
}  // namespace qev::conn
