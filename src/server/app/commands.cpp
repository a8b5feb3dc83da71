#include "server/app/commands.hpp"

#include <system_error>

namespace qev::app {
namespace {

// The subcommands need the database, which this build does not have yet.
Error not_built(std::string_view what) {
  return Error(std::string(what) + " is not built yet in this version of qev-server");
}

}  // namespace

Result<std::string> create_invite_link(const Cli&, const std::filesystem::path&, bool owner,
                                       std::optional<std::uint32_t>,
                                       std::optional<std::uint64_t>) {
  return fail(not_built(owner ? "owner-invite" : "invite"));
}

Result<CommunityLinks> community_links(const Cli&, const std::filesystem::path&) {
  return fail(not_built("links"));
}

Status mark_fixed(const std::filesystem::path& data, std::span<const std::int64_t>) {
  std::error_code ec;
  const bool current = std::filesystem::exists(data / "qev.db", ec);
  const bool old = std::filesystem::exists(data / "vorne.db", ec);
  if (!current && !old) return fail(Error("there's no server in " + data.string()));
  return fail(not_built("mark-fixed"));
}

}  // namespace qev::app
