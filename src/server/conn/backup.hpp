// Backups: the community's owner copies the server's data to the app, one
// item per file stream: the TLS key and certificate, a consistent copy of
// the database, a manifest of the stored files, and each stored file.
//
// Items, compared exactly: "server-key.der", "server-cert.der", "database",
// "manifest" and "file:" followed by a stored file's id. The database is
// copied with VACUUM INTO a temporary "backup-<16 hex digits>.db" in the
// data folder, read whole, sent, and the copy removed whatever happened.
//
// Only the owner (the stored role) is served. Every item served is logged
// at info level ("backup item served", fields `user` and `item`), every
// failure at warn level ("backup of {} failed: {}"); contents never are.
//
// Thread safety: runs on its file stream's task; the file and database
// work runs on the request pool.
#pragma once

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "quic/stream.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

struct FileService;

inline constexpr std::string_view kBackupOwnerOnly = "Only the server's owner can back it up.";
inline constexpr std::string_view kUnknownBackupItem = "Unknown backup item.";

// Whether `user` may back the server up: a member, not banned, whose
// stored role is owner.
bool may_back_up(hub::Hub& hub, std::string_view user);

// The bytes of one backup item, or the text of why they cannot be had.
// Blocks on the disk and the database.
Result<Bytes, std::string> backup_item(hub::Hub& hub, std::string_view item);

// Answers one backup request on the stream: the item's bytes after a
// success header, or an error reply; then finishes the stream and gives the
// client at most the delivery limit to take it. Error: writing failed.
asio::awaitable<Status> send_backup(const FileService& service, std::string_view item, quic::SendStream& send);

}  // namespace qev::conn
