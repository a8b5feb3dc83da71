/*
 * Checks how stored codes, status texts and role lists turn into values and back, including what
 * unreadable input falls back to.
 */
#include "db/codes.hpp"

#include <gtest/gtest.h>

namespace qev::db {
namespace {

using records::BugStatus;
using records::MemberRole;
using records::SubmissionStatus;

TEST(Codes, StoredRolesAndStatuses) {
  EXPECT_EQ(role_from_code(2), MemberRole::owner);
  EXPECT_EQ(role_from_code(1), MemberRole::admin);
  // Unknown codes give the plain member role, not an error.
  for (std::int64_t other : {0, 3, 7, -1}) EXPECT_EQ(role_from_code(other), MemberRole::member) << other;
  EXPECT_EQ(bug_status_from_text("fixed"), BugStatus::fixed);
  // The capital F does not match, and a text without a match counts as new.
  EXPECT_EQ(bug_status_from_text("Fixed"), BugStatus::new_);
  EXPECT_EQ(submission_status_from_text("listed"), SubmissionStatus::listed);
  EXPECT_EQ(submission_status_from_text(""), SubmissionStatus::new_);
  EXPECT_EQ(status_text(BugStatus::approved), "approved");
  EXPECT_EQ(status_text(SubmissionStatus::rejected), "rejected");
}

TEST(RoleLists, JoinAndParse) {
  EXPECT_EQ(join_ids(std::vector<std::int64_t>{3, 10, 7}), "3,10,7");
  EXPECT_EQ(join_ids(std::vector<std::int64_t>{}), "");
  struct Case {
    std::string_view text;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"", {}},
      {"3,10,7", {3, 10, 7}},
      {" 3 ,,x, +5\xE2\x80\x83", {3, 5}},  // an em space is white space too
      {"-4,+-4,+,9223372036854775807,9223372036854775808", {-4, 9223372036854775807}},
  };
  // Items are trimmed and parsed one by one: a single plus sign is accepted, while +-4, a bare +
  // and 9223372036854775808, one past the largest int64, are dropped and not clamped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_role_list(c.text), c.ids);
  }
}

}  // namespace
}  // namespace qev::db
