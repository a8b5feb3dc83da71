/*
 * Converts between stored text and values, for status names and for id lists. Statuses go through
 * the wire_names tables, where a name's index is its enum value, so the order of the names must
 * match the enumerators.
 */
#include "db/codes.hpp"

#include <charconv>
#include <cstddef>

#include "proto/unicode.hpp"

namespace qev::db {

namespace {

template <class E>
E from_text(std::string_view text, E otherwise) {
  const auto names = wire_names(E{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  // A text that matches no name exactly is not an error; the callers here fall back to new_.
  return otherwise;
}

}  // namespace

records::BugStatus bug_status_from_text(std::string_view text) {
  return from_text(text, records::BugStatus::new_);
}

records::SubmissionStatus submission_status_from_text(std::string_view text) {
  return from_text(text, records::SubmissionStatus::new_);
}

std::string_view status_text(records::BugStatus status) {
  return wire_names(status)[static_cast<std::size_t>(status)];
}

std::string_view status_text(records::SubmissionStatus status) {
  return wire_names(status)[static_cast<std::size_t>(status)];
}

std::string join_ids(std::span<const std::int64_t> ids) {
  std::string out;
  for (std::int64_t id : ids) {
    // An id never prints as empty text, so out is empty only before the first one: 3 and 15 give
    // "3,15".
    if (!out.empty()) out.push_back(',');
    out += std::to_string(id);
  }
  return out;
}

std::vector<std::int64_t> parse_role_list(std::string_view text) {
  std::vector<std::int64_t> ids;
  if (text.empty()) return ids;
  for (;;) {
    const std::size_t comma = text.find(',');
    std::string_view piece = unicode::trim(text.substr(0, comma));
    // from_chars takes a "-" but not a "+"; a "+" must be followed by a digit.
    if (piece.starts_with('+') && piece.size() > 1 && piece[1] != '-') piece.remove_prefix(1);
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
    // Pieces that are not a whole 64-bit number are skipped: "3,x,+7,,12a" gives 3 and 7.
    if (ec == std::errc() && end == piece.data() + piece.size() && !piece.empty()) ids.push_back(id);
    if (comma == std::string_view::npos) return ids;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace qev::db
