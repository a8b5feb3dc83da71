#include "poker/tourney/friday.hpp"

#include <chrono>

#include "poker/chips.hpp"

namespace qev::poker::tourney {
namespace {

constexpr std::uint64_t kDayMs = 86'400'000;
// From the Friday's midnight (UTC) to Saturday 02:00 and 03:00 UTC.
constexpr std::uint64_t kSummerStartMs = 93'600'000;
constexpr std::uint64_t kWinterStartMs = 97'200'000;

// Whether United States daylight saving time applies on that Friday.
bool daylight_time(std::chrono::year_month_day friday) {
  using namespace std::chrono;
  const unsigned month = static_cast<unsigned>(friday.month());
  const unsigned day = static_cast<unsigned>(friday.day());
  if (month >= 4 && month <= 10) return true;
  if (month == 3) return day >= static_cast<unsigned>(year_month_day{sys_days{friday.year() / March / Sunday[2]}}.day());
  if (month == 11) return day <= static_cast<unsigned>(year_month_day{sys_days{friday.year() / November / Sunday[1]}}.day());
  return false;
}

}  // namespace

std::uint64_t next_friday_ms(std::uint64_t now_ms) {
  using namespace std::chrono;
  const std::uint64_t today = now_ms / kDayMs;
  // Day 0 was a Thursday, so day d is a Saturday when (d + 3) mod 7 is 5;
  // ten days always hold a Saturday whose start is still ahead.
  for (std::uint64_t d = today; d <= today + 9; ++d) {
    if ((d + 3) % 7 != 5) continue;
    const std::uint64_t friday = d - 1;
    const year_month_day date{sys_days{days{static_cast<days::rep>(friday)}}};
    const std::uint64_t start = sat_add(sat_mul(friday, kDayMs), daylight_time(date) ? kSummerStartMs : kWinterStartMs);
    if (start > now_ms) return start;
  }
  return kMaxU64;
}

}  // namespace qev::poker::tourney
