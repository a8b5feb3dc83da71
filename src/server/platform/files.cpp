/*
 * Opens, reads, writes, replaces and removes files alike on Windows and POSIX, giving system
 * failures back as error codes. A File owns one handle, kept as an integer with -1 for none, so
 * that the moves and the destructor serve both builds. For a replacement to survive a power cut
 * the order matters: write the new file, sync it, close it, replace the old one, then sync_folder
 * on the folder.
 */
#include "server/platform/files.hpp"

#include "server/platform/error_text.hpp"
#include "server/platform/key_access.hpp"

#include <memory>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <limits>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qev::platform {

namespace fs = std::filesystem;

// Goes through u8string because a path built from plain char text is read in the system's narrow
// encoding, which on Windows need not be UTF-8.
fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The source is left with -1, so its destructor closes nothing and the handle has one owner.
File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

// An error from this close is lost; a caller that must know whether its data got out calls close()
// first, after which this does nothing.
File::~File() { (void)close(); }

#ifdef _WIN32

namespace {

HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Sharing deletion too lets a file be renamed or deleted while it is open here, closer to what
// POSIX allows.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Result<std::intptr_t, std::error_code> open_handle(const fs::path& path, DWORD access, DWORD disposition,
                                                   SECURITY_ATTRIBUTES* security = nullptr) {
  const HANDLE h = CreateFileW(path.c_str(), access, kShareAll, security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(last_error());
  return reinterpret_cast<std::intptr_t>(h);
}

// Windows' writes take a 32-bit length.
DWORD chunk(std::size_t n) { return static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)); }

}  // namespace

Result<File, std::error_code> File::open_read(const fs::path& path) {
  auto h = open_handle(path, GENERIC_READ, OPEN_EXISTING);
  if (!h) return fail(h.error());
  return File(*h);
}

Result<File, std::error_code> File::open_write(const fs::path& path) {
  auto h = open_handle(path, GENERIC_WRITE, OPEN_EXISTING);
  if (!h) return fail(h.error());
  return File(*h);
}

Result<File, std::error_code> File::overwrite(const fs::path& path) {
  auto h = open_handle(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!h) return fail(h.error());
  return File(*h);
}

Result<File, std::error_code> File::create(const fs::path& path, Access access) {
  // Owns the security attributes until CreateFileW has read them. Left null for other access,
  // which gives the file the default security.
  std::shared_ptr<void> security;
  if (access == Access::owner_only) {
    auto owner_only = owner_only_attributes();
    if (!owner_only) return fail(owner_only.error());
    security = std::move(*owner_only);
  }
  auto h = open_handle(path, GENERIC_WRITE, CREATE_NEW, static_cast<SECURITY_ATTRIBUTES*>(security.get()));
  if (!h) return fail(h.error());
  return File(*h);
}

Result<std::size_t, std::error_code> File::read(std::span<std::uint8_t> out) {
  DWORD n = 0;
  // At most 1 GiB a call, and possibly fewer bytes than asked for; 0 for a non-empty buffer means
  // the end of the file.
  if (!ReadFile(native(handle_), out.data(), chunk(out.size()), &n, nullptr)) return fail(last_error());
  return static_cast<std::size_t>(n);
}

std::error_code File::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(native(handle_), bytes.data(), chunk(bytes.size()), &n, nullptr)) return last_error();
    bytes = bytes.subspan(n);
  }
  return {};
}

std::error_code File::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    OVERLAPPED at{};
    // The position travels in two halves: offset 0x100000002 becomes Offset 2 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!WriteFile(native(handle_), bytes.data(), chunk(bytes.size()), &n, &at)) return last_error();
    bytes = bytes.subspan(n);
    offset += n;
  }
  return {};
}

Result<std::uint64_t, std::error_code> File::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(native(handle_), &size)) return fail(last_error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::error_code File::sync() {
  if (!FlushFileBuffers(native(handle_))) return last_error();
  return {};
}

std::error_code File::close() {
  if (handle_ == -1) return {};
  // The handle is forgotten before the outcome is known, so that a failed close is not tried again
  // on a number that may by then belong to another file.
  const bool closed = CloseHandle(native(std::exchange(handle_, -1)));
  return closed ? std::error_code() : last_error();
}

std::error_code replace(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails rather than turning into a copy,
  // which could be seen half done.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return last_error();
  return {};
}

std::error_code remove(const fs::path& path) {
  if (DeleteFileW(path.c_str())) return {};
  const std::error_code error = last_error();
  // A file already gone counts as removed, so a repeated removal succeeds.
  if (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND) return {};
  return error;
}

void sync_folder(const fs::path&) {}

#else

namespace {

Result<std::intptr_t, std::error_code> open_handle(const fs::path& path, int flags, mode_t mode = 0) {
  // O_CLOEXEC keeps the descriptor out of programs the process starts. The mode matters only with
  // O_CREAT, and the umask still takes bits from it.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return fail(last_error());
  return std::intptr_t{fd};
}

}  // namespace

Result<File, std::error_code> File::open_read(const fs::path& path) {
  auto fd = open_handle(path, O_RDONLY);
  if (!fd) return fail(fd.error());
  return File(*fd);
}

Result<File, std::error_code> File::open_write(const fs::path& path) {
  auto fd = open_handle(path, O_WRONLY);
  if (!fd) return fail(fd.error());
  return File(*fd);
}

Result<File, std::error_code> File::overwrite(const fs::path& path) {
  auto fd = open_handle(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd) return fail(fd.error());
  return File(*fd);
}

Result<File, std::error_code> File::create(const fs::path& path, Access access) {
  // O_EXCL refuses an existing path, so nothing is overwritten. The mode is given at creation, not
  // set afterwards, so that an owner-only file is at no moment open to others.
  auto fd = open_handle(path, O_WRONLY | O_CREAT | O_EXCL, access == Access::owner_only ? owner_only_mode() : 0644);
  if (!fd) return fail(fd.error());
  return File(*fd);
}

Result<std::size_t, std::error_code> File::read(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that arrives before any byte was read is no failure: the read is made again.
    if (errno != EINTR) return fail(last_error());
  }
}

std::error_code File::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // No progress and no errno: going round again could loop for ever, so it is reported as an I/O
    // error.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code File::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // pwrite leaves the descriptor's own position alone, so after a partial write the offset has
    // to move along with the span.
    const ssize_t n = ::pwrite(static_cast<int>(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

Result<std::uint64_t, std::error_code> File::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return fail(last_error());
  return static_cast<std::uint64_t>(st.st_size);
}

std::error_code File::sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) return last_error();
  return {};
}

std::error_code File::close() {
  if (handle_ == -1) return {};
  // Not retried on EINTR, unlike the reads and writes: Linux has released the descriptor by then,
  // and a second close could hit one that another thread has just opened.
  return ::close(static_cast<int>(std::exchange(handle_, -1))) == 0 ? std::error_code() : last_error();
}

std::error_code replace(const fs::path& from, const fs::path& to) {
  // Readers of the target see either the old file or the new one. Both paths must be on one file
  // system, or rename fails.
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

// Makes renames and new names in the folder durable, which syncing the file itself need not do.
// Best effort: failures are not reported. An empty path, as the parent of a bare file name is,
// means the current folder.
void sync_folder(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

#endif

}  // namespace qev::platform
