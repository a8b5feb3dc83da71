// How a bot plays its chips at the baccarat, craps and roulette tables, in
// the words each table's view shows beside a bot's seat (a member's seat
// shows none). The style is the bot's personality's `table_style` (0..4).
//
// Constants and a pure function.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev::poker::casino {

enum class StyledTable : std::uint8_t { baccarat, craps, roulette };

// The table's words for `table_style`; empty for a style beyond 4.
std::string_view style_text(StyledTable table, std::uint8_t table_style);

}  // namespace qev::poker::casino
