// The log targets that several files of one area write under, defined once
// here: the build compiles a few of an area's files in one unit, where each
// file's own copy would clash with its neighbour's.
#pragma once

#include <string_view>

namespace qev::hub {
inline constexpr std::string_view kTarget = "qev_server::hub";
}  // namespace qev::hub

namespace qev::conn {
inline constexpr std::string_view kTarget = "qev_server::conn";
}  // namespace qev::conn
