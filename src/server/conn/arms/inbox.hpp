// The dispatcher's arms of the owner's two inboxes: bug reports and ideas,
// and plugins and skins sent in for the library. The owner switches each
// inbox on or off, lists it, sets an entry's status and reads a submission
// with its files. Every arm is the owner's alone (the stored role: admins
// are refused too).
//
// Replies stay within a control frame: the bug list is cut by the encoded
// size of its texts, a submission's files come inline only up to a budget,
// and a file is read in chunks.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "proto/records/inbox.hpp"
#include "proto/requests/inbox.hpp"
#include "proto/requests/server.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::int64_t kBugsListed = 500;
inline constexpr std::size_t kBugReplyBudget = 716'800;
inline constexpr std::size_t kBugEntryOverhead = 300;
inline constexpr std::int64_t kSubmissionsListed = 1000;
inline constexpr std::uint64_t kInlineFileBudget = 600'000;
inline constexpr std::uint64_t kMaxFileChunk = 524'288;
inline constexpr std::size_t kMaxStatusNote = 1000;  // bytes

// The first of `entries` that fit one reply: each costs the encoded length
// of its title, body, os and log (JSON escapes counted as sent) plus
// kBugEntryOverhead; the first always stays, each later one while the
// running cost stays within kBugReplyBudget.
std::vector<records::BugEntry> fit_bug_list(std::vector<records::BugEntry> entries);

// A reviewer's note as stored: control characters but the line feed
// dropped, white space trimmed, then cut to kMaxStatusNote bytes on a
// character boundary.
std::string clean_status_note(std::string_view note);

// Splits a submission's files between those sent inline (within
// kInlineFileBudget bytes, in stored order; a later smaller file may still
// fit) and the digests of the others.
struct InlineFiles {
  std::vector<records::SourceFile> files;
  std::vector<records::FileDigest> more;
};
InlineFiles inline_files(std::vector<records::SourceFile> files);

Reply list_bugs(Context& cx, const requests::ListBugs& r);
Reply set_bug_status(Context& cx, const requests::SetBugStatus& r);
Reply set_bug_reports(Context& cx, const requests::SetBugReports& r);
Reply list_plugin_submissions(Context& cx, const requests::ListPluginSubmissions& r);
Reply get_plugin_submission(Context& cx, const requests::GetPluginSubmission& r);
Reply set_plugin_submission_status(Context& cx, const requests::SetPluginSubmissionStatus& r);
Reply get_submission_file(Context& cx, const requests::GetSubmissionFile& r);
Reply set_plugin_submissions(Context& cx, const requests::SetPluginSubmissions& r);

}  // namespace qev::conn
