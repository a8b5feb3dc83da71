// The server's version, as the command line, backups and the home service's
// user agent show it.
#pragma once

#include <string_view>

namespace qev {

inline constexpr std::string_view kVersion = "0.13.18";

}  // namespace qev
