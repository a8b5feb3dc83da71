#include "server/platform/data_lock.hpp"

#include <system_error>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qev::platform {
namespace {

[[maybe_unused]] Error in_use(const std::filesystem::path& folder) {
  return Error(Code::busy, "another qev-server is already running on " + folder.string());
}

}  // namespace

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    DataFolderLock dropped(std::move(*this));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

#ifdef _WIN32

// ---- Windows
//
// The Windows form opens the same file with CreateFileW (OPEN_ALWAYS, share
// read and write) and takes LockFileEx with LOCKFILE_EXCLUSIVE_LOCK |
// LOCKFILE_FAIL_IMMEDIATELY on its first byte, keeping the handle open for
// the process's life; ERROR_LOCK_VIOLATION is in_use(folder), and closing
// the handle (the destructor) releases it. Until that form is written here
// a Windows server runs unguarded, as before.

DataFolderLock::~DataFolderLock() = default;

Result<DataFolderLock> lock_data_folder(const std::filesystem::path&) { return DataFolderLock(); }

#else

// ---- Linux and other POSIX systems
//
// flock() rather than fcntl() locks: an fcntl lock belongs to the process
// and is dropped when any descriptor of the file is closed, and it never
// conflicts within one process; a flock lock belongs to this descriptor, so
// a second server in the same process (as tests start them) is refused too.

DataFolderLock::~DataFolderLock() {
  if (handle_ != kNone) ::close(handle_);  // closing releases the lock
}

Result<DataFolderLock> lock_data_folder(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kLockFile;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return fail(Error(std::error_code(errno, std::generic_category()).message()).context("locking " + path.string()));
  }
  DataFolderLock lock(fd);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return fail(in_use(folder));
    return fail(Error(std::error_code(errno, std::generic_category()).message()).context("locking " + path.string()));
  }
}

#endif

}  // namespace qev::platform
