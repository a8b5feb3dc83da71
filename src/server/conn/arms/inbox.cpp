/*
 * Serves the owner's inboxes from the database and shapes what is read so that a reply keeps a
 * bounded size. Lists are limited by row count, and bug reports also by their encoded length. A
 * submission's files are stored as one text, which is parsed again for each read.
 * get_plugin_submission sends what fits and digests of the rest, whose paths the client can then
 * pass to get_submission_file. Changes of a status or a switch are stored first and then
 * broadcast.
 */
#include "server/conn/arms/inbox.hpp"

#include <algorithm>

#include "db/inbox.hpp"
#include "db/settings.hpp"
#include "proto/digest.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"
#include "proto/stored/submission_files.hpp"
#include "proto/unicode.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/views.hpp"

namespace qev::conn {
namespace {

// The bytes a text takes inside a JSON string as the writer sends it.
std::size_t encoded_length(std::string_view text) {
  // Runs the real writer and takes off the two enclosing quotes: abc is written as 5 bytes and
  // counts 3. Characters that need escaping therefore cost more than their own size.
  std::string out;
  json::append_string(out, text);
  return out.size() - 2;
}

std::size_t bug_cost(const records::BugEntry& e) {
  const auto& r = e.report;
  // The fixed overhead stands for the parts of an entry that are not measured here.
  return encoded_length(r.title) + encoded_length(r.body) + encoded_length(r.os) + encoded_length(r.log) +
         kBugEntryOverhead;
}

Reply switch_inbox(Context& cx, std::string_view setting, bool on) {
  if (!cx.actor.is_owner()) return forbidden("Only the server's owner can do that.");
  if (auto s = db::meta_set(cx.hub.db, setting, on ? "1" : ""); !s) return internal_error(s.error());
  hub::broadcast_server(cx.hub);
  return ok();
}

std::vector<records::SourceFile> stored_files(std::string_view text) {
  // Text that can't be parsed gives an empty list, not an error: the submission then opens without
  // files, and asking for one of them answers not_found.
  auto files = stored::read_source_files(text);
  return files ? std::move(*files) : std::vector<records::SourceFile>{};
}

}  // namespace

std::vector<records::BugEntry> fit_bug_list(std::vector<records::BugEntry> entries) {
  std::size_t total = 0;
  std::size_t kept = 0;
  for (const auto& entry : entries) {
    total += bug_cost(entry);
    // Stops at the first entry that goes over, so the result is an unbroken start of the list.
    // Costs of 500,000, 200,000 and 100,000 add up to 700,000 after two and 800,000 after three,
    // which is over 716,800, so two are kept.
    if (kept > 0 && total > kBugReplyBudget) break;
    ++kept;
  }
  entries.resize(kept);
  return entries;
}

std::string clean_status_note(std::string_view note) {
  std::u32string kept;
  for (char32_t c : unicode::decode(note)) {
    // Tests whole code points, not bytes: in UTF-8 the values 0x80 to 0x9F also occur as
    // continuation bytes of ordinary letters, and a filter on bytes would break those.
    if ((c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F)) continue;
    kept.push_back(c);
  }
  std::string out(unicode::trim(unicode::encode(kept)));
  while (out.size() > kMaxStatusNote) {
    // Drop the last character whole: back over its continuation bytes.
    std::size_t cut = out.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    // `cut` is now the first byte of the last character. With 1001 bytes ending in a two-byte
    // character it moves from 1000 to 999, and 999 bytes remain.
    out.resize(cut);
  }
  return out;
}

InlineFiles inline_files(std::vector<records::SourceFile> files) {
  const auto digests = control::digest_list(files);
  InlineFiles out;
  std::uint64_t budget = kInlineFileBudget;
  for (auto& file : files) {
    const auto digest =
        std::find_if(digests.begin(), digests.end(), [&](const auto& d) { return d.path == file.path; });
    if (digest == digests.end()) {
      // Without a digest the file couldn't be named in `more`, so it goes inline and takes nothing
      // from the budget.
      out.files.push_back(std::move(file));
    } else if (digest->size <= budget) {
      // Only files sent inline use up the budget. With sizes of 400,000, 300,000 and 150,000 the
      // first leaves 200,000, the second goes to `more`, and the third still fits and leaves
      // 50,000.
      budget -= digest->size;
      out.files.push_back(std::move(file));
    } else {
      out.more.push_back(*digest);
    }
  }
  return out;
}

Reply list_bugs(Context& cx, const requests::ListBugs&) {
  if (!cx.actor.is_owner()) return forbidden("Only the server's owner can read bug reports.");
  // Limited twice: the database returns at most kBugsListed reports, then the size budget cuts
  // that list.
  return events::Event(events::Bugs{fit_bug_list(db::bug_reports(cx.hub.db, kBugsListed))});
}

Reply set_bug_status(Context& cx, const requests::SetBugStatus& r) {
  if (!cx.actor.is_owner()) return forbidden("Only the server's owner can approve bug reports.");
  auto set = db::set_bug_status(cx.hub.db, r.id, r.status, cx.now_ms());
  if (!set) return internal_error(set.error());
  if (!*set) return not_found("That report is gone.");
  hub::broadcast_server(cx.hub);
  return ok();
}

Reply set_bug_reports(Context& cx, const requests::SetBugReports& r) {
  return switch_inbox(cx, db::key::bug_reports, r.on);
}

Reply set_plugin_submissions(Context& cx, const requests::SetPluginSubmissions& r) {
  return switch_inbox(cx, db::key::plugin_submissions, r.on);
}

Reply list_plugin_submissions(Context& cx, const requests::ListPluginSubmissions&) {
  if (!cx.actor.is_owner()) return forbidden("Only the server's owner can see plugins sent in.");
  return events::Event(events::PluginSubmissions{db::plugin_submissions(cx.hub.db, kSubmissionsListed)});
}

Reply get_plugin_submission(Context& cx, const requests::GetPluginSubmission& r) {
  if (!cx.actor.is_owner()) return forbidden("Only the server's owner can see plugins sent in.");
  auto stored = db::plugin_submission(cx.hub.db, r.id);
  if (!stored) return not_found("That plugin is gone.");
  auto split = inline_files(stored_files(stored->files));
  return events::Event(
      events::PluginSubmission{std::move(stored->summary), std::move(split.files), std::move(split.more)});
}

Reply get_submission_file(Context& cx, const requests::GetSubmissionFile& r) {
  if (!cx.actor.is_owner()) return forbidden("Only the server's owner can see what's sent in.");
  auto stored = db::plugin_submission(cx.hub.db, r.id);
  if (!stored) return not_found("That's gone.");
  auto files = stored_files(stored->files);
  const auto file = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.path == r.path; });
  if (file == files.end()) return not_found("There's no such file in it.");
  // Offset and length both zero ask for the whole file: the stored text goes out undecoded, with
  // zeros where a chunk's reply has its start and the total size.
  if (r.offset == 0 && r.len == 0) {
    return events::Event(events::SubmissionFile{r.id, r.path, std::move(file->data), 0, 0});
  }
  // Offsets and lengths count decoded bytes, so the file is decoded before it is cut and the chunk
  // is encoded again on its own.
  auto bytes = encoding::base64url_decode(file->data);
  if (!bytes) return refuse(events::ErrorCode::internal, "That file is damaged here.");
  const std::uint64_t total = bytes->size();
  // Start is held to the file's size, so an offset past the end gives an empty chunk and the
  // subtraction below can't go negative. For 600,000 bytes, offset 524,288 and length 1,000,000,
  // the length drops to 524,288, the end to 600,000, and 75,712 bytes are sent.
  const std::uint64_t start = std::min(total, r.offset);
  const std::uint64_t end = std::min(total, start + std::min(r.len, kMaxFileChunk));
  const ByteView chunk(bytes->data() + start, end - start);
  return events::Event(events::SubmissionFile{r.id, r.path, encoding::base64url_encode(chunk), start, total});
}

Reply set_plugin_submission_status(Context& cx, const requests::SetPluginSubmissionStatus& r) {
  if (!cx.actor.is_owner()) return forbidden("Only the server's owner can approve plugins.");
  auto set = db::set_submission_status(cx.hub.db, r.id, r.status, clean_status_note(r.note), cx.now_ms());
  if (!set) return internal_error(set.error());
  // A false value means that no submission has this id; nothing is broadcast then.
  if (!*set) return not_found("That plugin is gone.");
  hub::broadcast_server(cx.hub);
  return ok();
}

}  // namespace qev::conn
