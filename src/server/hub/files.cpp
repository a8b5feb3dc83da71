#include "server/hub/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "proto/encoding.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {

bool valid_file_id(std::string_view id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return encoding::hex_digit_value(c) >= 0; });
}

std::optional<std::filesystem::path> file_path(const Hub& hub, std::string_view id) {
  if (!valid_file_id(id)) return std::nullopt;
  return hub.files_dir / std::string(id);
}

void delete_file(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return;
  // Opened without truncating, so the zeros land on the blocks that held the
  // content rather than on fresh ones.
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
    static const std::array<char, kZeroBlock> zeros{};
    std::uintmax_t done = 0;
    while (done < size) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(kZeroBlock, size - done));
      const ssize_t wrote = ::pwrite(fd, zeros.data(), n, static_cast<off_t>(done));
      if (wrote <= 0) break;
      done += static_cast<std::uintmax_t>(wrote);
    }
    ::fsync(fd);
    ::close(fd);
  }
  std::filesystem::remove(path, ec);
}

void delete_files(const Hub& hub, std::span<const std::string> ids) {
  for (const auto& id : ids) {
    if (auto path = file_path(hub, id)) delete_file(*path);
  }
}

}  // namespace qev::hub
