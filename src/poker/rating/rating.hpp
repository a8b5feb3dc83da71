// Player ratings: the Elo rating of every poker player, member or bot, moved
// after each finished tournament by the places and after each cash-table
// hand by the chips won and lost, and the key under which a rating is kept.
//
// A player is provisional, and moves twice as fast, while its tournaments ×
// 50 plus its hands come to less than 300: six tournaments, or 300 hands.
// Every change of an update is worked out from the ratings as they stood
// before it, so the order of the players does not favour anyone. A rating
// never goes below 0 and stays finite; `peak` is the highest it has reached.
//
// Pure functions only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/stored/rating.hpp"

namespace qev::poker {

using Rating = stored::Rating;

namespace rating {

// The seat level of a member; bots have their Level, 0 to 4.
inline constexpr std::uint8_t kMemberLevel = 5;

// Whether the player still moves with the larger K factor.
bool is_provisional(const Rating& r);

// The finishing order of a tournament moves the ratings: each player scores
// 1 against every player placed worse, 0.5 against an equal place and 0
// against a better one; its change is K × the sum over the others of
// (score − expected score), divided by n − 1, with K 48 while provisional,
// else 24. Every rating's `tourneys` grows by 1. `places` (1 = first) go
// with `ratings` by position; lists of different lengths, or of fewer than 2
// players, change nothing.
void update_tourney(std::span<Rating> ratings, std::span<const std::uint64_t> places);

// The changes update_tourney makes, one per player, from its places, the
// players' records (for their K factor) and their ratings `mmr` before the
// update. REQUIRES: the three lists have the same length, at least 2.
std::vector<double> tourney_deltas(std::span<const std::uint64_t> places, std::span<const Rating> ratings,
                                   std::span<const double> mmr);

// One hand at a cash table moves the ratings: every winner (net > 0) is
// rated against every loser (net < 0), the pair weighing min(won, lost) / 25
// big blinds, at most 1; the winner gains K × weight × (1 − its expected
// score) and the loser loses the same fraction of its own K, K being 10
// while provisional, else 5. Every rating's `hands` grows by 1, broken-even
// players' too. `nets` (the hand's result in big blinds) go with `ratings`
// by position; lists of different lengths, or of fewer than 2 players,
// change nothing.
void update_hand(std::span<Rating> ratings, std::span<const double> nets);

// The key a player's rating is kept under: a member's (level 5) own id
// `uid`; for a bot, "bot:", its level word, ":" and the first word of its
// display name, so that every regular bot named "Ace" or "Ace 2" shares
// bot:regular:Ace. A level above 5 counts as a member's.
std::string display_name(std::string_view uid, std::string_view name, std::uint8_t level);

// The first word of a name split at Unicode white space; the whole name
// when it holds no word.
std::string_view first_word(std::string_view name);

}  // namespace rating
}  // namespace qev::poker
