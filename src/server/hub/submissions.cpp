/*
 * Takes plugins and skins into the hub's inbox and answers each refusal with a text for the
 * sender. A submission passes the switch and the hourly windows first, then the inbox size, the
 * cleaned text fields, the files, the version it follows and the author names, and is then stored
 * and announced through broadcast_server. The cheap checks come before the decoding, and the
 * windows are charged before the database is asked for counts, so a submission refused later still
 * uses up its sender's allowance. The two windows live in the hub and are shared by all requests,
 * which is why they are read and written under their locks.
 */
#include "server/hub/submissions.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "base/log.hpp"
#include "db/inbox.hpp"
#include "db/settings.hpp"
#include "proto/digest.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"
#include "proto/skin.hpp"
#include "proto/stored/submission_files.hpp"
#include "proto/unicode.hpp"
#include "server/hub/authors.hpp"
#include "server/hub/bugs.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/inbox_text.hpp"
#include "server/hub/views.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

constexpr std::string_view kSkin = "skin";

using Refusal = Unexpected<std::string>;
// Converts into a Result of whatever value type the caller returns, as long as its error is a
// string, so one helper serves all the functions here.
Refusal refuse(std::string text) { return fail(std::move(text)); }

// read_server_info in views.cpp reads the same key through the same test, so the switch shown to
// clients and the one enforced here agree.
bool inbox_open(Hub& hub) { return db::only_one_is_on(db::meta_get(hub.db, db::key::plugin_submissions)); }

Refusal closed() { return refuse("This server doesn't collect plugins or skins."); }
Refusal too_many() { return refuse("Lots of plugins and skins sent just now. Please try again in a while."); }

// Cutting comes last, so characters that cleaning and trimming remove don't use up the byte limit.
void clean_field(std::string& text, std::size_t limit) {
  text = std::string(unicode::trim(clean_submission_field(text)));
  cut_to_bytes(text, limit);
}

// Checks the window and the author window, and charges them.
Result<void, std::string> charge_windows(Hub& hub, const asio::ip::address& ip, const std::string& author_id) {
  // Both limits are tested before either window is written, so a refusal here charges nothing. The
  // submission window stays locked from the count to the record; otherwise two requests at once
  // could both see five entries and both take the sixth place.
  const std::string key = intake_key(ip);
  const Instant now = hub.clock->now();
  auto window = hub.submission_window.lock();
  window->drop_expired(now);
  if (window->count(key) >= kSubmissionsPerNetwork || window->count_all() >= kSubmissionsInAll) return too_many();
  // An unsigned sender arrives with an empty id, as submit_plugin clears it, and is held to the
  // network and overall limits alone. The author lock nests inside the submission window's; taking
  // them in the other order elsewhere could deadlock.
  if (!author_id.empty()) {
    auto authors = hub.submission_index.lock();
    authors->drop_expired(now);
    if (authors->count(author_id) >= kSubmissionsPerAuthor) {
      return refuse("You've sent a lot just now. Please try again in a while.");
    }
    authors->record(author_id, now, false);
  }
  window->record(key, now, true);
  return {};
}

// The decoded files, checked one by one in order.
Result<std::vector<Bytes>, std::string> read_files(const std::vector<records::SourceFile>& files,
                                                    std::uint64_t size_limit, std::uint64_t& total) {
  // Entry i belongs to files[i]; check_skin relies on that to pair paths with bytes.
  std::vector<Bytes> decoded;
  decoded.reserve(files.size());
  // Holds views into the paths of `files`, which stays unchanged for the whole call. Paths are
  // compared byte for byte, so "A.rs" and "a.rs" are two files.
  std::unordered_set<std::string_view> seen;
  total = 0;
  for (const records::SourceFile& file : files) {
    // Comes before the other checks because their refusals quote the whole path: from here on it
    // is at most kMaxPath bytes and has no control characters. A path failing here is quoted by
    // its first characters only.
    if (!plain_path(file.path)) {
      return refuse(std::string(first_chars(file.path, kQuotedPathChars)) + " isn't a plain path inside its folder.");
    }
    if (!seen.insert(file.path).second) return refuse(file.path + " is in it twice.");
    auto bytes = encoding::base64url_decode(file.data);
    if (!bytes) return refuse(file.path + " isn't readable.");
    total += bytes->size();
    // Counts decoded bytes, not the longer base64 text, and stops at the file that crosses the
    // limit. A total equal to the limit passes. For a skin the text says 4 MB, from 4'000'000 /
    // 1'000'000.
    if (total > size_limit) return refuse("It's bigger than " + std::to_string(size_limit / 1'000'000) + " MB.");
    decoded.push_back(std::move(*bytes));
  }
  return decoded;
}

// Needs `decoded` as read_files returned it, one entry for each file in the same order, so it must
// run before submit_plugin clears it. The problems are joined with spaces and cut, which bounds
// the refusal however many the skin has.
Result<void, std::string> check_skin(const std::vector<records::SourceFile>& files, const std::vector<Bytes>& decoded) {
  std::vector<skin::SkinFile> skin_files;
  skin_files.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) skin_files.push_back({files[i].path, decoded[i]});
  const skin::SkinReport report = skin::validate(skin_files);
  if (report.problems.empty()) return {};
  std::string joined;
  for (const std::string& problem : report.problems) {
    if (!joined.empty()) joined += ' ';
    joined += problem;
  }
  cut_to_bytes(joined, kMaxSkinProblems);
  return refuse("The skin isn't right yet: " + joined);
}

// The change summary of a new version of `earlier`, or the refusal.
Result<std::string, std::string> changes_since(Hub& hub, std::int64_t earlier, const std::string& author_id,
                                               bool skin, const std::vector<records::SourceFile>& files) {
  // Kept as text because each of the refusals below quotes it.
  const std::string id = std::to_string(earlier);
  const auto before = db::plugin_submission(hub.db, earlier);
  if (!before) return refuse("There's no #" + id + " here to send a new version of.");
  // The test for an empty stored id means a submission sent unsigned can never get a new version:
  // without it, an empty id on both sides would count as the same author.
  if (before->summary.author_id.empty() || before->summary.author_id != author_id) {
    return refuse("#" + id + " was sent by someone else: only whoever sent it can send a new version.");
  }
  const bool was_skin = before->summary.kind == kSkin;
  if (was_skin != skin) {
    return refuse("#" + id + " is a " + (was_skin ? "skin" : "plugin") + ": a new version of it is one too.");
  }
  // Stored files that can't be read count as an empty list, so the new version is still accepted
  // and its files are all summed up as added.
  auto stored = stored::read_source_files(before->files);
  const std::vector<records::SourceFile> old_files = stored ? std::move(*stored) : std::vector<records::SourceFile>{};
  return submission_diff_text(control::digest_list(old_files), control::digest_list(files));
}

}  // namespace

// Counts the live entries without dropping or recording any, so asking costs the sender nothing.
// It reserves nothing either: submit_plugin tests the same limits again, and others may have used
// them up in between.
Result<void, std::string> check_submission_inbox(Hub& hub, const asio::ip::address& ip) {
  if (!inbox_open(hub)) return closed();
  const std::string key = intake_key(ip);
  const Instant now = hub.clock->now();
  auto window = hub.submission_window.lock();
  if (window->count_live(key, now) >= kSubmissionsPerNetwork || window->count_all_live(now) >= kSubmissionsInAll) {
    return too_many();
  }
  return {};
}

// Takes the submission by value, since it clears the id and cleans the fields in place before they
// are checked, stored and logged.
Result<std::int64_t, std::string> submit_plugin(Hub& hub, const asio::ip::address& ip,
                                                records::PluginSubmission s, bool signed_) {
  if (!inbox_open(hub)) return closed();
  if (!signed_) {
    s.author_id.clear();  // nobody vouches for an unsigned sender's id
    if (s.update_of != 0) {
      return refuse("Only a signed plugin or skin can be a new version of one (the Sulvan connector signs them).");
    }
  }
  // Follows the clearing of the id, so an unsigned submission can't be charged to an author it
  // merely names.
  if (auto charged = charge_windows(hub, ip, s.author_id); !charged) return fail(std::move(charged).error());

  // Plugins and skins are counted apart but share one limit: 200 new plugins and 100 new skins
  // fill the 300 places.
  if (db::count_new_submissions(hub.db, false) + db::count_new_submissions(hub.db, true) >= kMaxNewSubmissions) {
    return refuse("The inbox for plugins and skins is full right now.");
  }
  // The fields are cleaned before they are judged, so a name of blanks alone counts as empty and
  // the kind is compared in the form that is stored.
  clean_field(s.name, 60);
  clean_field(s.kind, 10);
  clean_field(s.version, 30);
  clean_field(s.summary, 200);
  clean_field(s.author, 80);
  clean_field(s.contact, 120);
  clean_field(s.app_version, 40);
  if (s.name.empty()) return refuse("It needs a name.");
  const bool skin = s.kind == kSkin;
  if (!skin && s.kind != "addon" && s.kind != "program") {
    return refuse("A plugin is a program or an add-on (or it's a skin).");
  }
  const std::size_t file_limit = skin ? kMaxSkinFiles : kMaxPluginFiles;
  // The number of files is checked before any is decoded, and it also keeps the count well within
  // the 32 bits it is stored in.
  if (s.files.empty() || s.files.size() > file_limit) {
    return refuse("It has between 1 and " + std::to_string(file_limit) + " files.");
  }
  std::uint64_t total = 0;
  auto decoded = read_files(s.files, skin ? kMaxSkinBytes : kMaxPluginBytes, total);
  if (!decoded) return fail(std::move(decoded).error());
  if (skin) {
    if (auto ok = check_skin(s.files, *decoded); !ok) return fail(std::move(ok).error());
  } else if (std::none_of(s.files.begin(), s.files.end(),
                          [](const records::SourceFile& f) { return f.path == "Cargo.toml"; })) {
    return refuse("Plugins are Rust projects: a Cargo.toml goes at the top.");
  }
  // The checks were the last use of the decoded bytes. Only their total is needed from here on, so
  // up to 100 MB needn't stay in memory during the database work.
  decoded->clear();

  // A skin also names an author in its own files; both names go through the same check, so the
  // second can't get past the rules for the first.
  std::vector<std::string> names{s.author};
  if (skin) names.push_back(db::skin_author(s.files));
  std::string changes;
  // An update_of of 0 marks a first version, which keeps an empty change summary.
  if (s.update_of != 0) {
    auto diff = changes_since(hub, s.update_of, s.author_id, skin, s.files);
    if (!diff) return fail(std::move(diff).error());
    changes = std::move(*diff);
  }
  auto claims = check_author_name(hub, names, s.author_id);
  if (!claims) return fail(std::move(claims).error());
  std::string files_json = json::to_json(s.files);
  // Claiming comes after the last check that can refuse, so a submission turned down for its files
  // or its version leaves no claim on a name.
  if (auto claimed = claim_author(hub, *claims, s.author_id); !claimed) return fail(std::move(claimed).error());

  const db::NewSubmission row{.name = s.name,
                              .kind = s.kind,
                              .version = s.version,
                              .summary = s.summary,
                              .author = s.author,
                              .contact = s.contact,
                              .app_version = s.app_version,
                              .file_count = static_cast<std::uint32_t>(s.files.size()),
                              .size = total,
                              .files = std::move(files_json),
                              .author_id = s.author_id,
                              .update_of = s.update_of,
                              .changes = std::move(changes)};
  auto id = db::add_plugin_submission(hub.db, row, hub.clock->unix_ms());
  if (!id) return fail(id.error().chain());
  log::info(kTarget, "sent in for the library",
            {{"id", *id}, {"name", s.name}, {"kind", s.kind}, {"update_of", s.update_of}, {"signed", signed_}});
  // Follows the insert, so that the counts sent out include the new submission; trim_for leaves
  // them to owners alone.
  broadcast_server(hub);
  return *id;
}

Result<std::vector<records::SubmissionSummary>, std::string> check_ask_rate(Hub& hub, const asio::ip::address& ip,
                                                                           const std::string& author_id) {
  {
    // The inner block releases the window lock before the database query below. An ask is recorded
    // only when it is let through, so asking on while refused doesn't lengthen the wait.
    const std::string key = intake_key(ip);
    const Instant now = hub.clock->now();
    auto window = hub.ask_window.lock();
    window->drop_expired(now);
    if (window->count(key) >= kAsksPerNetwork) return refuse("Lots of asks just now. Please try again in a while.");
    window->record(key, now, false);
  }
  return db::submissions_by_author(hub.db, author_id, kOwnSubmissionsListed);
}

bool plain_path(std::string_view path) {
  if (path.size() > kMaxPath || path.starts_with('/')) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c == ':' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F are encoded in UTF-8 as C2 80 to C2 9F, so the pair has to be tested
    // together; C2 A0 and above are ordinary characters and pass.
    if (c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(path[i + 1]) >= 0x80) {
      return false;  // a C1 control
    }
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    // "src/main.rs" is tested as "src" and then "main.rs". An empty path, "a//b" and "a/" each
    // yield an empty part and fail; "a/../b" fails on its second part.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string submission_diff_text(const std::vector<records::FileDigest>& before,
                                 const std::vector<records::FileDigest>& now) {
  // Both maps hold views into the arguments, and their order gives the sorted paths. If a path
  // came twice in one list, emplace would keep its first hash.
  std::map<std::string_view, std::string_view> old_hashes;
  for (const auto& f : before) old_hashes.emplace(f.path, f.sha256);
  std::map<std::string_view, std::string_view> new_hashes;
  for (const auto& f : now) new_hashes.emplace(f.path, f.sha256);

  std::vector<std::string_view> changed, added, taken_out;
  // With a and b before, and a with another hash and c now, this pass finds a changed and c added,
  // and the next finds b taken out: "Changed: a. Added: c. Taken out: b."
  for (const auto& [path, hash] : new_hashes) {
    const auto old = old_hashes.find(path);
    if (old == old_hashes.end()) added.push_back(path);
    else if (old->second != hash) changed.push_back(path);
  }
  for (const auto& [path, hash] : old_hashes) {
    if (!new_hashes.contains(path)) taken_out.push_back(path);
  }

  std::string text;
  const auto sentence = [&](std::string_view label, const std::vector<std::string_view>& paths) {
    if (paths.empty()) return;
    if (!text.empty()) text += ' ';
    text += label;
    text += ": ";
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (i > 0) text += ", ";
      text += paths[i];
    }
    text += '.';
  };
  sentence("Changed", changed);
  sentence("Added", added);
  sentence("Taken out", taken_out);
  if (text.empty()) return "No files changed.";
  if (text.size() > kMaxChanges) {
    // Leaves room for the three dots, 297 + 3 = 300 bytes, so the result stays within kMaxChanges.
    cut_to_bytes(text, kMaxChanges - 3);
    text += "...";
  }
  return text;
}

std::string json_error_text(const json::Error& error) { return error.text(); }

}  // namespace qev::hub
