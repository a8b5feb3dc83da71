/*
 * Books daily chips, embers, the weekly bonus and achievements on a Record, and works out which
 * cosmetics it owns. Chips are paid straight into the bank, while achievement XP only gathers in
 * the tally's pending_xp until a caller hands it to award_xp and clears it. Embers build up per
 * week, and the first booking in a new week turns the old total into a bonus that claim_weekly
 * pays.
 */
#include "poker/progress/claims.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "poker/casino/chips.hpp"

namespace qev::poker::progress {
namespace {

using casino::sat_add;

constexpr std::uint32_t kMaxStreak = 7;
constexpr std::uint64_t kLeastBank = 5'000;
constexpr std::uint64_t kWeeklyRate = 2'000;  // basis points of last week's whole embers
constexpr std::uint32_t kWeeklyLevel = 10;

// The daily claim's percentage by level: 100 up to 9, then 25 more every ten
// levels, 300 for 80 to 99 and 325 from 100.
std::uint64_t daily_percent(std::uint32_t level) {
  // The formula alone would give 325 at level 90, so 80 to 99 is held at 300 here.
  if (level >= 100) return 325;
  if (level >= 80) return 300;
  return 100 + 25 * std::uint64_t{level / 10};
}

}  // namespace

const Achievement* achievement(std::string_view id) {
  const auto it =
      std::find_if(ACHIEVEMENTS.begin(), ACHIEVEMENTS.end(), [id](const Achievement& a) { return a.id == id; });
  return it == ACHIEVEMENTS.end() ? nullptr : &*it;
}

DailyClaim claim_daily(Record& r, std::uint64_t day) {
  // The streak test lets a record that has never claimed do so even when its stored day equals
  // `day`.
  if (r.daily_day == day && r.daily_streak != 0) return {};
  r.daily_streak = day == r.daily_day + 1 ? std::min(r.daily_streak + 1, kMaxStreak) : 1;
  r.daily_day = day;
  const std::uint64_t base = 1'500 + 500 * std::uint64_t{r.daily_streak};
  // A third day in a row at level 25 pays 3,000 * 150 / 100 = 4,500.
  std::uint64_t chips = base * daily_percent(level_of(r)) / 100;
  // With 1,000 chips and a claim of 2,000 the bank would stop at 3,000, so the claim grows to
  // 4,000.
  if (sat_add(r.chips, chips) < kLeastBank) chips = kLeastBank - r.chips;
  r.chips = sat_add(r.chips, chips);
  return {true, chips};
}

ProgressTally check_streak(Record& r, std::uint64_t day) {
  ProgressTally tally;
  if (r.daily_streak >= kMaxStreak && !r.achievements.contains("streak_7")) {
    grant_achievement("streak_7", r, tally);
    // award_xp takes ten times the XP figure. The pending XP is cleared afterwards so that it
    // can't be booked twice.
    award_xp(r, tally.pending_xp * 10, tally, day);
    tally.pending_xp = 0;
  }
  return tally;
}

std::uint64_t claim_weekly(Record& r, std::uint64_t day) {
  // Adding nothing still rolls the week over, so a bonus left from an earlier week is replaced
  // before it could be paid.
  add_embers(r, 0, day);
  const std::uint64_t ready = r.weekly_ready;
  r.weekly_ready = 0;
  r.chips = sat_add(r.chips, ready);
  r.weekly_claimed = levels::week_of_day(day);
  return ready;
}

std::uint64_t add_embers(Record& r, std::uint64_t x100, std::uint64_t day) {
  const std::uint64_t week = levels::week_of_day(day);
  std::uint64_t so_far = r.ember_week_x100;
  if (r.ember_week != week) {
    // A week has turned: last week's whole embers make the bonus ready; an
    // older week makes nothing, and an unclaimed bonus is replaced.
    if (r.ember_week + 1 == week) {
      // The level counts as it stands at the rollover. At level 10, 15,000 hundredths are 150
      // embers and make 30 chips ready.
      const std::uint64_t rate = level_of(r) >= kWeeklyLevel ? kWeeklyRate : 0;
      r.weekly_ready = casino::mul_div(rate, r.ember_week_x100 / 100, 10'000);
    } else {
      r.weekly_ready = 0;
    }
    r.ember_week = week;
    so_far = 0;
  }
  r.ember_x100 = sat_add(r.ember_x100, x100);
  r.ember_week_x100 = sat_add(so_far, x100);
  return r.ember_week_x100;
}

void grant_achievement(std::string_view id, Record& r, ProgressTally& tally) {
  // An id already held adds neither a tally entry nor XP.
  if (!r.achievements.emplace(id).second) return;
  tally.achievements.emplace_back(id);
  if (const Achievement* a = achievement(id)) tally.pending_xp = sat_add(tally.pending_xp, a->xp);
}

bool owns_cosmetic(const Cosmetic& c, const Record& r) {
  switch (c.unlock.rule) {
    case CosmeticUnlock::Rule::start: return true;
    case CosmeticUnlock::Rule::level: return level_of(r) >= c.unlock.level;
    case CosmeticUnlock::Rule::achievement: return r.achievements.contains(std::string(c.unlock.achievement));
    // Prize cosmetics come only through `gifts`, which owned_cosmetics checks separately.
    case CosmeticUnlock::Rule::prize: return false;
  }
  return false;
}

std::vector<const Cosmetic*> owned_cosmetics(const Record& r) {
  std::vector<const Cosmetic*> out;
  for (const Cosmetic& c : COSMETICS)
    if (owns_cosmetic(c, r) || r.gifts.contains(std::string(c.id))) out.push_back(&c);
  return out;
}

std::string unlock_text(const Cosmetic& c) {
  switch (c.unlock.rule) {
    case CosmeticUnlock::Rule::start: return "Yours from the start";
    case CosmeticUnlock::Rule::level: return fmt::format("Reach level {}", c.unlock.level);
    case CosmeticUnlock::Rule::achievement: {
      const Achievement* a = achievement(c.unlock.achievement);
      return fmt::format("Earn “{}”", a ? a->title : c.unlock.achievement);
    }
    case CosmeticUnlock::Rule::prize: return "Only from a prize box or a Game Master";
  }
  return {};
}

const Cosmetic* cosmetic(std::string_view id) {
  const auto it = std::find_if(COSMETICS.begin(), COSMETICS.end(), [id](const Cosmetic& c) { return c.id == id; });
  return it == COSMETICS.end() ? nullptr : &*it;
}

}  // namespace qev::poker::progress
