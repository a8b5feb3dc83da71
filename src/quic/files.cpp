/*
 * Wraps the platform's file calls, turning error codes into an Error that names the operation and
 * path. To swap a file's content durably, the calls go in this order: write_new under a temporary
 * name, replace onto the real one, then sync_folder.
 */
#include "quic/files.hpp"

#include <string>

#include "platform/error_text.hpp"
#include "platform/files.hpp"

namespace qev::quic::files {

namespace fs = std::filesystem;

namespace {

qev::Error os_error(const char* what, const fs::path& path, const std::error_code& ec) {
  return qev::Error(platform::error_text(ec)).context(std::string(what) + " " + platform::utf8_text(path));
}

}  // namespace

bool exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

Result<Bytes> read(const fs::path& path) {
  auto bytes = platform::read_whole<Bytes>(path);
  if (!bytes) return fail(os_error("reading", path, bytes.error()));
  return std::move(*bytes);
}

Result<SecretBytes> read_secret(const fs::path& path) {
  auto bytes = platform::read_whole<SecretBytes>(path);
  if (!bytes) return fail(os_error("reading", path, bytes.error()));
  return std::move(*bytes);
}

Status write_new(const fs::path& path, ByteView bytes, bool owner_only) {
  (void)platform::remove(path);  // a leftover of an earlier crash; creating needs it gone
  auto file = platform::File::create(
      path, owner_only ? platform::File::Access::owner_only : platform::File::Access::everyone);
  if (!file) return fail(os_error("writing", path, file.error()));
  // Each step runs only if the one before succeeded, so ec keeps the first error; sync comes
  // before close because it needs the open file.
  std::error_code ec = file->write(bytes);
  if (!ec) ec = file->sync();
  if (!ec) ec = file->close();
  if (ec) {
    (void)file->close();
    (void)platform::remove(path);
    // ec still holds the original cause, since the results of the clean-up are discarded.
    return fail(os_error("writing", path, ec));
  }
  return {};
}

Status replace(const fs::path& from, const fs::path& to) {
  if (auto ec = platform::replace(from, to)) return fail(os_error("writing", to, ec));
  return {};
}

Status remove(const fs::path& path) {
  if (auto ec = platform::remove(path)) return fail(os_error("removing", path, ec));
  return {};
}

void sync_folder(const fs::path& dir) { platform::sync_folder(dir); }

}  // namespace qev::quic::files
