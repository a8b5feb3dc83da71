#include "platform/data_lock.hpp"

#include <system_error>
#include <utility>

#include "platform/error_text.hpp"
#include "platform/files.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qev::platform {
namespace {

Error in_use(const std::filesystem::path& folder) {
  return Error(Code::busy, "another qev-server is already running on " + utf8_text(folder));
}

// A lock file that cannot be opened or locked for another reason.
Error failed(const std::filesystem::path& path, const std::error_code& ec) {
  return Error(error_text(ec)).context("locking " + utf8_text(path));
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
// A byte-range lock on the file's first byte, taken through a handle kept
// open for the process's life; like flock() it belongs to the handle, so a
// second server in the same process is refused too. The file is shared for
// reading, writing and deleting, so the lock alone decides.

DataFolderLock::~DataFolderLock() {
  if (handle_ != kNone) ::CloseHandle(handle_);  // closing releases the lock
}

Result<DataFolderLock> lock_data_folder(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kLockFile;
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(failed(path, last_error()));
  DataFolderLock lock(handle);
  OVERLAPPED at{};  // offset 0
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return lock;
  const std::error_code ec = last_error();
  if (ec.value() == ERROR_LOCK_VIOLATION) return fail(in_use(folder));
  return fail(failed(path, ec));
}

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
  if (fd < 0) return fail(failed(path, last_error()));
  DataFolderLock lock(fd);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return fail(in_use(folder));
    return fail(failed(path, last_error()));
  }
}

#endif

}  // namespace qev::platform
