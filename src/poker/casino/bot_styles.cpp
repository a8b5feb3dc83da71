/*
 * Finds the phrase for a bot's way of playing in a constant table, by game first and then by style
 * number.
 */
#include "poker/casino/bot_styles.hpp"

#include <array>

namespace qev::poker::casino {
namespace {

using Styles = std::array<std::string_view, 5>;

// Rows follow the order of StyledTable, and the place within a row is the style number, so
// reordering either changes what is shown.
constexpr std::array<Styles, 3> kStyles = {{
    {"Banker every coup: the best odds there are", "Banker, for the least", "Player, flat",
     "follows the shoe, with a tie or a pair on a whim", "bets against the shoe, and the tie when it's due"},
    {"the pass line, with full odds", "the pass line, then places the 6 and 8", "flat on the pass line",
     "the field, the hardways and the long shots", "the dark side: don't pass, and a hunch the hard way"},
    {"even money on red or black, pressing after a win", "the least on a dozen and a column",
     "straight up on its lucky number and its neighbours on the wheel",
     "sprays corners and splits, and its lucky number", "the last number again, and the colour that's due"},
}};

}  // namespace

std::string_view style_text(StyledTable table, std::uint8_t table_style) {
  // REQUIRES: `table` is a named enumerator, as its value picks the row.
  const Styles& styles = kStyles[static_cast<std::size_t>(table)];
  return table_style < styles.size() ? styles[table_style] : std::string_view();
}

}  // namespace qev::poker::casino
