/*
 * Cleans names by working on code points: UTF-8 text is decoded, filtered, joined at white space
 * and cut, then encoded again. The two normalizers share that last join and differ in the filter:
 * one drops every invisible character, the other looks at the neighbours to spare emoji sequences.
 * The skeleton takes a separate path, mapping each character through a sorted look-alike table and
 * then merging letter pairs. No state outlives a call.
 */
#include "proto/names.hpp"

#include <algorithm>
#include <array>

#include "proto/unicode.hpp"

namespace qev::control {
namespace {

constexpr char32_t kZwj = 0x200D;
constexpr char32_t kBlackFlag = 0x1F3F4;
constexpr char32_t kVs16 = 0xFE0F;

// No entry maps to 0, which leaves 0 free to mean "not in the table".
struct Fold {
  char32_t from;
  char to;
};

// Look-alikes of each Latin letter, sorted by code point for binary search.
constexpr Fold kFolds[] = {
    {0x0030, 'o'}, {0x0031, 'l'}, {0x0069, 'l'}, {0x006C, 'l'}, {0x007C, 'l'}, {0x00E0, 'a'},
    {0x00E1, 'a'}, {0x00E2, 'a'}, {0x00E3, 'a'}, {0x00E4, 'a'}, {0x00E5, 'a'}, {0x00E7, 'c'},
    {0x00E8, 'e'}, {0x00E9, 'e'}, {0x00EA, 'e'}, {0x00EB, 'e'}, {0x00EC, 'l'}, {0x00ED, 'l'},
    {0x00EE, 'l'}, {0x00EF, 'l'}, {0x00F0, 'd'}, {0x00F1, 'n'}, {0x00F2, 'o'}, {0x00F3, 'o'},
    {0x00F4, 'o'}, {0x00F5, 'o'}, {0x00F6, 'o'}, {0x00F8, 'o'}, {0x00F9, 'u'}, {0x00FA, 'u'},
    {0x00FB, 'u'}, {0x00FC, 'u'}, {0x00FD, 'y'}, {0x00FF, 'y'}, {0x0101, 'a'}, {0x0103, 'a'},
    {0x0105, 'a'}, {0x0107, 'c'}, {0x010D, 'c'}, {0x010F, 'd'}, {0x0111, 'd'}, {0x0113, 'e'},
    {0x0117, 'e'}, {0x0119, 'e'}, {0x011B, 'e'}, {0x011F, 'g'}, {0x0121, 'g'}, {0x012B, 'l'},
    {0x0131, 'l'}, {0x0135, 'j'}, {0x0137, 'k'}, {0x013A, 'l'}, {0x013C, 'l'}, {0x013E, 'l'},
    {0x0142, 'l'}, {0x0144, 'n'}, {0x0148, 'n'}, {0x014D, 'o'}, {0x0151, 'o'}, {0x0159, 'r'},
    {0x015B, 's'}, {0x015F, 's'}, {0x0161, 's'}, {0x0165, 't'}, {0x016B, 'u'}, {0x016F, 'u'},
    {0x0171, 'u'}, {0x0175, 'w'}, {0x017A, 'z'}, {0x017C, 'z'}, {0x017E, 'z'}, {0x0261, 'g'},
    {0x0269, 'l'}, {0x03B1, 'a'}, {0x03B2, 'b'}, {0x03B3, 'y'}, {0x03B5, 'e'}, {0x03B6, 'z'},
    {0x03B7, 'h'}, {0x03B9, 'l'}, {0x03BA, 'k'}, {0x03BC, 'm'}, {0x03BD, 'n'}, {0x03BF, 'o'},
    {0x03C1, 'p'}, {0x03C3, 'o'}, {0x03C4, 't'}, {0x03C5, 'u'}, {0x03C7, 'x'}, {0x03C9, 'w'},
    {0x03F2, 'c'}, {0x0430, 'a'}, {0x0432, 'b'}, {0x0433, 'r'}, {0x0435, 'e'}, {0x043A, 'k'},
    {0x043C, 'm'}, {0x043D, 'h'}, {0x043E, 'o'}, {0x043F, 'n'}, {0x0440, 'p'}, {0x0441, 'c'},
    {0x0442, 't'}, {0x0443, 'y'}, {0x0445, 'x'}, {0x0448, 'w'}, {0x044C, 'b'}, {0x0451, 'e'},
    {0x0455, 's'}, {0x0456, 'l'}, {0x0457, 'l'}, {0x0458, 'j'}, {0x0475, 'v'}, {0x04BB, 'h'},
    {0x04CF, 'l'}, {0x0501, 'd'}
};

// The binary search finds the first entry not below `c`, which may be a later one, hence the
// equality test. U+0430 gives 'a'; U+0431 lands on the entry for U+0432 and gives 0.
char fold(char32_t c) {
  const auto* it = std::lower_bound(std::begin(kFolds), std::end(kFolds), c,
                                    [](const Fold& f, char32_t v) { return f.from < v; });
  return it != std::end(kFolds) && it->from == c ? it->to : 0;
}

// U+E007F is left out because it ends a tag sequence and normalize_words handles it apart.
bool is_tag(char32_t c) { return c >= 0xE0020 && c <= 0xE007E; }
bool is_skin_tone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// Joins the pieces of `chars` between white space with single spaces and
// keeps the first `limit` characters.
std::u32string join_words(std::u32string_view chars, std::size_t limit) {
  std::u32string out;
  // A space is only noted here and written when another character follows, so trailing white space
  // leaves nothing; the test on `out` does the same for leading white space.
  bool pending_space = false;
  for (char32_t c : chars) {
    if (out.size() >= limit) break;
    if (unicode::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out.push_back(U' ');
      pending_space = false;
      // The space itself may fill the limit: "a  b" cut to 2 gives "a ", cut to 3 gives "a b".
      if (out.size() >= limit) break;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool is_invisible(char32_t c) {
  // Tab and newline count as invisible, so both normalizers remove them before the join and "a",
  // tab, "b" becomes "ab".
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case 0x00AD: case 0x034F: case 0x061C: case 0x115F: case 0x1160: case 0x17B4:
    case 0x17B5: case 0x2800: case 0x3164: case 0xFEFF: case 0xFFA0: case 0x1D159:
      return true;
    default:
      break;
  }
  // These ranges also cover the zero-width joiner and the tag characters, so normalize_words must
  // test for those before it asks this function.
  return (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         (c >= 0xFE00 && c <= 0xFE0E) || (c >= 0xFFF0 && c <= 0xFFF8) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE007F);
}

bool is_emoji_like(char32_t c) {
  if ((c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF)) return true;
  switch (c) {
    case 0x00A9: case 0x00AE: case 0x203C: case 0x2049: case 0x2122:
    case 0x2139: case 0x3030: case 0x303D: case 0x3297: case 0x3299:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> normalize_text(std::string_view text, std::size_t limit) {
  std::u32string chars = unicode::decode(text);
  // Removal comes before the join, so that spaces on both sides of an invisible character collapse
  // into one and the limit counts only what stays.
  std::erase_if(chars, is_invisible);
  const std::u32string out = join_words(chars, limit);
  if (out.empty()) return std::nullopt;
  return unicode::encode(out);
}

std::optional<std::string> clean_name(std::string_view name) {
  auto t = normalize_text(name, 32);
  if (!t) return std::nullopt;
  const std::size_t at = t->find_first_not_of('@');
  // A name of nothing but "@" gives npos, which substr would reject by throwing. The signs go
  // before the comparison below, so "@here" is refused like "here".
  std::string rest = at == std::string::npos ? std::string() : t->substr(at);
  if (rest == "here" || rest == "everyone") return std::nullopt;
  return rest;
}

std::optional<std::string> normalize_words(std::string_view text, std::size_t limit) {
  const std::u32string in = unicode::decode(text);
  std::u32string kept;
  kept.reserve(in.size());
  // What a joiner follows: the last kept character that is neither a skin
  // tone nor U+FE0F, kept up to date as characters are kept, so that a run
  // of joiners after a long run of those is read in one pass.
  char32_t base = 0;
  bool has_base = false;
  auto keep = [&](char32_t c) {
    kept.push_back(c);
    if (!is_skin_tone(c) && c != kVs16) {
      base = c;
      has_base = true;
    }
  };
  // True while the last character read was a kept tag, so one flag can carry a whole run of tags.
  bool tag_open = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t c = in[i];
    if (c == kZwj) {
      // For U+2764 U+FE0F joiner U+1F525 the base is still U+2764, so the joiner stays. Of two
      // joiners in a row between emoji, the first is dropped because a joiner follows it, and the
      // second is kept.
      const bool after_emoji = has_base && is_emoji_like(base);
      const bool before_emoji = i + 1 < in.size() && is_emoji_like(in[i + 1]);
      if (after_emoji && before_emoji) keep(c);
      tag_open = false;
    } else if (is_tag(c)) {
      // The sequence opens only on a kept tag: a dropped one must not let
      // the tags after it through.
      if (tag_open || (!kept.empty() && kept.back() == kBlackFlag)) {
        keep(c);
        tag_open = true;
      }
    } else if (c == 0xE007F) {
      if (tag_open) keep(c);
      tag_open = false;
    } else {
      // Any other character ends the tag run, even one that is dropped.
      if (!is_invisible(c)) keep(c);
      tag_open = false;
    }
  }
  // The cut can fall just after a joiner: emoji, joiner, emoji with a limit of 2 leaves the joiner
  // last, and the loop below takes it off.
  std::u32string out = join_words(kept, limit);
  while (!out.empty() && out.back() == kZwj) out.pop_back();
  if (out.empty()) return std::nullopt;
  return unicode::encode(out);
}

bool valid_short_name(std::string_view name) {
  if (name.size() < 2 || name.size() > 32) return false;
  // Bytes of multi-byte UTF-8 characters match none of these ranges, so non-ASCII names fail.
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
  });
}

std::string name_skeleton(std::string_view name) {
  std::string out;
  std::u32string lower;
  for (char32_t c : unicode::decode(name)) {
    // The fullwidth block runs parallel to ASCII: U+FF21 less 0xFEE0 is U+0041, "A".
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    lower.clear();
    unicode::append_lower(lower, c);
    for (char32_t l : lower) {
      // Lowercasing comes first because the table has no capital Latin letters, and folding
      // precedes the ASCII test so that "0" becomes "o" and "|" becomes "l" instead of being
      // dropped.
      if (const char f = fold(l)) {
        out.push_back(f);
      } else if (l < 0x80) {
        if ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z') || (l >= '0' && l <= '9')) {
          out.push_back(static_cast<char>(l));
        }
      } else if (unicode::is_alphabetic(l) || unicode::is_numeric(l)) {
        unicode::append_utf8(out, l);
      }
    }
  }
  // One pass from left to right that never rereads its output: "vvv" becomes "wv". `from` must not
  // be empty, or `i` would stop advancing.
  auto replace_all = [](std::string& s, std::string_view from, char to) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
      if (s.compare(i, from.size(), from) == 0) {
        r.push_back(to);
        i += from.size();
      } else {
        r.push_back(s[i++]);
      }
    }
    s = std::move(r);
  };
  // Pairs are merged only after folding and dropping, so letters that become neighbours there
  // count too: "M0dern" turns into "modern" and then "modem", the same as "Modem".
  replace_all(out, "rn", 'm');
  replace_all(out, "vv", 'w');
  return out;
}

}  // namespace qev::control
