// Booking XP and missions on a member's Record: the ProgressTally that every
// booking gathers and returns, the ProgressDelta the member is told,
// award_xp (the one way XP is added: the daily halving, carried tenths,
// level-up chips, tier changes, stars) and the paying of daily missions.
//
// Every function changes only the record and tally it is given and takes
// the day it books on (the casino's wall-clock day); none fails. Chip and
// XP sums saturate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "poker/progress/levels.hpp"
#include "proto/json/schema.hpp"
#include "proto/stored/record.hpp"

namespace qev::poker::progress {

using stored::Record;

struct ProgressTally {
  std::vector<std::string> achievements{};  // granted, in order
  std::vector<std::uint64_t> missions{};    // MISSIONS rows finished, in order
  std::optional<std::uint32_t> level_up{};  // the new level
  std::optional<std::uint32_t> tier_up{};   // the level a new tier began at
  std::optional<std::uint32_t> star{};      // the new star count
  std::uint64_t xp = 0;                     // whole XP added
  std::uint64_t chips = 0;                  // paid into the bank
  bool all_missions = false;
  // Whole XP of achievements granted and not yet awarded: the booking in
  // progress awards it with its own XP, in one award_xp.
  std::uint64_t pending_xp = 0;
  bool operator==(const ProgressTally&) const = default;
};

struct ProgressDelta {
  std::uint64_t xp = 0;
  std::vector<std::string> achievements{};
  std::optional<std::uint32_t> level_up{};
  std::int64_t net = 0;  // a chip amount the caller supplies
  std::uint64_t chips = 0;
  std::optional<std::uint32_t> tier_up{};
  std::vector<std::string> missions{};  // their texts
  bool all_missions = false;
  std::optional<std::uint32_t> star{};
  bool operator==(const ProgressDelta&) const = default;
  // On the wire the "gains" of the "record" message: the last five members
  // only when they apply.
  static constexpr auto schema = json::record("ProgressDelta",
      json::field<&ProgressDelta::xp>("xp"),
      json::field<&ProgressDelta::achievements>("achievements"),
      json::field<&ProgressDelta::level_up>("level_up"),
      json::field<&ProgressDelta::net>("net"),
      json::field<&ProgressDelta::chips>("chips", json::omit_default),
      json::field<&ProgressDelta::tier_up>("tier_up", json::omit_default),
      json::field<&ProgressDelta::missions>("missions", json::omit_default),
      json::field<&ProgressDelta::all_missions>("all_missions", json::omit_default),
      json::field<&ProgressDelta::star>("star", json::omit_default));
};

// The whole XP awarded once 4,000 XP were taken in a day: every award after
// that is halved.
inline constexpr std::uint64_t kDailyXpBeforeHalving = 4'000;
inline constexpr std::uint64_t kStarChips = 25'000;
inline constexpr std::uint64_t kAllMissionsChips = 25'000;
inline constexpr std::uint64_t kAllMissionsXp = 500;

// Adds `tenths` tenths of XP on `day`; returns the whole XP added.
std::uint64_t award_xp(Record& record, std::uint64_t tenths, ProgressTally& tally, std::uint64_t day);

// Counts the event against the day's missions and pays what it finished,
// with the all-three bonus once a day.
void count_missions(Record& record, const levels::MissionEvent& event, ProgressTally& tally, std::uint64_t day);

ProgressDelta delta_view(const ProgressTally& tally, std::int64_t net);

// The texts of MISSIONS rows. REQUIRES: every index below 12.
std::vector<std::string> mission_texts(std::span<const std::uint64_t> ids);

}  // namespace qev::poker::progress
