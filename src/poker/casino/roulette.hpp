// Roulette with one zero: the wheel, the thirteen kinds of spot on the
// layout (what each covers, what a winning chip brings back, how it is
// written), and the spin that settles every chip. One-player roulette and
// the roulette room share it. Roulette pays without a cap.
//
// Constants and pure functions of their arguments and the stream they
// advance.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"
#include "proto/requests/poker/spot.hpp"

namespace qev::poker::casino {

using requests::Spot;

namespace roulette {

// The 37 pockets in wheel order, pocket 0 first.
inline constexpr std::array<std::uint8_t, 37> WHEEL = {0,  32, 15, 19, 4,  21, 2,  25, 17, 34, 6, 27, 13,
                                                       36, 11, 30, 8,  23, 10, 5,  24, 16, 33, 1, 20, 14,
                                                       31, 9,  22, 18, 29, 7,  28, 12, 35, 3,  26};

inline constexpr std::array<std::uint8_t, 18> kRed = {1,  3,  5,  7,  9,  12, 14, 16, 18,
                                                      19, 21, 23, 25, 27, 30, 32, 34, 36};

// What a winning chip brings back in times its chips, stake included, by
// spot kind in declaration order.
inline constexpr std::array<std::uint64_t, 13> kReturns = {36, 18, 12, 9, 6, 3, 3, 2, 2, 2, 2, 2, 2};

// The most one chip may hold on a spot of each kind (one-player roulette).
inline constexpr std::array<std::uint64_t, 13> kSpotLimits = {
    25'000, 50'000, 75'000, 100'000, 150'000, 300'000, 300'000, 500'000, 500'000, 500'000, 500'000, 500'000, 500'000};

bool is_red(unsigned number);

// "green" for 0, "red" for a red number, else "black".
const char* colour(unsigned number);

// Chips returned for a winning chip on this spot, in times its chips.
std::uint64_t spot_return(const Spot& spot);

// The one-player limit of a chip on this spot.
std::uint64_t spot_limit(const Spot& spot);

// One accepted word (below(37)) picks the pocket; each chip returns its
// chips times its spot's return when its spot covers the number.
outcome::Roulette spin(std::span<const Chip> chips, FairStream& stream);

// What each chip brings back when the ball lands on `number`: 0 for a spot
// that does not cover it, else its chips times its kind's return
// (saturating).
std::vector<std::uint64_t> bet_payouts(std::span<const Chip> chips, unsigned number);

}  // namespace roulette

// "there's no such bet on the layout (Split { a: 1, b: 5 })" for a spot not
// on the layout; the outside spots are always on it.
Check check_spot(const Spot& spot);

// "17 straight up", "the 1/2 split", "the 1-3 street", "the 1/2/4/5 corner",
// "the 1-6 line", "column 1", "1-12", "red", "black", "odd", "even", "1-18",
// "19-36".
std::string describe_spot(const Spot& spot);

// Whether a chip on the spot wins when `number` (0..36) comes up.
bool covers(const Spot& spot, unsigned number);

}  // namespace qev::poker::casino
