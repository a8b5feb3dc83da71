// PLACEHOLDER until the casino table rooms' handlers land.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev::casino {

class Casino;

void leave_casino_tables(Casino& c, std::string_view uid, std::uint64_t now);

}  // namespace qev::casino
