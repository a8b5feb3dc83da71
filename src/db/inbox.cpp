/*
 * Stores and reads reports, submissions and claimed author names through the query helpers, whose
 * row readers pick columns by position, so a SELECT list and its reader must change together.
 * Lookups and listings turn a failure into none, an empty list or 0, while writes return the
 * error. The status helpers take a Conn instead of a Db, so a caller can join several statements
 * under the lock it already holds. An incoming idea can be matched by similar_idea and then folded
 * into the stored one by merge_bug_report. The skin manifest reader at the end touches no
 * database.
 */
#include "db/inbox.hpp"

#include <cmath>

#include "db/codes.hpp"
#include "db/query.hpp"
#include "proto/encoding.hpp"
#include "proto/json/text_reader.hpp"
#include "proto/similarity.hpp"
#include "proto/unicode.hpp"

namespace qev::db {

namespace {

using records::BugEntry;
using records::BugReport;
using records::BugStatus;
using records::SubmissionSummary;

// The order is fixed by submission_from_row, which reads these as columns 0 to 15. Being a string
// literal, the list joins with the SQL text around it, and plugin_submission appends `files` as
// column 16; a column added here moves that index too.
#define QEV_SUBMISSION_COLUMNS                                                                                    \
  "id, created_at, status, name, kind, version, summary, author, contact, app_version, file_count, size, author_id, " \
  "update_of, changes, note"

using query::changed;

// A failed query counts as 0, and so would a negative number, so the result always fits the
// unsigned type.
std::uint64_t count_or_zero(Result<std::int64_t> r, std::string_view what) {
  return query::non_negative(query::or_else(std::move(r), what, std::int64_t{0}));
}

// The status word exactly, or none: the command line tells an unknown word
// from every real status.
std::optional<BugStatus> exact_status(std::string_view text) {
  // The position of a name is cast to the enum, so the names must stand in the order of the enum's
  // values, starting at 0.
  const auto names = wire_names(BugStatus{});
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<BugStatus>(i);
  }
  return std::nullopt;
}

// Keeps a failed query apart from an empty answer: the outer Result carries the error, the inner
// optional is none for a missing row and for a stored word that exact_status does not know.
Result<std::optional<BugStatus>> status_of(Conn& conn, std::int64_t id) {
  auto text = query::one<std::string>(conn, "SELECT status FROM bug_reports WHERE id = ?1", query::text0, id);
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::optional<BugStatus>();
  return exact_status(**text);
}

// Runs on the caller's connection, which lets mark_reports_fixed read the old status and write the
// new one without letting go of the lock between them.
Result<bool> set_status(Conn& conn, std::int64_t id, BugStatus status, std::int64_t now) {
  return changed(query::run(conn, "UPDATE bug_reports SET status = ?2, status_at = ?3 WHERE id = ?1", id,
                            status_text(status), now));
}

}  // namespace

// ---- bug reports and ideas

Result<std::int64_t> add_bug_report(Db& db, const BugReport& report, std::int64_t now) {
  auto conn = db.lock();
  // Neither the status nor the ask count is named here; both come from the table's defaults.
  auto r = query::run(conn,
                      "INSERT INTO bug_reports(created_at, title, body, app_version, os, log, kind) VALUES (?1, ?2, "
                      "?3, ?4, ?5, ?6, ?7)",
                      now, report.title, report.body, report.app_version, report.os, report.log,
                      report.kind == records::ReportKind::idea ? "idea" : "bug");
  if (!r) return fail(std::move(r).error());
  // The row id belongs to the connection's latest insert, so it has to be read while `conn` still
  // holds the lock; another insert in between would change it.
  return conn.last_insert_rowid();
}

std::uint64_t count_new_bug_reports(Db& db) {
  auto conn = db.lock();
  return count_or_zero(query::integer(conn, "SELECT COUNT(*) FROM bug_reports WHERE status = 'new'"),
                       "counting new reports");
}

// Column numbers follow the SELECT in bug_reports. The reads run through without a test after each
// one; query::checked at the end turns a column that could not be read into an error for the whole
// row.
Result<BugEntry> read_bug_report_row(Row& r) {
  BugEntry e;
  e.id = r.int64(0);
  e.created_at = r.int64(1);
  e.status = bug_status_from_text(r.text(2));
  e.report.title = r.text(3);
  e.report.body = r.text(4);
  e.report.app_version = r.text(5);
  e.report.os = r.text(6);
  e.report.log = r.text(7);
  // Any stored word other than "idea" reads as a bug.
  e.report.kind = r.text(8) == "idea" ? records::ReportKind::idea : records::ReportKind::bug;
  e.asked = static_cast<std::uint32_t>(r.bits(9));
  return query::checked(r, std::move(e));
}

std::vector<BugEntry> bug_reports(Db& db, std::int64_t limit) {
  auto conn = db.lock();
  // The comparison in ORDER BY is 1 for new rows and 0 for others, which puts the new ones first:
  // with 5 new, 7 fixed and 9 new, the order is 9, 5, 7. The limit applies after sorting, so old
  // entries fall away before new ones do.
  return query::or_else(
      query::all<BugEntry>(conn,
                           "SELECT id, created_at, status, title, body, app_version, os, log, kind, asked FROM "
                           "bug_reports ORDER BY (status = 'new') DESC, id DESC LIMIT ?1",
                           read_bug_report_row, limit),
      "listing reports");
}

std::optional<BugStatus> bug_report_status(Db& db, std::int64_t id) {
  auto conn = db.lock();
  return query::or_else(status_of(conn, id), "reading a report's status");
}

Result<bool> set_bug_status(Db& db, std::int64_t id, BugStatus status, std::int64_t now) {
  auto conn = db.lock();
  return set_status(conn, id, status, now);
}

Result<std::vector<MarkedReport>> mark_reports_fixed(Db& db, std::span<const std::int64_t> ids, std::int64_t now) {
  auto conn = db.lock();
  std::vector<MarkedReport> out;
  for (std::int64_t id : ids) {
    // A failed read gives none, just as a missing row does; the report is then left alone and the
    // loop goes on. Only a failed update ends the run.
    const auto before = query::or_else(status_of(conn, id), "reading a report's status");
    // None equals neither status, so it never leads to an update. An id given twice is updated
    // once: {4, 4} with report 4 new gives 4 with new, then 4 with fixed.
    if (before == BugStatus::new_ || before == BugStatus::approved) {
      if (auto r = set_status(conn, id, BugStatus::fixed, now); !r) return fail(std::move(r).error());
    }
    out.push_back({id, before});
  }
  return out;
}

// Gives the plain score without testing it against kSameIdea; that threshold is applied in
// similar_idea.
IdeaMatch idea_score(const BugReport& report, std::int64_t id, std::string_view title, std::string_view body) {
  return IdeaMatch{id, control::text_similarity({report.title, report.body}, {title, body}), std::string(title)};
}

std::optional<IdeaMatch> similar_idea(Db& db, const BugReport& report) {
  // The new report's word sets are built once, before the lock is taken, and reused for up to
  // 2,000 stored ideas.
  const auto words = control::report_word_sets({report.title, report.body});
  auto conn = db.lock();
  std::optional<IdeaMatch> best;
  auto s = query::each(
      conn,
      "SELECT id, title, body FROM bug_reports WHERE kind = 'idea' AND status IN ('new', 'approved') ORDER BY id DESC "
      "LIMIT 2000",
      [&](Row& r) {
        const std::int64_t id = r.int64(0);
        std::string title = r.text(1);
        const std::string body = r.text(2);
        // A row with an unreadable column is left out before it can be scored on partial text.
        if (!r.ok()) return;
        const float score = control::text_similarity(words, control::report_word_sets({title, body}));
        // Not a number fails both tests. Candidates come newest first, so a
        // later equal score is an older idea, which wins.
        if (!(score >= kSameIdea)) return;
        if (best && !(score >= best->score)) return;
        // With ids 9, 5 and 3 scoring 0.7, 0.7 and 0.65, 9 is taken first, 5 replaces it on the
        // equal score, and 3 is turned away, so 5 is the answer.
        best = IdeaMatch{id, score, std::move(title)};
      });
  // A scan that broke off gives no match at all, even when a candidate had been found, since a
  // better one may lie among the rows not reached.
  if (!s) return std::nullopt;
  return best;
}

Status merge_bug_report(Db& db, std::int64_t id, const BugReport& report, std::size_t max_body) {
  // The three escaped bytes are the UTF-8 form of the dash. The space after them also ends the
  // last escape: a letter A directly behind it would be read as one more hex digit.
  std::string addition = "\n\n\xE2\x80\x94 Also asked (" + report.app_version + "):\n";
  addition += unicode::trim(report.title);
  if (const std::string_view body = unicode::trim(report.body); !body.empty()) {
    addition.push_back('\n');
    addition += body;
  }
  auto conn = db.lock();
  auto stored = query::one<std::string>(conn, "SELECT body FROM bug_reports WHERE id = ?1", query::text0, id);
  if (!stored) return fail(std::move(stored).error());
  if (!*stored) return fail(Error(Code::not_found, "no such report"));
  std::string body = std::move(**stored);
  // The addition goes in whole or not at all, measured in bytes: with a limit of 100 and 70
  // stored, 30 more still fit and 31 do not. A body already over the limit is kept as it is, not
  // cut.
  if (body.size() + addition.size() <= max_body) body += addition;
  // The ask is counted even when the text did not fit; the body is then written back unchanged.
  auto r = query::run(conn, "UPDATE bug_reports SET asked = asked + 1, body = ?2 WHERE id = ?1", id, body);
  if (!r) return fail(std::move(r).error());
  return {};
}

// ---- plugin and skin submissions

Result<std::int64_t> add_plugin_submission(Db& db, const NewSubmission& s, std::int64_t now) {
  auto conn = db.lock();
  // The status and the note are left to the table's defaults. An unsigned sender's author_id is
  // stored as given, which is why submissions_by_author has to refuse an empty id.
  auto r = query::run(conn,
                      "INSERT INTO plugin_submissions(created_at, name, kind, version, summary, author, contact, "
                      "app_version, file_count, size, files, author_id, update_of, changes) VALUES (?1, ?2, ?3, ?4, "
                      "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                      now, s.name, s.kind, s.version, s.summary, s.author, s.contact, s.app_version, s.file_count,
                      s.size, s.files, s.author_id, s.update_of, s.changes);
  if (!r) return fail(std::move(r).error());
  return conn.last_insert_rowid();
}

// Reads the columns in the order of QEV_SUBMISSION_COLUMNS; plugin_submission calls it on a longer
// row, whose extra column it does not touch.
Result<SubmissionSummary> submission_from_row(Row& r) {
  SubmissionSummary s;
  s.id = r.int64(0);
  s.created_at = r.int64(1);
  s.status = submission_status_from_text(r.text(2));
  s.name = r.text(3);
  s.kind = r.text(4);
  s.version = r.text(5);
  s.summary = r.text(6);
  s.author = r.text(7);
  s.contact = r.text(8);
  s.app_version = r.text(9);
  // A negative stored count becomes 0 before the cast; a larger one keeps only its low 32 bits.
  s.files = static_cast<std::uint32_t>(query::non_negative(r.int64(10)));
  s.size = query::non_negative(r.int64(11));
  s.author_id = r.text(12);
  s.update_of = r.int64(13);
  s.changes = r.text(14);
  s.note = r.text(15);
  return query::checked(r, std::move(s));
}

std::optional<StoredSubmission> plugin_submission(Db& db, std::int64_t id) {
  auto conn = db.lock();
  return query::or_else(query::one<StoredSubmission>(
                            conn, "SELECT " QEV_SUBMISSION_COLUMNS ", files FROM plugin_submissions WHERE id = ?1",
                            [](Row& r) -> Result<StoredSubmission> {
                              auto summary = submission_from_row(r);
                              if (!summary) return fail(std::move(summary).error());
                              StoredSubmission s{std::move(*summary), r.text(16)};
                              // Column 16 is read after submission_from_row made its own check, so
                              // the row is checked again; otherwise a bad `files` column would go
                              // unnoticed.
                              return query::checked(r, std::move(s));
                            },
                            id),
                        "reading a submission");
}

std::vector<SubmissionSummary> plugin_submissions(Db& db, std::int64_t limit) {
  auto conn = db.lock();
  return query::or_else(
      query::all<SubmissionSummary>(conn,
                                    "SELECT " QEV_SUBMISSION_COLUMNS
                                    " FROM plugin_submissions ORDER BY (status = 'new') DESC, id DESC LIMIT ?1",
                                    submission_from_row, limit),
      "listing submissions");
}

std::vector<SubmissionSummary> submissions_by_author(Db& db, std::string_view author_id, std::int64_t limit) {
  // Unsigned submissions share the empty author id, so a query for it would list the entries of
  // unrelated senders as if they were one author's.
  if (author_id.empty()) return {};
  auto conn = db.lock();
  return query::or_else(
      query::all<SubmissionSummary>(conn,
                                    "SELECT " QEV_SUBMISSION_COLUMNS
                                    " FROM plugin_submissions WHERE author_id = ?1 ORDER BY id DESC LIMIT ?2",
                                    submission_from_row, author_id, limit),
      "listing an author's submissions");
}

std::uint64_t count_new_submissions(Db& db, bool skins) {
  auto conn = db.lock();
  // Both statements are fixed texts chosen by the flag. Any kind other than 'skin' falls under the
  // second.
  return count_or_zero(
      query::integer(conn, skins ? "SELECT COUNT(*) FROM plugin_submissions WHERE status = 'new' AND kind = 'skin'"
                                 : "SELECT COUNT(*) FROM plugin_submissions WHERE status = 'new' AND kind != 'skin'"),
      "counting new submissions");
}

Result<bool> set_submission_status(Db& db, std::int64_t id, records::SubmissionStatus status, std::string_view note,
                                   std::int64_t now) {
  auto conn = db.lock();
  // The note is replaced together with the status, so an earlier note does not survive a later
  // decision.
  return changed(query::run(conn,
                            "UPDATE plugin_submissions SET status = ?2, status_at = ?3, note = ?4 WHERE id = ?1", id,
                            status_text(status), now, note));
}

// ---- author names

std::optional<AuthorName> author_name(Db& db, std::string_view key) {
  auto conn = db.lock();
  // The key is compared as given; turning a name into its skeleton is left to the caller, who must
  // do it the same way here and in claim_author_name.
  return query::or_else(query::one<AuthorName>(
                            conn, "SELECT name, author_id FROM author_names WHERE key = ?1",
                            [](Row& r) {
                              AuthorName a{r.text(0), r.text(1)};
                              return query::checked(r, std::move(a));
                            },
                            key),
                        "reading an author name");
}

Result<bool> claim_author_name(Db& db, std::string_view key, std::string_view name, std::string_view member,
                               std::int64_t now) {
  auto conn = db.lock();
  // An existing row for the key wins and keeps its first spelling and holder. This rests on the
  // key being unique in the table; the insert's own result does not tell who holds the name.
  if (auto r = query::run(conn,
                          "INSERT OR IGNORE INTO author_names(key, name, author_id, at) VALUES (?1, ?2, ?3, ?4)", key,
                          name, member, now);
      !r) {
    return fail(std::move(r).error());
  }
  // Reading the holder back settles all cases alike: after A claims a name, B's claim is ignored
  // and gives false, while A claiming again gives true.
  auto holder =
      query::one<std::string>(conn, "SELECT author_id FROM author_names WHERE key = ?1", query::text0, key);
  if (!holder) return fail(std::move(holder).error());
  // OR IGNORE also passes over rows that break a NOT NULL or CHECK rule, so an insert without an
  // error may still leave no row.
  if (!*holder) return fail(Error("the author name went missing"));
  return **holder == member;
}

std::string skin_author(std::span<const records::SourceFile> files) {
  for (const records::SourceFile& file : files) {
    if (file.path != "skin.json") continue;
    // Only the first skin.json counts, whatever it holds.
    auto bytes = encoding::base64url_decode(unicode::trim(file.data));
    if (!bytes) return {};
    const ByteView text(*bytes);
    // The document: a repeated key keeps its last value, as the skin check
    // reads manifests.
    json::TextReader reader(text.text(), nullptr, /*sort_objects=*/true);
    json::Value doc;
    // The text must be one complete JSON object: anything left after the value fails the end()
    // test, and an array or a bare string fails the kind test.
    if (!reader.parse_value(doc) || !reader.end() || !doc.is(json::Kind::Object)) return {};
    for (const json::Member& m : doc.as_object()) {
      // The key is looked for at the top level only. An author that is a number or an object gives
      // the empty text and is not converted.
      if (m.key == "author") return m.value.is(json::Kind::String) ? std::string(m.value.as_string()) : std::string();
    }
    return {};
  }
  return {};
}

}  // namespace qev::db
