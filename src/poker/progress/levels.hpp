// Levels, stars, tiers and the daily missions: the level curve that a
// record's XP is measured on (and the older curve some records still
// carry, with the one-way move to the current one), the TIERS and MISSIONS
// tables, day and week numbers, the mission roll and the counting of
// mission events. Paying out is record.hpp's; this only computes.
//
// Constants and pure functions: nothing here reads a clock; every function
// takes the day it works on (the caller's wall clock, through day_of).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "proto/stored/record.hpp"

namespace qev::poker {

namespace levels {

inline constexpr unsigned kMaxLevel = 100;
inline constexpr unsigned kOldMaxLevel = 200;
inline constexpr std::uint64_t kStarXp = 10'000;
// A record's curve: below this it is measured on the old curve.
inline constexpr std::uint8_t kCurrentCurve = 2;

// The XP from level i to i + 1 on the current curve, i = 1..99:
// 10 * round((pow(i - 1, 1.6) * 6 + 80) / 10).
std::uint64_t step(unsigned i);
// The XP that reaching level n (clamped to 1..100) takes on the current curve.
std::uint64_t total_for(unsigned n);
// The largest level 1..100 whose total is at most xp.
unsigned level_on_current(std::uint64_t xp);

// T(n) = round(250 * pow(n, 1.45)): the old curve reaches level n + 1 there.
std::uint64_t old_threshold(unsigned n);
// The smallest n in 1..199 with xp < T(n), and 200 from T(199) on.
unsigned level_on_old(std::uint64_t xp);

// (xp - 359,560) / 10,000 from level 100 on, else 0.
std::uint64_t stars(std::uint64_t xp);

struct TierRow {
  std::string_view name;
  unsigned first_level;
  std::uint64_t ember_factor;  // basis points of the house's take given back as embers
};

inline constexpr std::array<TierRow, 10> TIERS = {{
    {"Spark", 1, 500},
    {"Ember", 10, 750},
    {"Flame", 20, 1000},
    {"Blaze", 30, 1250},
    {"Bonfire", 40, 1500},
    {"Wildfire", 50, 1750},
    {"Inferno", 60, 2000},
    {"Sunfire", 70, 2250},
    {"Starfire", 80, 2500},
    {"Eternal Flame", 100, 3000},
}};

// The index of the last tier whose first level is at most `level`.
unsigned tier(unsigned level);

// ((20,000 n + 50,000) / 50) * (3 on a multiple of 5, else 1), plus 100,000
// on the first level of a tier above Spark.
std::uint64_t level_up_chips(unsigned level);

// Whole days since 1970-01-01 UTC of a time in milliseconds.
constexpr std::uint64_t day_of(std::uint64_t ms) { return ms / 86'400'000; }
// Weeks run Monday to Monday: day 4 (Monday 1970-01-05) begins week 1.
constexpr std::uint64_t week_of_day(std::uint64_t day) { return (day + 3) / 7; }

// What a mission's predicate tests.
struct MissionEvent {
  bool casino = false;    // a casino round; else a poker hand
  std::uint8_t game = 0;  // casino: the CasinoGame index; poker: 1 when chips were won
  bool won = false;       // casino: paid more than wagered; poker: won at a showdown
  std::uint64_t multiple_x100 = 0;
};

struct Mission {
  std::string_view text;
  bool (*counts)(const MissionEvent&);
  std::uint64_t xp;
  std::uint64_t chips;
  std::uint32_t target;
};

namespace detail {
constexpr bool is_slot(const MissionEvent& e) { return e.casino && (e.game == 0 || e.game == 7 || e.game == 8); }
template <std::uint8_t G>
constexpr bool is_game(const MissionEvent& e) {
  return e.casino && e.game == G;
}
}  // namespace detail

inline constexpr std::array<Mission, 12> MISSIONS = {{
    {"Play 20 hands of poker", [](const MissionEvent& e) { return !e.casino; }, 200, 5'000, 20},
    {"Win 5 pots at poker", [](const MissionEvent& e) { return !e.casino && (e.game & 1) != 0; }, 250, 6'000, 5},
    {"Win 2 showdowns", [](const MissionEvent& e) { return !e.casino && e.won; }, 250, 6'000, 2},
    {"Play 25 hands of blackjack", detail::is_game<1>, 200, 5'000, 25},
    {"Spin roulette 20 times", detail::is_game<2>, 200, 5'000, 20},
    {"Play 15 coups of baccarat", detail::is_game<3>, 200, 5'000, 15},
    {"Roll 20 times at craps", detail::is_game<4>, 200, 5'000, 20},
    {"Spin any slot 50 times", detail::is_slot, 200, 5'000, 50},
    {"Land a 10× win on a slot", [](const MissionEvent& e) { return detail::is_slot(e) && e.multiple_x100 >= 1'000; },
     300, 8'000, 1},
    {"Play 30 keno draws", detail::is_game<6>, 200, 5'000, 30},
    {"Roll the dice 40 times", detail::is_game<5>, 150, 4'000, 40},
    {"Win 10 rounds in the casino", [](const MissionEvent& e) { return e.casino && e.won; }, 250, 6'000, 10},
}};

// Makes sure the missions are those of `day`: the same three rows for
// every member, from a golden-ratio hash of the day, with fresh counters.
// A stored set with fewer than three counters is mended, one naming a row
// that does not exist is rolled again.
void roll_missions(stored::Missions& missions, std::uint64_t day);

struct Counted {
  std::vector<std::uint64_t> finished{};  // MISSIONS rows this event finished, in slot order
  bool all_finished_now = false;          // the event finished the last of the three
};

// Rolls for the day, then counts the event on every open slot.
Counted count_event(stored::Missions& missions, std::uint64_t day, const MissionEvent& event);

}  // namespace levels

namespace progress {

// The XP of reaching `level` (clamped to 1..100) on the current curve.
std::uint64_t xp_for_level(std::uint32_t level);

// The record's level on its own curve: 1..100, or 1..200 on the old one.
std::uint32_t level_of(const stored::Record& record);

// Moves a record on the old curve to the current one, keeping its level and
// how far it was through it (just short of the next); once per record.
void migrate_curve(stored::Record& record);

}  // namespace progress
}  // namespace qev::poker
