/*
 * Turns the title and body of a report into sorted sets of normalised words and scores how far two
 * reports overlap. Text is lowercased and cut at every character that is not part of a word, and
 * each piece is filtered and rewritten in place before it is kept. Counting shared words relies on
 * the sets being sorted and free of duplicates. The title overlap weighs up to twice as much as
 * the overlap of all words.
 */
#include "proto/similarity.hpp"

#include <algorithm>
#include <array>

#include "proto/unicode.hpp"

namespace qev::control {
namespace {

using namespace std::string_view_literals;

// Compared with the word as it was cut, so contractions stand here with their apostrophe. Words of
// one or two characters need no entry: normalise drops them by length first.
constexpr std::array kStopWords = {
    "the"sv,   "and"sv,    "for"sv,     "you"sv,    "your"sv,    "can"sv,     "could"sv,   "would"sv,
    "should"sv, "please"sv, "add"sv,    "make"sv,   "able"sv,    "have"sv,    "with"sv,    "that"sv,
    "this"sv,  "there"sv,  "when"sv,    "what"sv,   "want"sv,    "wish"sv,    "like"sv,    "into"sv,
    "from"sv,  "they"sv,   "them"sv,    "then"sv,   "than"sv,    "also"sv,    "will"sv,    "just"sv,
    "more"sv,  "some"sv,   "any"sv,     "all"sv,    "but"sv,     "not"sv,     "was"sv,     "are"sv,
    "its"sv,   "it's"sv,   "qev"sv,     "feature"sv, "option"sv, "way"sv,     "let"sv,     "lets"sv,
    "get"sv,   "use"sv,    "using"sv,   "being"sv,  "been"sv,    "does"sv,    "doesn't"sv, "dont"sv,
    "don't"sv, "thing"sv,  "things"sv,  "really"sv, "very"sv,    "much"sv,    "other"sv,   "our"sv,
    "out"sv,   "about"sv,  "over"sv,    "only"sv,   "too"sv,     "who"sv,     "how"sv,     "why"sv,
};
static_assert(kStopWords.size() == 72);

struct Synonym {
  std::string_view word, becomes;
};
// Matched against whole words before stemming, so a plural needs its own row, as "photo" and
// "photos" have.
constexpr Synonym kSynonyms[] = {
    {"vc", "voice"},        {"dm", "message"},    {"dms", "message"},     {"mic", "microphone"},
    {"audio", "sound"},     {"pic", "image"},     {"photo", "image"},     {"photos", "image"},
    {"picture", "image"},   {"sort", "order"},    {"reorder", "order"},   {"rearrange", "order"},
};

bool is_stop_word(std::string_view w) {
  return std::find(kStopWords.begin(), kStopWords.end(), w) != kStopWords.end();
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'';
  }
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A stem that ends in the same ASCII character twice loses one of them
// ("runn" -> "run"). Equal trailing bytes inside one multi-byte character are
// left alone: only ASCII pairs are letters doubled by English spelling.
void undouble(std::string& stem) {
  const std::size_t n = stem.size();
  if (n > 3 && stem[n - 1] == stem[n - 2] && static_cast<unsigned char>(stem[n - 1]) < 0x80) {
    stem.pop_back();
  }
}

void stem(std::string& w) {
  struct Rule {
    std::string_view suffix;
    bool undouble;
  };
  // Tried in order; the first suffix that leaves more than two characters ends the search. "ones"
  // passes over "es", which would leave "on", and becomes "one" through "s". "messages" loses "es"
  // and "message" loses "e", so both end as "messag".
  static constexpr Rule kRules[] = {{"ing", true}, {"ed", true}, {"es", true}, {"s", false}, {"e", false}};
  for (const Rule& r : kRules) {
    if (!ends_with(w, r.suffix)) continue;
    const std::string_view before = std::string_view(w).substr(0, w.size() - r.suffix.size());
    if (unicode::length(before) <= 2) continue;
    w.resize(before.size());
    if (r.undouble) undouble(w);
    return;
  }
}

// Steps 2 to 7 for one word as it was cut; false when the word is skipped.
bool normalise(std::string& w) {
  if (unicode::length(w) <= 2 || is_stop_word(w)) return false;
  const std::size_t first = w.find_first_not_of('\'');
  // A run of apostrophes alone is skipped, so the trimmed word below is never empty.
  if (first == std::string::npos) return false;
  const std::size_t last = w.find_last_not_of('\'');
  w = w.substr(first, last - first + 1);
  if (w.size() > 1 && ends_with(w, "'s")) w.resize(w.size() - 2);
  for (const Synonym& s : kSynonyms) {
    if (w == s.word) {
      w = s.becomes;
      break;
    }
  }
  // Stemming comes last so that replaced words meet unreplaced ones: "photos" becomes "image" and
  // then "imag", as "images" does.
  stem(w);
  return true;
}

std::vector<std::string> sorted_set(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

std::size_t common(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A merge walk: both lists must be sorted with each word once, as sorted_set leaves them.
  std::size_t n = 0;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++n, ++i, ++j;
    }
  }
  return n;
}

}  // namespace

std::vector<std::string> report_words(std::string_view lower_text) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && normalise(word)) words.push_back(std::move(word));
    // Needed after a skipped word and after the move alike, since a moved-from string has no
    // promised content.
    word.clear();
  };
  for (char32_t c : unicode::decode(lower_text)) {
    if (is_word_char(c)) {
      unicode::append_utf8(word, c);
    } else {
      flush();
    }
  }
  flush();
  return words;
}

ReportWordSets report_word_sets(const ReportText& report) {
  std::string all(report.title);
  // Keeps the title's last word apart from the body's first.
  all.push_back(' ');
  all.append(report.body);
  return {sorted_set(report_words(unicode::to_lower(report.title))),
          sorted_set(report_words(unicode::to_lower(all)))};
}

float text_similarity(const ReportWordSets& a, const ReportWordSets& b) {
  const std::size_t shared = common(a.all, b.all);
  if (shared < 2) return 0.0f;
  float j = 0.0f;
  if (!a.title.empty() && !b.title.empty()) {
    const std::size_t both = common(a.title, b.title);
    const std::size_t either = a.title.size() + b.title.size() - both;
    // Titles of 2 and 3 words sharing 2 give 2 * 2 / 3 = 1.33; if the full sets of 4 and 6 words
    // share 3, m is 0.75 and the score 0.69. With an empty title j stays 0, so the score cannot
    // pass one third.
    j = 2.0f * static_cast<float>(both) / static_cast<float>(either);
  }
  // Both word sets are non-empty here: they share at least two words.
  const float m = static_cast<float>(shared) / static_cast<float>(std::min(a.all.size(), b.all.size()));
  return (j + m) / 3.0f;
}

float text_similarity(const ReportText& a, const ReportText& b) {
  return text_similarity(report_word_sets(a), report_word_sets(b));
}

}  // namespace qev::control
