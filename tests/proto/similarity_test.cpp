#include "proto/similarity.hpp"

#include <gtest/gtest.h>

namespace qev::control {
namespace {

using Words = std::vector<std::string>;

TEST(ReportWords, CutsNormalisesAndStems) {
  struct Case {
    std::string in;
    Words out;
  };
  const Case cases[] = {
      {"running the voice chats", {"run", "voic", "chat"}},
      {"add dark-mode please", {"dark", "mod"}},
      {"it's bob's vc's", {"bob", "voic"}},
      {"vc ui", {}},                        // two characters or fewer
      {"'vc'", {"voic"}},                   // long enough before its apostrophes go
      {"'the' '''", {"the"}},               // stop words are matched as cut
      {"stopped tries boxes dogs", {"stop", "tri", "box", "dog"}},
      {"sing bed yes bus ace", {"sing", "bed", "yes", "bus", "ace"}},  // stems need 3 characters
      {"calling called", {"cal", "cal"}},  // "call" is past 3 bytes, so it is undoubled
      {"adding", {"add"}},                 // "add" is not
      {"pics photos sorting mic", {"pic", "imag", "sort", "microphon"}},  // synonyms before stems
      {"caf\u00E9s na\u00EFve \u0662\u0663\u0664", {"caf\u00E9", "na\u00EFv", "\u0662\u0663\u0664"}},
      {"abc\u1041ing", {"abc\u1041"}},  // U+1041 ends in two equal bytes: not a doubled letter
      {"emoji\U0001F600split", {"emoji", "split"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(report_words(c.in), c.out);
  }
}

TEST(TextSimilarity, ScoresTitlesAndBodies) {
  struct Case {
    std::string name;
    ReportText a, b;
    float score;
  };
  const Case cases[] = {
      {"same title", {"Dark mode", ""}, {"dark MODE", ""}, 1.0f},
      {"bodies add their own words", {"Dark mode", "night owls"}, {"Dark mode", "battery saver"}, 5.0f / 6.0f},
      {"one shared word", {"dark mode", ""}, {"dark theme", ""}, 0.0f},
      {"shared only in bodies", {"", "voice lag spikes"}, {"", "voice lag"}, 1.0f / 3.0f},
      {"nothing left", {"the", ""}, {"the", ""}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(text_similarity(c.a, c.b), c.score);
  }
}

TEST(TextSimilarity, LowercasesWithUnicodeRules) {
  // "ΣΟΦΟΣ" lowercases to "σοφος" (final sigma) in both.
  EXPECT_FLOAT_EQ(text_similarity({"\u03A3\u039F\u03A6\u039F\u03A3 crash", ""}, {"\u03C3\u03BF\u03C6\u03BF\u03C2 crash", ""}), 1.0f);
}

}  // namespace
}  // namespace qev::control
