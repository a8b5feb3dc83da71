/*
 * Judges whether a set of rules can make a tournament, and builds the house's own sets. The check
 * walks through the fields and stops at the first failure, so its order decides which text a
 * caller sees. The three builders fill in a complete record from a few arguments and don't run the
 * check themselves, so an edited preset has to be kept within its limits by hand. Nothing here
 * holds state, and times come in as arguments.
 */
#include "poker/tourney/rules.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "poker/chips.hpp"
#include "proto/unicode.hpp"

namespace qev::poker::tourney {
namespace {

// Most refusal texts in the check spell these limits out as words, so a changed limit needs its
// text changed too; only the player maximum is put in from its constant.
constexpr std::size_t kMaxNameChars = 40;
constexpr std::uint64_t kMaxSeats = 9;
constexpr std::size_t kMaxLevels = 60;
constexpr std::uint64_t kMinLevelMs = 60'000;
constexpr std::uint64_t kMaxLevelMs = 3'600'000;

// The levels of the sit-and-gos: small/big pairs without antes.
std::vector<BlindLevel> paired_levels(std::initializer_list<std::uint64_t> smalls) {
  std::vector<BlindLevel> out;
  out.reserve(smalls.size());
  // The big blind is twice the small and the ante zero: 75 becomes 75/150/0.
  for (const std::uint64_t small : smalls) out.push_back({small, 2 * small, 0});
  return out;
}

}  // namespace

Result<void, std::string> check(const TourneyRules& rules) {
  const std::size_t name_chars = unicode::length(unicode::trim(rules.name));
  if (name_chars < 1 || name_chars > kMaxNameChars) return fail(std::string("a tournament's name is 1 to 40 characters"));
  if (rules.seats < 2 || rules.seats > kMaxSeats) return fail(std::string("2 to 9 players a table"));
  if (rules.min_players < 2 || rules.max_players < rules.min_players || rules.max_players > kMaxPlayers) {
    return fail("from 2 to " + std::to_string(kMaxPlayers) + " players, the least no more than the most");
  }
  // Has to come before the stack test below, which reads the first level and would be undefined on
  // an empty list.
  if (rules.levels.empty() || rules.levels.size() > kMaxLevels) return fail(std::string("1 to 60 levels of blinds"));
  // Levels are judged one at a time, not against each other, so blinds that fall from one level to
  // the next pass.
  const bool levels_ok = std::all_of(rules.levels.begin(), rules.levels.end(), [](const BlindLevel& l) {
    return l.small > 0 && l.big >= l.small && l.ante <= l.big;
  });
  if (!levels_ok) {
    return fail(std::string("each level's blinds: small more than nothing, big at least small, ante no more than big"));
  }
  // 10 × big <= stack, without forming the product.
  if (rules.levels.front().big > rules.stack / 10) {
    return fail(std::string("the starting chips have to be at least 10 big blinds"));
  }
  if (rules.level_ms < kMinLevelMs || rules.level_ms > kMaxLevelMs) return fail(std::string("levels last 1 to 60 minutes"));
  return {};
}

// With neither option set, a full field still waits for the start time. The blind schedule takes
// the same 10,000 as the stack, so change both together.
TourneyRules friday_rules(std::uint64_t start_ms, std::uint64_t added) {
  return TourneyRules{.name = "Qev Friday Night",
                      .variant = Variant::holdem,
                      .limit = Limit::no_limit,
                      .seats = 9,
                      .stack = 10'000,
                      .buy_in = 0,
                      .min_players = 2,
                      .max_players = kMaxPlayers,
                      .start_ms = start_ms,
                      .level_ms = 600'000,
                      .levels = blind_schedule(10'000),
                      .late_levels = 6,
                      .added = added,
                      .bomb = std::nullopt,
                      .bounty = std::nullopt};
}

// The least and most players are equal, which still lets a part-filled table start: at the start
// time bots take the empty seats if at least one member has entered.
TourneyRules bomb_pot_rules(std::uint64_t buy_in, std::uint64_t now_ms) {
  return TourneyRules{.name = "Bomb Pot · " + group_thousands(buy_in),
                      .variant = Variant::holdem,
                      .limit = Limit::no_limit,
                      .seats = 5,
                      .stack = 500,
                      .buy_in = buy_in,
                      .min_players = 5,
                      .max_players = 5,
                      .start_ms = sat_add(now_ms, 30'000),
                      .level_ms = 60'000,
                      .levels = paired_levels({10, 15, 20, 30, 50, 75, 100, 150, 200, 300, 500, 750}),
                      .late_levels = 0,
                      .added = 0,
                      .bomb = requests::Bomb{.fuse_ms = 180'000},
                      .bounty = std::nullopt};
}

// At a buy-in of 1,000, the 50 percent puts 500 on each head.
TourneyRules bounty_rules(std::uint64_t buy_in, std::uint64_t now_ms) {
  return TourneyRules{.name = "Bounty Poker · " + group_thousands(buy_in),
                      .variant = Variant::holdem,
                      .limit = Limit::no_limit,
                      .seats = 6,
                      .stack = 1'500,
                      .buy_in = buy_in,
                      .min_players = 6,
                      .max_players = 6,
                      .start_ms = sat_add(now_ms, 45'000),
                      .level_ms = 120'000,
                      .levels = paired_levels({10, 15, 25, 40, 60, 100, 150, 200, 300, 400, 600, 800, 1000, 1500}),
                      .late_levels = 0,
                      .added = 0,
                      .bomb = std::nullopt,
                      .bounty = requests::Bounty{.pct = 50}};
}

}  // namespace qev::poker::tourney
