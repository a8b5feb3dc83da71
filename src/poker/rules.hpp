// The rules of a poker table (variant, betting limit, blinds, ante, seats),
// and the test that they can make a table. The engine plays the same Rules
// record that a member sends to open a table (proto/requests/poker/rules.hpp).
//
// Pure functions only.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "proto/requests/poker/rules.hpp"

namespace qev::poker {

using Rules = requests::Rules;
using Variant = records::Variant;
using Limit = records::Limit;

// The most chips one table may hold in all, and so the largest big blind.
// Every sum and product the engine forms (pots, five times a pot for the
// rake, a bet plus a raise, three big blinds) then stays far below 2^64, so
// no chip count can wrap.
inline constexpr std::uint64_t kMaxTableChips = 1'000'000'000'000'000'000;

// Hold'em deals 2 hole cards, Omaha 4.
constexpr unsigned hole_count(Variant v) { return v == Variant::omaha ? 4 : 2; }

// Whether the rules can make a table; the first failure's text otherwise:
// "a table has 2 to 9 seats", "the blinds have to be more than nothing, and
// the small one no bigger than the big one", "the ante can't be more than the
// big blind", "the big blind can't be more than 1000000000000000000 chips".
[[nodiscard]] Result<void, std::string> validate(const Rules& rules);

}  // namespace qev::poker
