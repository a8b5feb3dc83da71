#include "server/app/data_folder.hpp"

#include <system_error>
#include <vector>

namespace qev::app {
namespace {

namespace fs = std::filesystem;

// The path's components as a path compares them: no empty component from a
// trailing separator, no "." except a leading one.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& part : path) {
    if (part.empty()) continue;
    if (part == "." && !out.empty()) continue;
    out.push_back(part);
  }
  return out;
}

}  // namespace

fs::path settle_data_folder(const fs::path& data) {
  const fs::path current = "qev-data";
  const fs::path old = "vorne-data";
  if (components(data) != components(current)) return data;
  std::error_code ec;
  if (fs::exists(current, ec) || ec) return data;
  if (!fs::is_regular_file(old / "vorne.db", ec)) return data;
  fs::rename(old, current, ec);
  return ec ? old : data;
}

}  // namespace qev::app
