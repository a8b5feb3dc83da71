// Any bytes as a skin: the input is cut into files at each "\n--\n", each
// file's path being its first line. The check never crashes, never reads a
// file outside its bytes, and reports in sentences.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "proto/skin.hpp"

using namespace qev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  std::string_view rest = in.text();
  std::vector<skin::SkinFile> files;
  while (!rest.empty()) {
    const std::size_t cut = rest.find("\n--\n");
    const std::string_view file = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 4);
    const std::size_t nl = file.find('\n');
    const std::string_view path = file.substr(0, nl);
    const std::string_view body = nl == std::string_view::npos ? std::string_view() : file.substr(nl + 1);
    files.push_back({path, ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())});
  }
  const skin::SkinReport report = skin::validate(files);
  for (const std::string& p : report.problems) fuzz::check(!p.empty(), "a problem is a sentence");
  for (const auto& f : files) static_cast<void>(skin::valid_path(f.path));
  return 0;
}
