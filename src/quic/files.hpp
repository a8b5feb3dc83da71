// The few file operations of the QUIC layer (keeping the TLS identity),
// over the platform's file seam (platform/files.hpp).
//
// Errors carry the operation and path as context and the system's own text
// as the cause: "writing data/key.der.tmp: Permission denied".
// Functions keep no state; calls on different paths may run at once.
#pragma once

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "quic/secret.hpp"

#include <filesystem>

namespace qev::quic::files {

// True when `path` names an existing file system entry. Errors of looking
// count as absent.
bool exists(const std::filesystem::path& path);

// The whole content of `path`, read without reallocating (so that a key is
// never left behind in a freed buffer).
[[nodiscard]] Result<Bytes> read(const std::filesystem::path& path);
[[nodiscard]] Result<SecretBytes> read_secret(const std::filesystem::path& path);

// Writes `bytes` to a new file at `path` (a leftover file of that name is
// removed first), readable by the owner only when `owner_only`, and syncs
// it to disk. On failure nothing is left at `path`.
[[nodiscard]] Status write_new(const std::filesystem::path& path, ByteView bytes, bool owner_only);

// Renames `from` to `to`, replacing `to` in one step.
[[nodiscard]] Status replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes `path`; a path that does not exist is not an error.
[[nodiscard]] Status remove(const std::filesystem::path& path);

// Makes the renames and removals in `dir` durable. Best effort: a file
// system that cannot sync a folder loses nothing it has not already lost.
void sync_folder(const std::filesystem::path& dir);

}  // namespace qev::quic::files
