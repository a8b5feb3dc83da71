// One server per data folder: `run` holds an exclusive lock on a file in
// its data folder for the life of the process, so a second server started
// on the same folder is refused before it touches the database (it would
// otherwise give back chips still held at the first server's tables and
// split the community between two live servers). The operating system
// drops the lock when the process ends, however it ends, so a crash never
// leaves the folder locked.
//
// The one-shot subcommands (`invite`, `links`, ...) do not take it: they
// are meant to run beside a live server.
//
// Thread safety: a lock is a plain owned handle; move it, don't share it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace qev::platform {

// The lock file's name inside the data folder. It stays there between runs;
// only the lock on it matters.
inline constexpr std::string_view kLockFile = "qev.lock";

class DataFolderLock {
 public:
  DataFolderLock() = default;  // holds nothing
  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  // Releases the lock.
  ~DataFolderLock();

  bool held() const { return handle_ != kNone; }

 private:
  friend Result<DataFolderLock> lock_data_folder(const std::filesystem::path& folder);
#ifdef _WIN32
  using Handle = void*;  // HANDLE
  static constexpr Handle kNone = nullptr;
#else
  using Handle = int;  // file descriptor
  static constexpr Handle kNone = -1;
#endif
  explicit DataFolderLock(Handle handle) : handle_(handle) {}
  Handle handle_ = kNone;
};

// Takes the lock of `folder` (REQUIRES: the folder exists) without waiting.
// Errors: Code::busy "another qev-server is already running on {folder}"
// while another process holds it; otherwise "locking {lock file}" with the
// system's error as cause.
[[nodiscard]] Result<DataFolderLock> lock_data_folder(const std::filesystem::path& folder);

}  // namespace qev::platform
