// Clock: the casino's two times. The service clock (milliseconds since the
// casino was built, monotonic) runs cash tables, table rooms and the
// casino's limits; the wall clock (milliseconds since the Unix epoch) runs
// tournaments, the Bonfire, statistics, certificates and every time that is
// stored or shown. The casino reads no other clock, so tests drive both by
// hand.
//
// Thread safety: an implementation may be read from any thread.
#pragma once

#include <cstdint>

namespace qev::casino {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole milliseconds since the casino was built; never goes back.
  virtual std::uint64_t service_ms() const = 0;
  // Milliseconds since 1970-01-01 UTC; 0 when the clock reads earlier.
  virtual std::uint64_t wall_ms() const = 0;
};

// Day and hour numbers of a wall-clock time.
constexpr std::uint64_t day_of(std::uint64_t wall_ms) { return wall_ms / 86'400'000; }
constexpr std::uint64_t hour_of(std::uint64_t wall_ms) { return wall_ms / 3'600'000; }

}  // namespace qev::casino
