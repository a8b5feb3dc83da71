/*
 * Maps an upload's id to its path and erases stored files. Deletion by id passes through the same
 * validation as lookup, so a malformed id never becomes a path.
 */
#include "server/hub/files.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/files.hpp"
#include "proto/encoding.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {

bool valid_file_id(std::string_view id) {
  return id.size() == 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return encoding::hex_digit_value(c) >= 0; });
}

std::optional<std::filesystem::path> file_path(const Hub& hub, std::string_view id) {
  if (!valid_file_id(id)) return std::nullopt;
  // Joining an absolute path would replace the folder altogether, which is why the id is checked
  // first.
  return hub.files_dir / std::string(id);
}

void delete_file(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return;
  // Opened without truncating, so the zeros land on the blocks that held the
  // content rather than on fresh ones.
  if (auto file = platform::File::open_write(path)) {
    static const std::array<std::uint8_t, kZeroBlock> zeros{};
    // Covers the size read above, the last block being shorter: 150,000 bytes take two writes of
    // 65,536 and one of 18,928. An empty file writes nothing.
    for (std::uintmax_t done = 0; done < size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(kZeroBlock, size - done));
      if (file->write_at(done, std::span(zeros.data(), n))) break;
      done += n;
    }
    (void)file->sync();
    (void)file->close();
  }
  (void)platform::remove(path);
}

void delete_files(const Hub& hub, std::span<const std::string> ids) {
  for (const auto& id : ids) {
    if (auto path = file_path(hub, id)) delete_file(*path);
  }
}

}  // namespace qev::hub
