#include "casino/casino.hpp"
#include "casino/ops/casino_tables.hpp"
#include "casino/ops/rooms_tick.hpp"

namespace qev::casino {
void tick_rooms(Casino&, std::uint64_t) {}
void leave_casino_tables(Casino&, std::string_view, std::uint64_t) {}
}  // namespace qev::casino
