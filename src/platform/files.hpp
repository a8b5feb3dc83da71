// Files as this system opens them, behind one seam.
//
// Every open file may be read, written, renamed and deleted by others at the
// same time: on Windows too, where that takes share flags (a stored file
// that a member is downloading can still be deleted; the name goes when the
// last handle closes). Paths are the system's own (wide on Windows); text
// that names a path is UTF-8 on every system. No handle is inherited by
// child processes.
//
// Errors are the system's codes (platform::error_text reads them).
// A File is used by one thread at a time; the functions keep no state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace qev::platform {

// The path that UTF-8 text names, and the UTF-8 text of a path. (A narrow
// string would be read in the system's code page on Windows.) A name that
// is no text gives text that is no valid UTF-8, on Linux its own bytes, on
// Windows an unpaired surrogate as the three bytes that would encode it
// alone; either way the text gives the same path back.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_text(const std::filesystem::path& path);

#ifdef _WIN32
// Windows' UTF-16 as UTF-8 and back, unpaired surrogates as above; bytes
// that are no UTF-8 at all come back as U+FFFD.
std::string utf8_from_wide(std::wstring_view text);
std::wstring wide_from_utf8(std::string_view text);
#endif

class File {
 public:
  enum class Access {
    everyone,    // as the system's defaults make new files
    owner_only,  // readable and writable by the owner alone (platform/key_access.hpp)
  };

  // An existing file, for reading.
  [[nodiscard]] static Result<File, std::error_code> open_read(const std::filesystem::path& path);
  // An existing file, for writing from its start without truncating it.
  [[nodiscard]] static Result<File, std::error_code> open_write(const std::filesystem::path& path);
  // A file for writing from empty, with everyone's access when it is new;
  // an existing one (or what a link there leads to) is truncated.
  [[nodiscard]] static Result<File, std::error_code> overwrite(const std::filesystem::path& path);
  // A new file for writing; fails when something is at `path` already.
  [[nodiscard]] static Result<File, std::error_code> create(const std::filesystem::path& path, Access access);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the file, ignoring a late error (close() reports it).
  ~File();

  // Reads up to out.size() bytes from the current position: how many, 0 at
  // the end of the file.
  [[nodiscard]] Result<std::size_t, std::error_code> read(std::span<std::uint8_t> out);
  // Writes all of `bytes` at the current position, or at `offset`.
  [[nodiscard]] std::error_code write(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::error_code write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  [[nodiscard]] Result<std::uint64_t, std::error_code> size() const;
  // Flushes what was written to the storage device.
  [[nodiscard]] std::error_code sync();
  // Closes now and reports the error (a delayed write error surfaces here).
  std::error_code close();

 private:
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
};

// The whole content of `path`, or its first `limit` bytes, read into a
// container sized once (so that a key is never left behind in a freed
// buffer). A file that shrinks meanwhile gives what is there.
template <class Container>
[[nodiscard]] Result<Container, std::error_code> read_whole(const std::filesystem::path& path,
                                                            std::size_t limit = SIZE_MAX) {
  auto file = File::open_read(path);
  if (!file) return fail(file.error());
  auto size = file->size();
  if (!size) return fail(size.error());
  Container bytes(static_cast<std::size_t>(std::min<std::uint64_t>(*size, limit)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = file->read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()) + done,
                                                bytes.size() - done));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    done += *n;
  }
  bytes.resize(done);
  return bytes;
}

// Renames `from` to `to`, replacing `to` in one step.
[[nodiscard]] std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file at `path`; nothing there counts as removed.
[[nodiscard]] std::error_code remove(const std::filesystem::path& path);

// Makes the renames and removals in `dir` durable. Best effort; Windows
// has no such call (its renames of replace() are written through).
void sync_folder(const std::filesystem::path& dir);

}  // namespace qev::platform
