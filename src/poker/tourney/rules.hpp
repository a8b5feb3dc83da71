// A tournament's rules: the test every tournament's rules pass when it is
// made, and the three sets of rules the house builds itself (the weekly
// "Qev Friday Night", the Bomb Pot and the Bounty Poker sit-and-gos).
//
// The record is the TourneyRules a member sends (proto/requests/poker/
// rules.hpp): the engine plays the rules as they were read. Rules with the
// `bomb` or `bounty` option make a sit-and-go, which starts once full; rules
// with neither make a regular tournament.
//
// Pure functions only.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "poker/rules.hpp"
#include "poker/tourney/blinds.hpp"

namespace qev::poker {

using TourneyRules = requests::TourneyRules;

namespace tourney {

// The most entrants a tournament may take, and so the largest field that
// prizes are split over.
inline constexpr std::uint64_t kMaxPlayers = 180;

// The chips a member may pay for each sit-and-go kind (the request handling
// refuses other buy-ins).
inline constexpr std::uint64_t BOMB_POT_BUY_INS[] = {100, 1'000, 10'000};
inline constexpr std::uint64_t BOUNTY_BUY_INS[] = {1'000, 10'000, 50'000, 100'000};

// Whether the rules can make a tournament; the first failure's text
// otherwise, tested in this order: "a tournament's name is 1 to 40
// characters" (Unicode characters once white space is trimmed from both
// ends), "2 to 9 players a table", "from 2 to 180 players, the least no more
// than the most", "1 to 60 levels of blinds", "each level's blinds: small
// more than nothing, big at least small, ante no more than big", "the
// starting chips have to be at least 10 big blinds" (of the first level),
// "levels last 1 to 60 minutes". The buy-in, start, late registration, added
// chips and the two options are the request handling's to judge.
[[nodiscard]] Result<void, std::string> check(const TourneyRules& rules);

// The weekly "Qev Friday Night": Hold'em, no limit, 9 a table, 10,000
// chips, free, 2 to 180 players, 10-minute levels of blind_schedule(10,000),
// late registration during the first 6 levels, `added` chips from the house.
TourneyRules friday_rules(std::uint64_t start_ms, std::uint64_t added);

// A Bomb Pot sit-and-go at `buy_in` ("Bomb Pot · 1,000"): 5 players of 500
// chips, starting 30 s after `now_ms` unless it fills first, 1-minute levels
// from 10/20 to 750/1500, a fuse of 3 minutes.
TourneyRules bomb_pot_rules(std::uint64_t buy_in, std::uint64_t now_ms);

// A Bounty Poker sit-and-go at `buy_in` ("Bounty Poker · 1,000"): 6 players
// of 1,500 chips, starting 45 s after `now_ms` unless it fills first,
// 2-minute levels from 10/20 to 1500/3000, half of each buy-in on the
// player's head.
TourneyRules bounty_rules(std::uint64_t buy_in, std::uint64_t now_ms);

}  // namespace tourney
}  // namespace qev::poker
