// The log targets that several of the casino's files write under, defined
// once here: the build compiles a few of the library's files in one unit,
// where each file's own copy would clash with its neighbour's. The rooms'
// and tables' lines go under the poker target, the ledger's payouts and
// recovery under the casino's.
#pragma once

#include <string_view>

namespace qev::casino {
inline constexpr std::string_view kTarget = "qev_server::poker";
inline constexpr std::string_view kCasinoTarget = "qev_server::poker::casino";
}  // namespace qev::casino
