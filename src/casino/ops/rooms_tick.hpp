// PLACEHOLDER until the casino table rooms' handlers land: their part of the
// tick and of a member's departure.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev::casino {

class Casino;

void tick_rooms(Casino& c, std::uint64_t now);

}  // namespace qev::casino
