// The community's settings: one text value per key in the table `meta`,
// never deleted, only overwritten. The keys this program reads and writes
// are listed below; the casino's keys are its own business and are read and
// written only through meta_get and meta_set.
//
// Thread safety: every operation takes the Db's lock for its own run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/db.hpp"

namespace qev::db {

namespace key {
inline constexpr std::string_view initialized = "initialized";  // "1" after the first start
inline constexpr std::string_view name = "name";
inline constexpr std::string_view description = "description";
inline constexpr std::string_view icon = "icon";  // file id of a kind-1 picture
inline constexpr std::string_view default_invite = "default_invite";
inline constexpr std::string_view public_host = "public_host";  // "" means none
inline constexpr std::string_view vanity = "vanity";            // "" means none
inline constexpr std::string_view short_links = "short_links";  // all but "0" read as on
inline constexpr std::string_view directory_listed = "directory_listed";  // only "1" is listed
inline constexpr std::string_view giphy_key = "giphy_key";
inline constexpr std::string_view klipy_key = "klipy_key";
inline constexpr std::string_view bug_reports = "bug_reports";                // only "1" is on
inline constexpr std::string_view plugin_submissions = "plugin_submissions";  // only "1" is on
inline constexpr std::string_view afk = "afk";  // "off", or "<channel id> <minutes>"
inline constexpr std::string_view server_muted = "server_muted";        // JSON array of ids
inline constexpr std::string_view server_deafened = "server_deafened";  // JSON array of ids
}  // namespace key

// The value of `key`, or none when it has no row. A failure reads as none
// as well; use meta_read where a failure must not pass for a missing value.
std::optional<std::string> meta_get(Db& db, std::string_view key);
std::optional<std::string> meta_get(Conn& conn, std::string_view key);

// The value of `key`: none when it has no row, an error when the read
// failed or the stored value is not text.
[[nodiscard]] Result<std::optional<std::string>> meta_read(Db& db, std::string_view key);
[[nodiscard]] Result<std::optional<std::string>> meta_read(Conn& conn, std::string_view key);

// Stores `value` under `key`, replacing what was there.
// Errors: SQLite's.
[[nodiscard]] Status meta_set(Db& db, std::string_view key, std::string_view value);
[[nodiscard]] Status meta_set(Conn& conn, std::string_view key, std::string_view value);

// The rules by which settings read as on or off.
constexpr bool short_links_on(const std::optional<std::string>& v) { return !v || *v != "0"; }
constexpr bool only_one_is_on(const std::optional<std::string>& v) { return v && *v == "1"; }

// Removes stale invites, under one hold of the lock: every invite whose
// expiry lies before `now` (one expiring exactly at `now` stays), and, while
// the community has an owner who is not banned, the owner invites that
// never expire. A failure to count owners only skips that second removal.
// No checkpoint follows. Errors: SQLite's.
[[nodiscard]] Status prune_invites(Db& db, std::int64_t now);

}  // namespace qev::db
