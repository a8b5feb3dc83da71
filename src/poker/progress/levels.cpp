/*
 * Maps XP to levels on two curves, and derives stars, tiers, level-up chips and daily missions.
 * Both curves are tables of totals built on first use and searched by binary search. A record's
 * `curve` field decides which one applies, and migrate_curve moves an old record across while
 * keeping its level up to 100. Missions follow from the day number alone, so count_event rolls
 * them before it counts.
 */
#include "poker/progress/levels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qev::poker {
namespace levels {
namespace {

// migrate_curve repeats this number as a literal, so the two must change together.
constexpr std::uint64_t kLevel100Xp = 359'560;

// Clamps first because casting a double outside the target's range is undefined.
std::uint64_t to_whole(double v) { return v <= 0 ? 0 : v >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(v); }

// Totals of the current curve for levels 1..100, computed once.
const std::array<std::uint64_t, kMaxLevel + 1>& totals() {
  static const auto table = [] {
    std::array<std::uint64_t, kMaxLevel + 1> t{};
    for (unsigned n = 2; n <= kMaxLevel; ++n) t[n] = t[n - 1] + step(n - 1);
    return t;
  }();
  return table;
}

// T(n) of the old curve for n = 0..200 (T(0) = 0 stands below level 1).
const std::array<std::uint64_t, kOldMaxLevel + 1>& old_totals() {
  static const auto table = [] {
    std::array<std::uint64_t, kOldMaxLevel + 1> t{};
    for (unsigned n = 1; n <= kOldMaxLevel; ++n) t[n] = to_whole(std::round(250 * std::pow(double(n), 1.45)));
    return t;
  }();
  return table;
}

// Stored ids are checked against the table size because count_event uses them as indexes into
// MISSIONS.
bool rolled_for(const stored::Missions& m, std::uint64_t day) {
  return m.day == day && m.ids.size() == 3 &&
         std::all_of(m.ids.begin(), m.ids.end(), [](std::uint64_t id) { return id < MISSIONS.size(); });
}

}  // namespace

// i must be at least 1, as a negative base would make pow return NaN. step(1) is 80 and step(2) is
// 90, so level 3 starts at 170 XP.
std::uint64_t step(unsigned i) {
  const double raw = (std::pow(double(i) - 1, 1.6) * 6 + 80) / 10;
  return 10 * to_whole(std::round(raw));
}

std::uint64_t total_for(unsigned n) { return totals()[std::clamp(n, 1u, kMaxLevel)]; }

unsigned level_on_current(std::uint64_t xp) {
  // For 100 XP the first larger total is t[3] = 170, which gives level 2.
  const auto& t = totals();
  // The largest n with t[n] <= xp; t[1] = 0 so there is always one.
  return static_cast<unsigned>(std::upper_bound(t.begin() + 1, t.end(), xp) - t.begin()) - 1;
}

std::uint64_t old_threshold(unsigned n) { return old_totals()[std::min(n, kOldMaxLevel)]; }

unsigned level_on_old(std::uint64_t xp) {
  const auto& t = old_totals();
  // 1 + the number of thresholds T(1)..T(199) at or below xp.
  return 1 + static_cast<unsigned>(std::upper_bound(t.begin() + 1, t.begin() + kOldMaxLevel, xp) - (t.begin() + 1));
}

std::uint64_t stars(std::uint64_t xp) { return xp >= kLevel100Xp ? (xp - kLevel100Xp) / kStarXp : 0; }

// Returns an index into TIERS. The last match wins, so the rows must ascend by first_level.
unsigned tier(unsigned level) {
  unsigned t = 0;
  for (unsigned i = 0; i < TIERS.size(); ++i)
    if (TIERS[i].first_level <= level) t = i;
  return t;
}

std::uint64_t level_up_chips(unsigned n) {
  // Every fifth level pays triple: level 5 gives 3,000 * 3 = 9,000, before any tier bonus.
  const std::uint64_t m = n % 5 == 0 ? 3 : 1;
  bool tier_start = false;
  for (std::size_t i = 1; i < TIERS.size(); ++i) tier_start = tier_start || TIERS[i].first_level == n;
  return (20'000 * std::uint64_t{n} + 50'000) / 50 * m + (tier_start ? 100'000 : 0);
}


void roll_missions(stored::Missions& m, std::uint64_t day) {
  if (rolled_for(m, day)) {
    m.progress.resize(3, 0);
    m.done.resize(3, false);
    return;
  }
  const std::uint64_t h = std::rotl(day * 0x9E3779B97F4A7C15ull, 17);
  // The three ranges, 0..2, 3..6 and 7..11, don't overlap, so the missions always differ and
  // MISSIONS needs at least 12 rows.
  m.ids = {h % 3, 3 + ((h >> 8) & 3), 7 + ((h >> 16) % 5)};
  m.progress = {0, 0, 0};
  m.done = {false, false, false};
  m.day = day;
  m.all_paid = false;
}

Counted count_event(stored::Missions& m, std::uint64_t day, const MissionEvent& e) {
  roll_missions(m, day);
  Counted out;
  for (std::size_t i = 0; i < 3; ++i) {
    // A finished mission is skipped, so it is reported only once.
    if (m.done[i]) continue;
    const Mission& row = MISSIONS[m.ids[i]];
    if (!row.counts(e)) continue;
    if (m.progress[i] < UINT32_MAX) ++m.progress[i];
    if (m.progress[i] >= row.target) {
      m.done[i] = true;
      out.finished.push_back(m.ids[i]);
    }
  }
  const bool all_done = std::all_of(m.done.begin(), m.done.end(), [](bool d) { return d; });
  // all_paid stays set until the next roll, so the full set is reported once a day.
  if (!out.finished.empty() && all_done && !m.all_paid) {
    out.all_finished_now = true;
    m.all_paid = true;
  }
  return out;
}

}  // namespace levels

namespace progress {

std::uint64_t xp_for_level(std::uint32_t level) { return levels::total_for(level); }

std::uint32_t level_of(const stored::Record& r) {
  return r.curve >= levels::kCurrentCurve ? levels::level_on_current(r.xp) : levels::level_on_old(r.xp);
}

void migrate_curve(stored::Record& r) {
  if (r.curve >= levels::kCurrentCurve) return;
  const unsigned b = levels::level_on_old(r.xp);
  const std::uint64_t lo = b > 1 ? levels::old_threshold(b - 1) : 0;
  const std::uint64_t hi = levels::old_threshold(b);
  double f = hi > lo ? double(r.xp - lo) / double(hi - lo) : 0;
  // Staying below 1 keeps the record inside its level. 300 old XP is level 2, 50 of 433 along, and
  // becomes 80 + 10 = 90.
  f = std::min(f, 0.999);
  // Old levels from 100 up all land at level 100, at most 9,990 XP past its mark.
  if (b >= levels::kMaxLevel)
    r.xp = 359'560 + static_cast<std::uint64_t>(std::floor(f * 10'000));
  else
    r.xp = levels::total_for(b) + static_cast<std::uint64_t>(std::floor(f * double(levels::step(b))));
  r.curve = levels::kCurrentCurve;
}

}  // namespace progress
}  // namespace qev::poker
