/*
 * Filters text byte by byte and shortens it without splitting a UTF-8 character. Both cleaners
 * share one filter and differ only in whether tab and line feed survive.
 */
#include "server/hub/inbox_text.hpp"

namespace qev::hub {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Copies `text` without its control characters; `keep_tab_and_lf` keeps
// those two. A C1 control is the two bytes C2 80 to C2 9F in UTF-8.
std::string without_controls(std::string_view text, bool keep_tab_and_lf) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since where char is signed, bytes from 0x80 up would be negative and pass as
    // controls below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      if (keep_tab_and_lf && (c == '\t' || c == '\n')) out.push_back(text[i]);
      continue;
    }
    if (c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        // Skips the second byte; the loop's own step then leaves the pair. C2 85 goes, while C2 A9
        // stays whole.
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string clean_report_text(std::string_view text) { return without_controls(text, true); }

std::string clean_submission_field(std::string_view text) { return without_controls(text, false); }

void cut_to_bytes(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  // text[end] is the first byte dropped; while it is a continuation byte the cut would split a
  // character, so it moves back. Cutting C3 A9 to 1 byte leaves nothing.
  std::size_t end = limit;
  while (end > 0 && continuation(static_cast<unsigned char>(text[end]))) --end;
  text.resize(end);
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < text.size(); ++i) {
    if (continuation(static_cast<unsigned char>(text[i]))) continue;
    // Stops at the start of character n + 1, so the continuation bytes of the last one kept are
    // included.
    if (chars == n) break;
    ++chars;
  }
  return text.substr(0, i);
}

}  // namespace qev::hub
