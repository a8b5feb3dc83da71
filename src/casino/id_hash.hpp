// IdHash: the hash of the casino's maps keyed by member id, which finds a
// std::string_view without making a std::string of it.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace qev::casino {

struct IdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};

}  // namespace qev::casino
