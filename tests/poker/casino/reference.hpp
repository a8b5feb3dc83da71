// A table of reference values written by a script from the rules alone
// (fixtures/*.py): rows of {what, parameters, value}, parameters as
// "key=value" words.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qev::poker::testing {

struct Reference {
  std::string_view what;
  std::string_view params;
  std::string_view value;
};

// The rows about `what`.
inline std::vector<Reference> select(std::span<const Reference> table, std::string_view what) {
  std::vector<Reference> out;
  for (const Reference& r : table)
    if (r.what == what) out.push_back(r);
  return out;
}

// "nonce=3 chips=100" as a map.
inline std::map<std::string, std::string> parse_params(std::string_view params) {
  std::map<std::string, std::string> out;
  while (!params.empty()) {
    const std::size_t space = params.find(' ');
    const std::string_view part = params.substr(0, space);
    const std::size_t eq = part.find('=');
    out.emplace(std::string(part.substr(0, eq)), std::string(part.substr(eq + 1)));
    params = space == std::string_view::npos ? std::string_view() : params.substr(space + 1);
  }
  return out;
}

}  // namespace qev::poker::testing
