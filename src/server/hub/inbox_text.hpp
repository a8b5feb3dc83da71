// The text filters of the two inboxes. Texts that strangers send are
// stored and shown to the owners: control characters go, and each text is
// cut to its limit in bytes at a character boundary.
//
// Thread safety: pure functions over UTF-8 (bytes that are not UTF-8 pass
// through as they are).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qev::hub {

// `text` without control characters other than tab and line feed: U+0000 to
// U+001F but U+0009 and U+000A, U+007F and U+0080 to U+009F go; everything
// else stays, in order.
std::string clean_report_text(std::string_view text);

// `text` without any control character: U+0000 to U+001F (tab and line feed
// too), U+007F and U+0080 to U+009F.
std::string clean_submission_field(std::string_view text);

// Removes the last character of `text` while it is longer than `limit`
// bytes.
void cut_to_bytes(std::string& text, std::size_t limit);

// The first `n` characters of `text` (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t n);

}  // namespace qev::hub
