// Report similarity: cuts the text of an idea into normalised words (stop
// words dropped, synonyms merged, simple English stems) and scores two ideas
// against each other, so that an idea that repeats an earlier one can be
// joined to it. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qev::control {

// The normalised words of an already lowercased text, in text order
// (duplicates included).
std::vector<std::string> report_words(std::string_view lower_text);

struct ReportText {
  std::string_view title;
  std::string_view body;
};

// The word sets of one report, prepared once to compare against many.
struct ReportWordSets {
  std::vector<std::string> title;  // sorted, each word once
  std::vector<std::string> all;    // title and body: sorted, each word once
};
ReportWordSets report_word_sets(const ReportText& report);

// A score from 0 to 1: (J + M) / 3 where J is twice the Jaccard index of the
// title words and M the overlap of all words over the smaller set, or 0 when
// the reports share fewer than 2 words. Callers treat 0.6 and above as the
// same idea.
float text_similarity(const ReportWordSets& a, const ReportWordSets& b);
float text_similarity(const ReportText& a, const ReportText& b);

}  // namespace qev::control
