/*
 * Checks how text sent in by users is stripped of control characters and shortened without
 * splitting a UTF-8 character.
 */
#include "server/hub/inbox_text.hpp"

#include <gtest/gtest.h>

namespace qev::hub {
namespace {

TEST(HubInboxText, ReportsKeepTabsAndLineFeedsAndSubmissionsNoControlAtAll) {
  struct Case {
    std::string in, report, submission;
  };
  // The explicit length 5 keeps the NUL inside the string; built from the literal alone, it would
  // end at "nul".
  const Case cases[] = {
      {"plain text", "plain text", "plain text"},
      {"a\tb\nc\r\n", "a\tb\nc\n", "abc"},
      {std::string("nul\0x", 5), "nulx", "nulx"},
      {"del\x7f!", "del!", "del!"},
      {"c1\u0080\u009f\u00a0end", "c1\u00a0end", "c1\u00a0end"},  // NEL and the others go; NBSP stays
      {"é✓🦆", "é✓🦆", "é✓🦆"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_report_text(c.in), c.report);
    EXPECT_EQ(clean_submission_field(c.in), c.submission);
  }
}

TEST(HubInboxText, CutsAtACharacterBoundaryWithinTheLimit) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  // Limits are in bytes: é takes two and the duck four. Seven bytes hold one duck and part of a
  // second, which is dropped whole.
  const Case cases[] = {
      {"abc", 3, "abc"}, {"abcd", 3, "abc"}, {"aé", 2, "a"}, {"aé", 3, "aé"},
      {"🦆🦆", 7, "🦆"},  {"🦆", 0, ""},     {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.limit));
    std::string text = c.in;
    cut_to_bytes(text, c.limit);
    EXPECT_EQ(text, c.out);
  }
  // Here the count is in characters, so three of them span seven bytes.
  EXPECT_EQ(first_chars("aé🦆b", 3), "aé🦆");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(first_chars("ab", 0), "");
}

}  // namespace
}  // namespace qev::hub
