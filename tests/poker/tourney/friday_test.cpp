/*
 * Checks the weekly start time, 22:00 on Friday in US Eastern time, which in UTC is Saturday at
 * 03:00 in winter and 02:00 in daylight time. Chosen dates sit on both sides of each clock change,
 * a sweep over two years checks the general rules, and the last test covers times near the 64-bit
 * limit.
 */
#include "poker/tourney/friday.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "poker/chips.hpp"

namespace qev::poker::tourney {
namespace {

// Milliseconds since the epoch of a UTC date and time.
std::uint64_t utc_ms(int y, unsigned m, unsigned d, unsigned hour, unsigned minute = 0) {
  using namespace std::chrono;
  const sys_days day{year{y} / month{m} / d};
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(day.time_since_epoch() + hours{hour} + minutes{minute}).count());
}

// A start is strictly later than `now`: at the very millisecond of one, the answer is the next
// week's.
TEST(NextFriday, FollowsUnitedStatesDaylightTime) {
  const struct {
    const char* what;
    std::uint64_t now, start;
  } cases[] = {
      {"before the March change", utc_ms(2026, 3, 5, 12), utc_ms(2026, 3, 7, 3)},
      {"after the second Sunday of March", utc_ms(2026, 3, 12, 12), utc_ms(2026, 3, 14, 2)},
      {"the last Friday of October", utc_ms(2026, 10, 29, 12), utc_ms(2026, 10, 31, 2)},
      {"after the first Sunday of November", utc_ms(2026, 11, 5, 12), utc_ms(2026, 11, 7, 3)},
      {"a Friday before the first Sunday of November", utc_ms(2024, 10, 31, 0), utc_ms(2024, 11, 2, 2)},
      {"the Friday after it", utc_ms(2024, 11, 7, 0), utc_ms(2024, 11, 9, 3)},
      {"a Friday after a change on the 8th of March", utc_ms(2020, 3, 12, 0), utc_ms(2020, 3, 14, 2)},
      {"a Friday before a change on the 14th of March", utc_ms(2021, 3, 11, 0), utc_ms(2021, 3, 13, 3)},
      {"midsummer", utc_ms(2026, 7, 1, 0), utc_ms(2026, 7, 4, 2)},
      {"across the new year", utc_ms(2026, 12, 31, 12), utc_ms(2027, 1, 2, 3)},
      {"a leap day Saturday", utc_ms(2020, 2, 27, 0), utc_ms(2020, 2, 29, 3)},
      {"on the Saturday before its start", utc_ms(2026, 3, 7, 2, 30), utc_ms(2026, 3, 7, 3)},
      {"a millisecond before the start", utc_ms(2026, 3, 7, 3) - 1, utc_ms(2026, 3, 7, 3)},
      {"exactly at the start", utc_ms(2026, 3, 7, 3), utc_ms(2026, 3, 14, 2)},
      {"later that Saturday", utc_ms(2026, 3, 7, 23), utc_ms(2026, 3, 14, 2)},
      {"a Sunday", utc_ms(2026, 3, 8, 1), utc_ms(2026, 3, 14, 2)},
      {"the epoch, a Thursday", 0, utc_ms(1970, 1, 3, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(next_friday_ms(c.now), c.start);
  }
}

TEST(NextFriday, EveryHourOfTwoYearsGivesTheComingSaturday) {
  constexpr std::uint64_t kHour = 3'600'000, kDay = 24 * kHour;
  // The extra 7 ms make the samples drift off the whole hour, by about two minutes over the two
  // years.
  for (std::uint64_t now = utc_ms(2025, 1, 1, 0); now < utc_ms(2027, 1, 1, 0); now += kHour + 7) {
    const std::uint64_t start = next_friday_ms(now);
    ASSERT_GT(start, now);
    // The longest wait is a week and an hour, from a start in daylight time to the next in winter
    // time: 31 October 2026 02:00 to 7 November 03:00.
    ASSERT_LE(start - now, 7 * kDay + kHour) << now;
    // Day 0 was a Thursday, so adding 3 counts weekdays from Monday = 0: Saturday 3 January 1970
    // is day 2, and 2 + 3 = 5.
    ASSERT_EQ((start / kDay + 3) % 7, 5u) << now;  // a Saturday
    const std::uint64_t hour = start % kDay;
    ASSERT_TRUE(hour == 2 * kHour || hour == 3 * kHour) << now;
  }
}

TEST(NextFriday, TheEndOfTimeSaturates) {
  EXPECT_EQ(next_friday_ms(kMaxU64), kMaxU64);
  // The last representable millisecond falls on a Wednesday, so even a day earlier the coming
  // Saturday is out of range.
  EXPECT_EQ(next_friday_ms(kMaxU64 - 86'400'000), kMaxU64);
}

}  // namespace
}  // namespace qev::poker::tourney
