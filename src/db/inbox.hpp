// The owner's two inboxes: bug reports and ideas sent from the app
// (`bug_reports`), plugins and skins sent in for the library
// (`plugin_submissions`), and the library author names that signed senders
// claim (`author_names`). Neither inbox records who sent an entry beyond
// what the entry says.
//
// Statuses are stored as their words (records::BugStatus and
// SubmissionStatus wire names); an unknown stored word reads as new.
//
// Thread safety: every operation takes the Db's lock for its whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/inbox.hpp"

namespace qev::db {

// ---- bug reports and ideas

// Stores a new report (status "new", asked 1) at `now`; gives its id.
// Errors: SQLite's.
[[nodiscard]] Result<std::int64_t> add_bug_report(Db& db, const records::BugReport& report,
                                                  std::int64_t now);

// Reports with status "new"; 0 on failure.
std::uint64_t count_new_bug_reports(Db& db);

// Reads the report columns "id, created_at, status, title, body,
// app_version, os, log, kind, asked" of one row (asked: its low 32 bits).
// Errors: a column of the wrong type.
[[nodiscard]] Result<records::BugEntry> read_bug_report_row(Row& row);

// The new reports first, newest first, then all others newest first, at
// most `limit`. Unreadable rows are skipped; empty on failure.
std::vector<records::BugEntry> bug_reports(Db& db, std::int64_t limit);

// The report's status: none for no report, a stored word that is not one of
// the four exactly, or a failure.
std::optional<records::BugStatus> bug_report_status(Db& db, std::int64_t id);

// Sets the status and its time; gives whether a row changed.
// Errors: SQLite's.
[[nodiscard]] Result<bool> set_bug_status(Db& db, std::int64_t id, records::BugStatus status,
                                          std::int64_t now);

struct MarkedReport {
  std::int64_t id = 0;
  std::optional<records::BugStatus> before{};  // none: no such report
  bool operator==(const MarkedReport&) const = default;
};

// Marks each new or approved report fixed, in the order given, and gives
// every id with the status it had. Errors: SQLite's of an update (the
// reports marked before it stay fixed).
[[nodiscard]] Result<std::vector<MarkedReport>> mark_reports_fixed(Db& db,
                                                                   std::span<const std::int64_t> ids,
                                                                   std::int64_t now);

// A stored idea a new one may repeat, with its score.
struct IdeaMatch {
  std::int64_t id = 0;
  float score = 0;
  std::string title{};
  bool operator==(const IdeaMatch&) const = default;
};

// The score below which an idea is not the same as another.
inline constexpr float kSameIdea = 0.6f;

// The score of one stored idea against a new report.
IdeaMatch idea_score(const records::BugReport& report, std::int64_t id, std::string_view title,
                     std::string_view body);

// The open idea (new or approved, among the 2,000 newest) that the new
// report repeats: the highest score of at least kSameIdea (a score that is
// not a number never is), the older idea on equal scores. None when no idea
// comes close, or on failure.
std::optional<IdeaMatch> similar_idea(Db& db, const records::BugReport& report);

// Counts one more ask of the idea and, while the body stays within
// `max_body` bytes, appends "\n\n— Also asked (<app_version>):\n<title>"
// and "\n<body>" when the trimmed body is not empty; read and write under
// one hold of the lock. Errors: a missing report; SQLite's.
[[nodiscard]] Status merge_bug_report(Db& db, std::int64_t id, const records::BugReport& report,
                                      std::size_t max_body);

// ---- plugin and skin submissions

struct NewSubmission {
  std::string name{}, kind{}, version{}, summary{}, author{}, contact{}, app_version{};
  std::uint32_t file_count = 0;
  std::uint64_t size = 0;
  std::string files{};      // the JSON list of records::SourceFile
  std::string author_id{};  // the signed sender, or ""
  std::int64_t update_of = 0;
  std::string changes{};
};

// Stores a new submission (status "new") at `now`; gives its id.
// Errors: SQLite's.
[[nodiscard]] Result<std::int64_t> add_plugin_submission(Db& db, const NewSubmission& submission,
                                                         std::int64_t now);

// Reads the submission columns "id, created_at, status, name, kind,
// version, summary, author, contact, app_version, file_count, size,
// author_id, update_of, changes, note" of one row.
// Errors: a column of the wrong type.
[[nodiscard]] Result<records::SubmissionSummary> submission_from_row(Row& row);

struct StoredSubmission {
  records::SubmissionSummary summary{};
  std::string files{};  // the stored JSON list of records::SourceFile
};

// One submission with its files; none when missing or on failure.
std::optional<StoredSubmission> plugin_submission(Db& db, std::int64_t id);

// The new submissions first, newest first, then the others newest first, at
// most `limit`. Unreadable rows are skipped; empty on failure.
std::vector<records::SubmissionSummary> plugin_submissions(Db& db, std::int64_t limit);

// The signed sender's own submissions, newest first, at most `limit`; none
// for an empty id. Unreadable rows are skipped; empty on failure.
std::vector<records::SubmissionSummary> submissions_by_author(Db& db, std::string_view author_id,
                                                              std::int64_t limit);

// New skins (`skins`) or new other submissions; 0 on failure.
std::uint64_t count_new_submissions(Db& db, bool skins);

// Sets the status, its time and the reviewer's note; gives whether a row
// changed. Errors: SQLite's.
[[nodiscard]] Result<bool> set_submission_status(Db& db, std::int64_t id,
                                                 records::SubmissionStatus status,
                                                 std::string_view note, std::int64_t now);

// ---- author names

struct AuthorName {
  std::string name{};       // as first claimed
  std::string author_id{};  // who holds it
  bool operator==(const AuthorName&) const = default;
};

// The holder of the name with that skeleton; none when unclaimed or on
// failure.
std::optional<AuthorName> author_name(Db& db, std::string_view key);

// Claims the name for the member unless its skeleton is held already;
// gives whether the member holds it now. Errors: SQLite's.
[[nodiscard]] Result<bool> claim_author_name(Db& db, std::string_view key, std::string_view name,
                                             std::string_view member, std::int64_t now);

// The "author" text of a skin's manifest: the first file whose path is
// exactly "skin.json", decoded from base64url and read as a JSON object;
// "" when there is no such file or its author is not there as text.
std::string skin_author(std::span<const records::SourceFile> files);

}  // namespace qev::db
