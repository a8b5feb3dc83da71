/*
 * Checks the cleaning of user-supplied names and texts, and the reduction of a name to a form in
 * which look-alikes compare equal. The cleaning functions return an empty optional when nothing
 * usable remains, so callers can tell that from a shortened text. Limits count characters, not
 * bytes, while the short name check works on ASCII bytes. The tests are tables whose input or
 * label is traced on failure.
 */
#include "proto/names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qev::control {
namespace {

using Opt = std::optional<std::string>;

TEST(NormalizeText, StripsInvisiblesCollapsesSpaceAndCutsByCharacters) {
  struct Case {
    std::string in;
    std::size_t limit;
    Opt out;
  };
  // Whitespace runs shrink to one space and leading space goes before the limit is applied, but
  // the cut itself is not trimmed again, which is why a limit of 5 leaves "abcd " with its space.
  // Removing an invisible character joins its neighbours.
  const Case cases[] = {
      {"  a\u200Bb   c ", 32, "ab c"},
      {"abcd efgh", 5, "abcd "},  // the cut falls right after the space
      {"abcd efgh", 4, "abcd"},
      {"a\tb\nc", 32, "abc"},  // controls are removed, not read as spaces
      {"a\u00A0\u3000b", 32, "a b"},
      {"\u00E9\u00E9\u00E9", 2, "\u00E9\u00E9"},
      {"x\uFE0Ey\u2060z\U000E0041", 32, "xyz"},
      {"\u263A\uFE0F", 32, "\u263A\uFE0F"},  // U+FE0F is not invisible
      {"a\u00ADb\u202Ec\u0085d", 32, "abcd"},
      {"\u200B \u200F\t", 32, std::nullopt},
      {"", 32, std::nullopt},
      {"abc", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_text(c.in, c.limit), c.out);
  }
}

TEST(NormalizeText, InputThatIsNotUtf8ReadsAsReplacementCharacters) {
  // The literal is split because a hex escape takes as many hex digits as follow, and b is one of
  // them.
  EXPECT_EQ(normalize_text("a\xFF" "b", 32), "a\uFFFDb");
}

TEST(CleanName, DropsLeadingAtsAndRefusesMassMentions) {
  struct Case {
    std::string in;
    Opt out;
  };
  // The order of steps shows in the rows: at signs go first, then the remainder is compared whole,
  // so "@here" is refused while "@here!" passes. Long names are cut to 32 characters, not refused.
  const Case cases[] = {
      {"@@everyone", std::nullopt},
      {"everyone", std::nullopt},
      {"@here", std::nullopt},
      {"@Everyone", "Everyone"},  // the test is case-sensitive
      {"@here!", "here!"},
      {"  Alice\u200B   Smith ", "Alice Smith"},
      {std::string(40, 'x'), std::string(32, 'x')},
      {" \u200B ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_name(c.in), c.out);
  }
}

TEST(NormalizeWords, KeepsEmojiSequencesAndDropsStrayJoinersAndTags) {
  // Three emoji and two joiners make five characters, well within the limit of 64.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  // A black flag, the tag letters g, b, e, n, g and a closing cancel tag, which are kept or
  // dropped as a sequence.
  const std::string england = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
  struct Case {
    std::string name;
    std::string in;
    std::size_t limit;
    Opt out;
  };
  // A joiner survives between two emoji and is dropped elsewhere. The check has to hold after the
  // cut too: a limit of 2 keeps the first emoji and its joiner, and the joiner then goes because
  // nothing follows it.
  const Case cases[] = {
      {"family", family, 64, family},
      {"skin tone before joiner", "\U0001F468\U0001F3FD\u200D\U0001F4BB", 64,
       "\U0001F468\U0001F3FD\u200D\U0001F4BB"},
      // Joiners look back past any run of U+FE0F and skin tones to the
      // character before it, however many joiners come.
      {"selectors then joiners", "\u2764\uFE0F\uFE0F\U0001F3FB\u200D\u200D\U0001F525", 64,
       "\u2764\uFE0F\uFE0F\U0001F3FB\u200D\U0001F525"},
      {"selectors after a letter", "a\uFE0F\uFE0F\u200D\U0001F525", 64, "a\uFE0F\uFE0F\U0001F525"},
      {"selectors alone", "\uFE0F\u200D\U0001F525", 64, "\uFE0F\U0001F525"},
      {"joiner between letters", "a\u200Db", 64, "ab"},
      {"joiner before a letter", "\U0001F600\u200Da", 64, "\U0001F600a"},
      {"joiner at the end", "\U0001F600\u200D", 64, "\U0001F600"},
      {"flag tag sequence", "go " + england, 64, "go " + england},
      {"tags after a letter", "a\U000E0067\U000E0062\U000E007F", 64, "a"},
      {"cancel tag alone", "x\U000E007F", 64, "x"},
      {"cut leaves a joiner", "\U0001F600\u200D\U0001F600", 2, "\U0001F600"},
      {"spaces", "  general \u200B  chat ", 64, "general chat"},
      {"nothing left", "\u200D\U000E0067", 64, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_words(c.in, c.limit), c.out);
  }
}

TEST(ValidShortName, AllowsTwoTo32AsciiWordBytes) {
  struct Case {
    std::string in;
    bool ok;
  };
  // The row starting with U+00E9 is four bytes long, so it fails for its non-ASCII bytes and not
  // for its length.
  const Case cases[] = {
      {"ab", true},           {"party_parrot", true}, {std::string(32, 'Z'), true},
      {"a", false},           {std::string(33, 'a'), false},
      {"\u00E9_x", false},    {"two words", false},   {"dash-no", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(valid_short_name(c.in), c.ok);
  }
}

TEST(NameSkeleton, FoldsLookAlikes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\uFF300\uFF4C\u0443", "poly"},  // fullwidth P, zero, fullwidth l, Cyrillic u
      {"rnodern", "modem"},
      {"vvave", "wave"},
      {"A.B C", "abc"},
      {"rrnrn", "rmm"},
      {"vvv", "wv"},
      {"r n", "m"},  // joined once the space is gone
      {"I|1il", "lllll"},
      {"\u0410\u0434\u043C\u0456\u043D", "a\u0434mlh"},  // Cyrillic "Admin": д has no fold
      // Each character is lowercased alone: no final sigma.
      {"\u03A3\u0391\u03A3", "oao"},
      {"\u0661\u00BD\u216B", "\u0661\u00BD\u217B"},  // Nd, No, Nl are kept
      {"\u2605_-!\U0001F600", ""},
      {"Stra\u00DFe", "stra\u00DFe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(name_skeleton(c.in), c.out);
  }
}

}  // namespace
}  // namespace qev::control
