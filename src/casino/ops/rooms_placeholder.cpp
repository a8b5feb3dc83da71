// Stands in for the casino table rooms' part of the tick and of a departure
// (rooms_tick.cpp) until those handlers are merged here; delete it then.
#include "casino/ops/rooms_tick.hpp"

namespace qev::casino {

void tick_rooms(Casino&, std::uint64_t) {}
void leave_casino_tables(Casino&, std::string_view, std::uint64_t) {}

}  // namespace qev::casino
