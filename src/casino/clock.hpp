// The casino's two times, both read from the server's one Clock
// (base/clock.hpp) through Casino::service_ms() and Casino::wall_ms(). The
// service clock (milliseconds since the casino's service was built,
// monotonic) runs cash tables, table rooms and the casino's limits; the wall
// clock (milliseconds since the Unix epoch) runs tournaments, the Bonfire,
// statistics, certificates and every time that is stored or shown.
#pragma once

#include <cstdint>

#include "base/clock.hpp"

namespace qev::casino {

// Day and hour numbers of a wall-clock time.
constexpr std::uint64_t day_of(std::uint64_t wall_ms) { return wall_ms / 86'400'000; }
constexpr std::uint64_t hour_of(std::uint64_t wall_ms) { return wall_ms / 3'600'000; }

}  // namespace qev::casino
