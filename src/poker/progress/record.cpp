/*
 * Turns tenths of XP and mission events into changes on a member's record. Mission rewards go back
 * through the XP award, so they meet the same daily halving, level pay and star pay as other XP.
 * Each chip payment is added to record and tally side by side, which lets one tally sum several
 * awards of a booking.
 */
#include "poker/progress/record.hpp"

#include <algorithm>
#include <limits>

#include "poker/casino/chips.hpp"

namespace qev::poker::progress {

using casino::sat_add;
using casino::sat_mul;

std::uint64_t award_xp(Record& r, std::uint64_t a, ProgressTally& tally, std::uint64_t day) {
  // Levels and stars below are read on the current curve, so XP still on the old one has to be
  // converted first.
  migrate_curve(r);
  std::uint64_t taken = 0;
  if (r.xp_day == day)
    taken = r.xp_today;
  else
    r.xp_day = day;
  // The test sees only XP taken before this award: at 3,999 even a large award counts in full. The
  // carried tenths join afterwards and are not halved again.
  if (taken >= kDailyXpBeforeHalving) a /= 2;  // the whole award, not only its excess
  a = sat_add(a, r.xp_tenths);
  // 25 tenths with 7 carried make 32: 3 XP now, 2 tenths kept for the next award.
  const std::uint64_t gained = a / 10;
  r.xp_tenths = a % 10;

  const unsigned level_before = levels::level_on_current(r.xp);
  const std::uint64_t stars_before = levels::stars(r.xp);
  r.xp = sat_add(r.xp, gained);
  r.xp_today = sat_add(taken, gained);

  const unsigned level_after = levels::level_on_current(r.xp);
  // Every level crossed is paid, so going from 9 to 11 pays both 10 (15,000 + 100,000 chips) and
  // 11; tier_up keeps the last tier start passed.
  for (unsigned level = level_before + 1; level <= level_after; ++level) {
    const std::uint64_t chips = levels::level_up_chips(level);
    r.chips = sat_add(r.chips, chips);
    tally.chips = sat_add(tally.chips, chips);
    if (levels::tier(level) != levels::tier(level - 1)) tally.tier_up = level;
  }
  if (level_after > level_before) tally.level_up = level_after;

  // The stored count of stars paid is 32 bits wide: it keeps the largest
  // count it can hold, and paying from max(paid, stars before) still pays
  // every star exactly once, since XP only grows.
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t stars_after = levels::stars(r.xp);
  if (stars_after > stars_before && stars_after > r.stars_paid) {
    // Going from 1 star to 3 with 1 already paid leaves 2 unpaid, 50,000 chips.
    const std::uint64_t unpaid = stars_after - std::max<std::uint64_t>(r.stars_paid, stars_before);
    const std::uint64_t chips = sat_mul(unpaid, kStarChips);
    r.chips = sat_add(r.chips, chips);
    tally.chips = sat_add(tally.chips, chips);
    r.stars_paid = static_cast<std::uint32_t>(std::min(stars_after, kMax32));
    tally.star = static_cast<std::uint32_t>(std::min(stars_after, kMax32));
  }
  tally.xp = sat_add(tally.xp, gained);
  return gained;
}

void count_missions(Record& r, const levels::MissionEvent& event, ProgressTally& tally, std::uint64_t day) {
  const levels::Counted counted = levels::count_event(r.missions, day, event);
  for (std::uint64_t id : counted.finished) {
    const levels::Mission& m = levels::MISSIONS[id];
    r.chips = sat_add(r.chips, m.chips);
    tally.chips = sat_add(tally.chips, m.chips);
    tally.missions.push_back(id);
    // Mission XP is whole, hence the factor 10. Each reward is its own award, so one may take the
    // day past the halving mark for the next.
    award_xp(r, m.xp * 10, tally, day);
  }
  if (counted.all_finished_now) {
    r.chips = sat_add(r.chips, kAllMissionsChips);
    tally.chips = sat_add(tally.chips, kAllMissionsChips);
    tally.all_missions = true;
    award_xp(r, kAllMissionsXp * 10, tally, day);
  }
}

ProgressDelta delta_view(const ProgressTally& t, std::int64_t net) {
  return ProgressDelta{.xp = t.xp,
                       .achievements = t.achievements,
                       .level_up = t.level_up,
                       .net = net,
                       .chips = t.chips,
                       .tier_up = t.tier_up,
                       .missions = mission_texts(t.missions),
                       .all_missions = t.all_missions,
                       .star = t.star};
}

std::vector<std::string> mission_texts(std::span<const std::uint64_t> ids) {
  std::vector<std::string> texts;
  for (std::uint64_t id : ids) texts.emplace_back(levels::MISSIONS[id].text);
  return texts;
}

}  // namespace qev::poker::progress
