// Stored files (`files`): one row per upload, its bytes in the data
// folder's folder of stored files (kept by the hub). The byte sums and
// counts behind the storage quotas, dropping a picture nothing uses, and
// the two sweeps of the file sweeper. Attaching files to messages and
// deleting them with their messages is messages.hpp's.
//
// Kinds (`files.kind`, requests::FileKind): 0 attachment (also a GIF's
// picture), 1 picture (avatar, icon, emoji), 2 sound, 3 sealed. A file named
// "dmfile" belongs to a direct message, with a quota and an expiry of its
// own. A file is in use while: kind 0 attached or a GIF; kind 3 (not
// "dmfile") attached; kind 1 an avatar, the icon or an emoji; kind 2 a
// sound. Direct-message files expire by age.
//
// Every operation that deletes rows gives the ids of the rows it deleted;
// the caller then removes their bytes from disk.
//
// Thread safety: every operation takes the Db's lock for its whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/requests/file_request.hpp"

namespace qev::db {

// The name that marks a direct-message file.
inline constexpr std::string_view kDmFileName = "dmfile";

// One row of `files`.
struct FileRow {
  std::string id{};
  std::string owner{};  // member id of the uploader
  requests::FileKind kind = requests::FileKind::attachment;  // a stored value outside 0-3 reads as 0
  std::string name{};
  std::string mime{};
  std::uint64_t size = 0;  // bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::int64_t> message_id{};  // none while unsent
  bool operator==(const FileRow&) const = default;
};

// Records a finished upload (replacing a row of the same id), unsent, at
// `now`. `row.message_id` is not stored. Errors: SQLite's.
[[nodiscard]] Status put_file(Db& db, const FileRow& row, std::int64_t now);

// The file's row; none when missing or on failure.
std::optional<FileRow> file_by_id(Db& db, std::string_view id);

struct FileSize {
  std::string id{};
  std::uint64_t size = 0;
  bool operator==(const FileSize&) const = default;
};

// Every file, oldest first (the backup's list). Unreadable rows are
// skipped; empty on failure.
std::vector<FileSize> files_by_age(Db& db);

// The quota figures. Each is an error when its query fails, so that a
// quota is never checked against 0.
[[nodiscard]] Result<std::uint64_t> server_file_bytes(Db& db);    // all but direct-message files
[[nodiscard]] Result<std::uint64_t> dm_file_bytes_total(Db& db);  // all direct-message files
[[nodiscard]] Result<std::uint64_t> user_file_bytes(Db& db, std::string_view owner);
// The member's attachment and sealed uploads that no message carries yet
// (direct-message files and GIFs not counted).
[[nodiscard]] Result<std::int64_t> count_pending_uploads(Db& db, std::string_view owner);

struct DmFileUsage {
  std::uint64_t bytes = 0;   // of the member's direct-message files
  std::uint64_t unsent = 0;  // how many of them no message carries yet
  bool operator==(const DmFileUsage&) const = default;
};
[[nodiscard]] Result<DmFileUsage> dm_file_usage(Db& db, std::string_view owner);

// Deletes the picture's row (kind 1) when no avatar, icon or emoji uses it,
// then checkpoints; true when a row went. False when still used or on any
// failure.
bool drop_picture_if_unused(Db& db, std::string_view id);

// Deletes the rows of the files older than `now - age_ms` that nothing uses
// (direct-message files aside), then checkpoints when any were selected;
// gives the selected ids. A delete that fails is passed over (the row waits
// for the next sweep) but its id is still given. Empty on failure.
std::vector<std::string> sweep_orphan_files(Db& db, std::int64_t age_ms, std::int64_t now);

// Deletes the rows of the direct-message files older than `now - age_ms`,
// and of those unsent after a day; gives the selected ids (as above). No
// checkpoint.
std::vector<std::string> sweep_dm_files(Db& db, std::int64_t age_ms, std::int64_t now);

}  // namespace qev::db
