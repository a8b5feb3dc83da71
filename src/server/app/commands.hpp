// The one-shot administration subcommands: `invite`, `owner-invite`,
// `mark-fixed` and `links`. Each runs on the calling thread without logging
// or a task runtime, and may run beside a server on the same data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "server/app/cli.hpp"

namespace qev::app {

// A new invite link: an owner invite (one use, a week) when `owner`, else an
// ordinary one, listed at the home service when short links can work. Notes
// go to standard error; the caller prints the link.
[[nodiscard]] Result<std::string> create_invite_link(const Cli& cli,
                                                     const std::filesystem::path& data, bool owner,
                                                     std::optional<std::uint32_t> uses,
                                                     std::optional<std::uint64_t> hours);

struct CommunityLinks {
  std::string name;
  std::string owner_link;  // empty when there is none
  std::string invite_link;
};

// Sets the community up as a first start would and gives its links.
[[nodiscard]] Result<CommunityLinks> community_links(const Cli& cli,
                                                     const std::filesystem::path& data);

// Marks the reports fixed and writes one line per id to standard output.
// Error: "there's no server in {data}" when the folder holds neither
// "qev.db" nor "vorne.db".
[[nodiscard]] Status mark_fixed(const std::filesystem::path& data,
                                std::span<const std::int64_t> ids);

}  // namespace qev::app
