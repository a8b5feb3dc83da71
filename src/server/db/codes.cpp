/*
 * Maps bug and submission statuses to their stored text and back through the `wire_names` tables,
 * where a name's position is its enumerator's numeric value.
 */
#include "server/db/codes.hpp"

#include <cstddef>

namespace qev::db {

namespace {

// The index of the match becomes the enumerator, so text equal to `names[2]` gives the value 2;
// text that matches no name gives `otherwise`.
template <class E>
E from_text(std::string_view text, E otherwise) {
  const auto names = wire_names(E{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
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

}  // namespace qev::db
