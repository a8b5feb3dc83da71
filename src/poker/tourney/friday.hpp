// When the weekly "Qev Friday Night" starts: Friday 22:00 in New York, which
// is Saturday 02:00 UTC while United States daylight saving time applies
// (second Sunday of March to first Sunday of November) and Saturday 03:00 UTC
// otherwise. Worked out from the calendar alone: no time-zone database.
//
// Pure functions only; the caller passes the time.
#pragma once

#include <cstdint>

namespace qev::poker::tourney {

// The first weekly start strictly after `now_ms` (milliseconds since the
// Unix epoch); the Friday's date decides whether daylight time applies.
// A `now_ms` within days of the largest 64-bit time, after which no start can
// be written, gives that largest time.
std::uint64_t next_friday_ms(std::uint64_t now_ms);

}  // namespace qev::poker::tourney
