// The start of a community: the data folder, the server's TLS identity and
// the database, with the first start's set-up (name, description, four
// channels, the default invite and the first owner invite) done once per
// database.
//
// Thread safety: runs before anything else uses the database; takes the
// Db's lock for each of its own steps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/db.hpp"
#include "quic/tls.hpp"

namespace qev::app {

// The name a community gets when none was given or nothing is left of it.
inline constexpr std::string_view kDefaultCommunityName = "My Qev Server";
// The first owner invite's code begins with this; 16 random characters follow.
inline constexpr std::string_view kOwnerInvitePrefix = "owner-";

struct StartSettings {
  std::filesystem::path data_dir{};
  std::optional<std::string> public_host{};  // --public-host
  std::optional<std::string> name{};         // --name: used by the first start only
};

struct Community {
  tls::ServerIdentity identity{};
  db::Db db;
};

// Creates the data folder (and its parents), loads or makes the TLS
// identity, opens the database and, when the setting "initialized" is not
// there, sets the community up in one transaction, so that a failure leaves
// no half set-up behind and the next start sets it up once:
//   "name" (the given name tidied to 48 characters, else "My Qev Server"),
//   "description" "", the channels "General" and "Links and clips" (text)
//   and "Lounge" and "Gaming" (voice), the default invite (10 random
//   characters, by "server", unlimited, never expiring, member role) and its
//   setting "default_invite", the owner invite ("owner-" and 16 random
//   characters, one use, expiring a week after `now`), then "initialized";
//   and logs "created a new community: <name>" (target "qev_server").
// Then, on every start, removes stale invites (prune_invites) and, when a
// public host is given, stores it trimmed of white space ("" means none).
// Errors: "creating <data_dir>" with the system error; the TLS identity's,
// the path's and the open's errors unchanged; a read of "initialized" that
// fails (never taken for a first start); SQLite's errors of the set-up.
[[nodiscard]] Result<Community> open_or_create_community(const StartSettings& settings,
                                                         std::int64_t now);

// The first start's set-up alone, on an open database (see above). Does
// nothing when "initialized" is there already.
// Errors: as above.
[[nodiscard]] Status set_up_community(db::Db& db, const std::optional<std::string>& name,
                                      std::int64_t now);

// The info line of a new community, target "qev_server".
void log_created_community(std::string_view name);

}  // namespace qev::app
