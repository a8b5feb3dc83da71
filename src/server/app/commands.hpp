// The one-shot administration subcommands: `invite`, `owner-invite`,
// `mark-fixed` and `links`. Each runs on the calling thread without logging
// or a task runtime, and may run beside a server on the same data folder:
// the database file's own locking keeps the two apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "server/app/cli.hpp"

namespace qev::app {

// The longest an invite made here may live: ten years.
inline constexpr std::uint64_t kMaxInviteHours = 87'600;

// A new invite link. An owner invite ("owner-" and 16 random characters,
// one use, a week) when `owner`; else an ordinary one (8 random characters
// that are no reserved name, `uses` and `hours` as given) that is listed at
// the home service, so that its short link can be given, when short links
// can work (a directory URL, the setting "short_links" not "0", a host
// others can reach). How that went is told in one line on `notes`.
// Errors: "creating {data}" with the system's error; the TLS identity's and
// the database's errors; loading the signing key when the invite is to be
// listed (before anything is inserted); the insert's; marking the invite
// listed (the invite is then taken back).
[[nodiscard]] Result<std::string> create_invite_link(const Cli& cli,
                                                     const std::filesystem::path& data, bool owner,
                                                     std::optional<std::uint32_t> uses,
                                                     std::optional<std::uint64_t> hours,
                                                     std::FILE* notes = stderr);

struct CommunityLinks {
  std::string name;
  std::string owner_link;  // empty when there is none
  std::string invite_link;
};

// Sets the community up as a first start would and gives its links: the
// owner link of the oldest live owner invite, or of a new one while nobody
// owns the community. Errors: the community's opening; the insert's.
[[nodiscard]] Result<CommunityLinks> community_links(const Cli& cli,
                                                     const std::filesystem::path& data);

// Marks the reports fixed, in the order given, and writes one line per id
// to `out`: all of them at the end, or those handled before a failure.
// Errors: "there's no server in {data}" when the folder holds neither
// "qev.db" nor "vorne.db"; the database's.
[[nodiscard]] Status mark_fixed(const std::filesystem::path& data,
                                std::span<const std::int64_t> ids, std::FILE* out = stdout);

}  // namespace qev::app
