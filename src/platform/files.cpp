/*
 * Opens, reads, writes, renames and removes files through the system's own calls, written out once
 * for Windows and once for POSIX systems behind the same signatures. Each static open function
 * goes through open_handle(), and one File then owns the raw handle, with -1 for none, until a
 * move, close() or the destructor takes it away. Writes loop until all bytes are taken or an error
 * comes, while read() may return less than asked. A replacement meant to survive a power loss
 * needs sync() on the new file, then replace(), then sync_folder().
 */
#include "platform/files.hpp"

#include "platform/error_text.hpp"
#include "platform/key_access.hpp"

#include <memory>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <limits>
#include <vector>

#include "base/utf8.hpp"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qev::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

std::string utf8_from_wide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. A surrogate with no partner, at the end of the text too, is passed on as its own
    // value.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    unicode::append_utf8(out, c);
  }
  return out;
}

std::wstring wide_from_utf8(std::string_view text) {
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // by length: no overlong forms
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The sequence's length from its first byte, 0 for none.
    const std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // Keeps the lead byte's payload bits: for E2 82 AC, n is 3 and the mask 0x0F, so c goes 0x2,
    // 0x82, 0x20AC as the loop adds six bits a byte.
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    bool whole = n != 0 && i + n <= text.size();
    for (std::size_t k = 1; whole && k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Only one byte is skipped, so that a good character after a broken start survives: E2 41
    // gives U+FFFD and then 'A'. The overlong C0 80 decodes to 0, below kLeast[2], and gives
    // U+FFFD twice.
    if (!whole || c < kLeast[n] || c > 0x10FFFF) {
      out += L'\xFFFD';
      ++i;
      continue;
    }
    // UTF-16 needs two units here: 0x1F600 less 0x10000 is 0xF600, which splits into D83D and
    // DE00.
    if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);  // a surrogate's own three bytes give it back
    }
    i += n;
  }
  return out;
}

fs::path path_from_utf8(std::string_view text) { return fs::path(wide_from_utf8(text)); }

std::string utf8_text(const fs::path& path) { return utf8_from_wide(path.native()); }

#else

fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }

std::string utf8_text(const fs::path& path) { return path.native(); }

#endif

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the very file it should keep.
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() { (void)close(); }

#ifdef _WIN32

namespace {

HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Windows refuses an open whose sharing does not allow for the handles already there, so each open
// in this file passes the full set.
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
  // Declared out here because the attributes must live until CreateFileW has read them; it stays
  // null for Access::everyone. They go in with the creating call itself, so there is no moment
  // when the file has wider access.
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
  // A request above 1 GiB is cut to 1 GiB by chunk(), so a short count does not mean the end of
  // the file.
  if (!ReadFile(native(handle_), out.data(), chunk(out.size()), &n, nullptr)) return fail(last_error());
  return static_cast<std::size_t>(n);
}

std::error_code File::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(native(handle_), bytes.data(), chunk(bytes.size()), &n, nullptr)) return last_error();
    // A success that took nothing could repeat for ever, so it counts as an error.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes = bytes.subspan(n);
  }
  return {};
}

std::error_code File::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // On a handle opened without overlapped I/O this only carries the offset, in two halves:
    // 0x100000010 gives Offset 0x10 and OffsetHigh 1. The handle's own position moves along with
    // the write.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!WriteFile(native(handle_), bytes.data(), chunk(bytes.size()), &n, &at)) return last_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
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
  const bool closed = CloseHandle(native(std::exchange(handle_, -1)));
  return closed ? std::error_code() : last_error();
}

namespace {

// Replaces `to` even while it is open (with share-delete), as a rename does
// on Linux: Windows 10 and later do it with the rename's POSIX semantics.
bool replace_as_posix_does(const fs::path& from, const fs::path& to) {
  // The information classes' numbers: the headers name them only for some
  // targets.
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  const HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring target = fs::absolute(to).native();
  // The structure already holds one character of FileName, which leaves room for a closing zero,
  // and the vector starts zeroed. FileNameLength counts bytes without that zero: 10 characters
  // give 20.
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), info->FileName);
  const bool done = SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  CloseHandle(h);
  return done;
}

}  // namespace

std::error_code replace(const fs::path& from, const fs::path& to) {
  // Older systems (and Wine) lack it and replace only a file nobody holds.
  if (replace_as_posix_does(from, to)) return {};
  // The error reported is this call's; why the first attempt failed is dropped.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return last_error();
  return {};
}

std::error_code remove(const fs::path& path) {
  if (DeleteFileW(path.c_str())) return {};
  const std::error_code error = last_error();
  // A missing folder on the way counts as removed too.
  if (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND) return {};
  return error;
}

void sync_folder(const fs::path&) {}

#else

namespace {

// `mode` matters only with O_CREAT, and the process's umask still takes bits away: 0644 under a
// umask of 077 gives 0600.
Result<std::intptr_t, std::error_code> open_handle(const fs::path& path, int flags, mode_t mode = 0) {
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
  // O_EXCL makes the check and the creation one step, and a symbolic link at `path` counts as
  // something there, even one that leads nowhere.
  auto fd = open_handle(path, O_WRONLY | O_CREAT | O_EXCL, access == Access::owner_only ? owner_only_mode() : 0644);
  if (!fd) return fail(fd.error());
  return File(*fd);
}

Result<std::size_t, std::error_code> File::read(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(last_error());
  }
}

std::error_code File::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code File::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // `offset` and `bytes` advance together: if 60 of 100 bytes at 4096 are taken, the next call
    // offers 40 at 4156. The descriptor's own position stays where it was.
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
  // The descriptor is given up even if close() fails: Linux has freed it by then, and a second
  // close could hit a file another thread has just opened.
  return ::close(static_cast<int>(std::exchange(handle_, -1))) == 0 ? std::error_code() : last_error();
}

std::error_code replace(const fs::path& from, const fs::path& to) {
  // Fails across file systems, so both paths must lie on the same one.
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

void sync_folder(const fs::path& dir) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

#endif

}  // namespace qev::platform
