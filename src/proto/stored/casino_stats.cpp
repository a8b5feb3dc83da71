/*
 * Reads stored casino totals and win lists through the shared reader.
 */
#include "proto/stored/casino_stats.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<PeriodStats, json::Error> read_period_stats(std::string_view text) {
  return read<PeriodStats>(text);
}

Result<Periods, json::Error> read_periods(std::string_view text) {
  // NumberKeys turns the object's text keys into the map's 64-bit numbers.
  return read<Periods, NumberKeys>(text);
}

Result<std::vector<BigWin>, json::Error> read_big_wins(std::string_view text) {
  return read<std::vector<BigWin>>(text);
}

}  // namespace qev::stored
