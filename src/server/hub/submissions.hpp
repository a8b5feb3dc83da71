// The plugin and skin inbox. Anyone who can reach the server may send a
// plugin (an add-on or a program, as Rust sources) or a skin for the Qev
// Library, on a connection that never logs in; a sender who signs it is its
// author and alone may send new versions of it. The hub enforces the
// community's switch, the hourly limits per network, in all and per author,
// the size of the inbox, the shape of the files (plain paths, each once,
// readable, within the size of their kind), the skin rules and the
// Cargo.toml of a plugin, the versions, and the author names
// (authors.hpp). It stores the submission and shows the owners the new
// counts.
//
// Refusals are texts for the sender.
//
// Thread safety: the window locks are taken alone (the author window only
// inside the plugin window's) and never during database work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>

#include "base/result.hpp"
#include "proto/json/error.hpp"
#include "proto/records/inbox.hpp"

namespace qev::hub {

class Hub;

// Limits.
inline constexpr std::size_t kSubmissionsPerNetwork = 6;  // per hour
inline constexpr std::size_t kSubmissionsInAll = 60;      // per hour
inline constexpr std::size_t kSubmissionsPerAuthor = 6;   // signed, per hour
inline constexpr std::size_t kAsksPerNetwork = 30;        // lists of one's own, per hour
inline constexpr std::uint64_t kMaxNewSubmissions = 300;  // new plugins and skins in the inbox
inline constexpr std::size_t kMaxSkinFiles = 24, kMaxPluginFiles = 5000;
inline constexpr std::uint64_t kMaxSkinBytes = 4'000'000, kMaxPluginBytes = 100'000'000;  // decoded
inline constexpr std::size_t kMaxPath = 200;            // bytes
inline constexpr std::size_t kQuotedPathChars = 80;     // of a path that is not plain
inline constexpr std::size_t kMaxSkinProblems = 900;    // bytes of the joined skin problems
inline constexpr std::size_t kMaxChanges = 300;         // bytes of the change summary
inline constexpr std::int64_t kOwnSubmissionsListed = 50;

// Whether the inbox is open and the network within its hourly limits;
// records nothing. Refusals:
//   "This server doesn't collect plugins or skins."
//   "Lots of plugins and skins sent just now. Please try again in a while."
[[nodiscard]] Result<void, std::string> check_submission_inbox(Hub& hub, const asio::ip::address& ip);

// Takes a submission from `ip` (`signed_`: its signature was checked, so
// its author id is its author's) and gives its id. Refusals, checked in this
// order: the two of check_submission_inbox (the switch, then, for an
// unsigned new version, "Only a signed plugin or skin can be a new version
// of one (the Sulvan connector signs them).", then the limits);
// "You've sent a lot just now. Please try again in a while."; "The inbox
// for plugins and skins is full right now."; "It needs a name."; "A plugin
// is a program or an add-on (or it's a skin)."; "It has between 1 and {n}
// files."; "{path} isn't a plain path inside its folder."; "{path} is in it
// twice."; "{path} isn't readable."; "It's bigger than {n} MB."; "The skin
// isn't right yet: {problems}"; "Plugins are Rust projects: a Cargo.toml
// goes at the top."; "There's no #{id} here to send a new version of.";
// "#{id} was sent by someone else: only whoever sent it can send a new
// version."; "#{id} is a {skin or plugin}: a new version of it is one too.";
// the author-name refusals; the database's error. Once past the hourly
// limits a submission counts against them, even when it is refused later.
[[nodiscard]] Result<std::int64_t, std::string> submit_plugin(Hub& hub, const asio::ip::address& ip,
                                                              records::PluginSubmission submission, bool signed_);

// The author's submissions, newest first (at most kOwnSubmissionsListed),
// within kAsksPerNetwork asks per hour from one network. Refusal: "Lots of
// asks just now. Please try again in a while."
[[nodiscard]] Result<std::vector<records::SubmissionSummary>, std::string> check_ask_rate(
    Hub& hub, const asio::ip::address& ip, const std::string& author_id);

// Whether the path names a file inside its folder: at most kMaxPath bytes,
// not beginning with "/", without ":", "\" or control characters, and no
// part between slashes empty, "." or "..".
bool plain_path(std::string_view path);

// The summary of a new version's changes from the digests of the files
// before and now: "Changed: a, b. Added: c. Taken out: d." (each part only
// when it has paths, paths in byte order), "No files changed." when none,
// cut to kMaxChanges bytes with "..." when longer.
std::string submission_diff_text(const std::vector<records::FileDigest>& before,
                                 const std::vector<records::FileDigest>& now);

// The text of a JSON error: its message, and " at line L column C" when it
// has a position.
std::string json_error_text(const json::Error& error);

}  // namespace qev::hub
