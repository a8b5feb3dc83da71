// Who may open a file that holds a secret (the server's TLS key): its owner
// alone, the user the server runs as. It is settled when the file is made,
// so there is no moment when others could open it.
//
// Linux: the mode 0600. Windows: an access list with one entry, full
// control for the user, that inherits nothing from the folder.
//
// Safe from any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

#include "base/result.hpp"

namespace qev::platform {

#ifdef _WIN32
// The SECURITY_ATTRIBUTES to create an owner-only file with (valid as long
// as the pointer is held), or the error of reading the user's identity.
[[nodiscard]] Result<std::shared_ptr<void>, std::error_code> owner_only_attributes();
#else
// The mode to create an owner-only file with.
unsigned owner_only_mode();
#endif

// True when nobody but the file's owner may open `path` (on Windows, nobody
// but the owner, the system and the administrators, who may open any file
// as root may on Linux); false as well when that cannot be read.
bool owner_only(const std::filesystem::path& path);

}  // namespace qev::platform
