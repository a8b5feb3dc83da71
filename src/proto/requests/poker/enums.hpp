// The unit enums of the poker and casino requests: small closed sets whose
// values carry no data and travel as their snake_case names ("shark",
// {"shark": null}). Each enum counts from 0 in declaration order, and that
// order is the order of its wire names below, found by argument-dependent
// lookup; the JSON engine reads every one of them by those names.
//
// Thread safety: constants and pure functions only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "proto/json/schema.hpp"
#include "proto/json/texts.hpp"
#include "proto/result.hpp"

namespace qev::requests {

// The playing strength of a bot.
enum class Level : std::uint8_t { Rookie, Regular, Hard, Shark, Genius };
constexpr auto wire_names(Level) { return json::names("rookie", "regular", "hard", "shark", "genius"); }

// The betting limit of a poker table or tournament.
enum class Limit : std::uint8_t { NoLimit, PotLimit, FixedLimit };
constexpr auto wire_names(Limit) { return json::names("no_limit", "pot_limit", "fixed_limit"); }

// The poker game dealt.
enum class Variant : std::uint8_t { Holdem, Omaha };
constexpr auto wire_names(Variant) { return json::names("holdem", "omaha"); }

// The risk level of a plinko drop.
enum class Risk : std::uint8_t { Low, Medium, High, Expert };
constexpr auto wire_names(Risk) { return json::names("low", "medium", "high", "expert"); }

// The feature a reel game is played with ("spin" is a plain spin).
enum class Feature : std::uint8_t { Spin, Chance, Wild, Bonus, Super, Mystery, AllIn, Special, Build };
constexpr auto wire_names(Feature) {
  return json::names("spin", "chance", "wild", "bonus", "super", "mystery", "all_in", "special", "build");
}

// A blackjack move, alone against the house or at a table room.
enum class BjAction : std::uint8_t { Hit, Stand, Double, Split, Insure, NoInsurance };
constexpr auto wire_names(BjAction) {
  return json::names("hit", "stand", "double", "split", "insure", "no_insurance");
}

// The end of the domino line a tile is laid on.
enum class End : std::uint8_t { Left, Right };
constexpr auto wire_names(End) { return json::names("left", "right"); }

// A domino table of two pairs of partners, or of players each alone.
enum class Kind : std::uint8_t { Pairs, Solo };
constexpr auto wire_names(Kind) { return json::names("pairs", "solo"); }

// A staff role of the casino.
enum class GmRole : std::uint8_t { GameMaster, Ambassador };
constexpr auto wire_names(GmRole) { return json::names("game_master", "ambassador"); }

// The game of a casino table room. Not the game list of TableRef, which
// begins with poker: the same game has another index there.
enum class TableGame : std::uint8_t { Blackjack, Craps, Baccarat, Roulette, Domino };
constexpr auto wire_names(TableGame) {
  return json::names("blackjack", "craps", "baccarat", "roulette", "domino");
}

// The value of unit enum E whose wire name is exactly `name` (case counts,
// nothing trimmed), as in from_name<Level>("shark"). Any other text fails
// with "unknown variant `<name>`, expected ..." listing E's names in order.
template <class E>
[[nodiscard]] Result<E, std::string> from_name(std::string_view name) {
  static constexpr auto names = wire_names(E{});
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) return static_cast<E>(k);
  }
  return fail(json::unknown_variant(name, names));
}

}  // namespace qev::requests
