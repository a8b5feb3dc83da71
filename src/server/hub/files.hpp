// Stored files: where the bytes of an upload lie in the folder of stored
// files, and how they leave it. A stored file is overwritten with zeros
// before it is removed, so deleted content does not linger on disk.
//
// Thread safety: no lock; the file work runs on the calling thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qev::hub {

class Hub;

// The largest block of zeros written at once.
inline constexpr std::size_t kZeroBlock = 65'536;

// Whether `id` names a stored file: exactly 32 ASCII hexadecimal digits
// (either case). Only such names ever reach the file system, so no id can
// point outside the folder.
bool valid_file_id(std::string_view id);

// The path of the stored file `id` (which need not exist), or none for an
// id that is not valid.
std::optional<std::filesystem::path> file_path(const Hub& hub, std::string_view id);

// Overwrites the file's bytes with zeros (the size read first, written in
// blocks of kZeroBlock from the start), flushes them to the device and
// removes the file. Reports nothing: a missing file, one that cannot be
// opened or written, and a failed removal are passed over.
void delete_file(const std::filesystem::path& path);

// delete_file for each valid id in order; invalid ids are skipped.
void delete_files(const Hub& hub, std::span<const std::string> ids);

}  // namespace qev::hub
