// A tournament's prize money: how big the pool is for each kind of
// tournament, how many places are paid, how the pool is split between them,
// and the Bomb Pot's prize multiplier.
//
// The pool and the prizes are worked out from the tournament as it stands
// whenever they are needed and are never stored; only an entrant's prize is,
// once its place is decided. Every split adds up to the pool exactly.
//
// Pure functions only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "poker/tourney/rules.hpp"

namespace qev::poker::tourney {

// The Bomb Pot multiplier of a roll of 0 to 9,999 (OsRandom::below(10000)):
// 3 for rolls up to 6,782, then 5, 8, 15, 40, 150, and 1,000 for the rolls
// 9,998 and 9,999. A larger roll counts as 9,999.
std::uint32_t bomb_multiplier(std::uint32_t roll);

// The pool of a tournament with these rules, tested in this order:
// - with the `bounty` option, 97% of the part of a full field's buy-ins
//   (`max_players` of them, whoever registered) that does not ride on the
//   players' heads: buy_in × max_players × (100 − pct) × 97 / 10,000;
// - with the `bomb` option, `multiplier` × buy_in, 3 × buy_in until the
//   multiplier is drawn;
// - otherwise `paid` (the sum of what the entrants paid) plus `added`.
// Saturates at the largest value.
std::uint64_t prize_pool(const TourneyRules& rules, std::optional<std::uint32_t> multiplier, std::uint64_t paid);

// The prizes by place, first place first: a Bomb Pot pays one prize, the
// whole pool; any other tournament payouts(pool, entrants), the entrants
// counted as they stand.
std::vector<std::uint64_t> prizes(const TourneyRules& rules, std::uint64_t pool, std::uint64_t entrants);

// Places paid for a field of `entrants`: 1 below 5 entrants, 2 below 8, 3
// below 11, else 15% of the field rounded up (11 to 13 entrants pay 2
// places, 180 pay 27).
std::uint64_t places_paid(std::uint64_t entrants);

// floor(pool × w / total) for each weight w, in whole chips: 0 for a value
// that is negative or not a number, the largest value for one past 2^64.
std::vector<std::uint64_t> payout_amounts(std::uint64_t pool, std::span<const double> weights, double total);

// The pool split over places_paid(entrants) places by the weights
// 1 / (i + 1.6)^1.1 (zipf_weights): each place the floor of its share. The
// floors of a split computed in floating point can add up to more than a
// pool beyond 2^52 or so; chips are then taken back from the last places
// first, so the prizes still add up to the pool exactly. What the floors
// leave over goes to the first place.
// REQUIRES: `entrants` is a field size (no more than kMaxPlayers), so that
// the list stays short.
std::vector<std::uint64_t> payouts(std::uint64_t pool, std::uint64_t entrants);

}  // namespace qev::poker::tourney
