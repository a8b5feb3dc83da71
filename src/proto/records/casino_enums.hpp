// The unit enums of the casino and of poker that requests, stored records
// and the games share: small closed sets whose values carry no data and
// travel as their snake_case names ("shark", {"shark": null}). Each enum
// counts from 0 in declaration order, its enumerators spelled as its wire
// names (a C++ keyword with a trailing underscore: `double_`), and beside it
// `wire_names`, found by argument-dependent lookup, pairs each enumerator
// with its name; the JSON engine reads and writes every one of them by those
// names.
// An unknown name fails with "unknown variant `x`, expected ..." listing the
// names in this order.
//
// Thread safety: constants and pure functions only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "proto/json/schema.hpp"
#include "proto/json/texts.hpp"
#include "base/result.hpp"

namespace qev::records {

// The playing strength of a bot.
enum class Level : std::uint8_t { rookie, regular, hard, shark, genius };
constexpr auto wire_names(Level) {
  using enum Level;
  return json::names<Level>({{rookie, "rookie"},
                             {regular, "regular"},
                             {hard, "hard"},
                             {shark, "shark"},
                             {genius, "genius"}});
}

// The staff role that a Game Master certificate grants, and the value of
// each member of the stored staff roles.
enum class GmRole : std::uint8_t { game_master, ambassador };
constexpr auto wire_names(GmRole) {
  using enum GmRole;
  return json::names<GmRole>({{game_master, "game_master"}, {ambassador, "ambassador"}});
}

// The game a big win came from. The reel, reel-row and remastered machines
// all count as "reels", the dragon game as "dragon"; "reel_row" and
// "ember_dragon" are game keys, never names of this enum.
enum class CasinoGame : std::uint8_t {
  slots,
  blackjack,
  roulette,
  baccarat,
  craps,
  dice,
  keno,
  reels,
  dragon,
  plinko,
  domino,
};
constexpr auto wire_names(CasinoGame) {
  using enum CasinoGame;
  return json::names<CasinoGame>({{slots, "slots"},
                                  {blackjack, "blackjack"},
                                  {roulette, "roulette"},
                                  {baccarat, "baccarat"},
                                  {craps, "craps"},
                                  {dice, "dice"},
                                  {keno, "keno"},
                                  {reels, "reels"},
                                  {dragon, "dragon"},
                                  {plinko, "plinko"},
                                  {domino, "domino"}});
}

// The tier of a prize of a bonfire draw.
enum class Tier : std::uint8_t { grand, blaze, spark };
constexpr auto wire_names(Tier) {
  using enum Tier;
  return json::names<Tier>({{grand, "grand"}, {blaze, "blaze"}, {spark, "spark"}});
}

// The betting limit of a poker table or tournament.
enum class Limit : std::uint8_t { no_limit, pot_limit, fixed_limit };
constexpr auto wire_names(Limit) {
  using enum Limit;
  return json::names<Limit>({{no_limit, "no_limit"}, {pot_limit, "pot_limit"}, {fixed_limit, "fixed_limit"}});
}

// The poker game dealt.
enum class Variant : std::uint8_t { holdem, omaha };
constexpr auto wire_names(Variant) {
  using enum Variant;
  return json::names<Variant>({{holdem, "holdem"}, {omaha, "omaha"}});
}

// The risk level of a plinko drop.
enum class Risk : std::uint8_t { low, medium, high, expert };
constexpr auto wire_names(Risk) {
  using enum Risk;
  return json::names<Risk>({{low, "low"}, {medium, "medium"}, {high, "high"}, {expert, "expert"}});
}

// The feature a reel game is played with ("spin" is a plain spin).
enum class Feature : std::uint8_t { spin, chance, wild, bonus, super, mystery, all_in, special, build };
constexpr auto wire_names(Feature) {
  using enum Feature;
  return json::names<Feature>({{spin, "spin"},
                               {chance, "chance"},
                               {wild, "wild"},
                               {bonus, "bonus"},
                               {super, "super"},
                               {mystery, "mystery"},
                               {all_in, "all_in"},
                               {special, "special"},
                               {build, "build"}});
}

// A blackjack move, alone against the house or at a table room.
enum class BjAction : std::uint8_t { hit, stand, double_, split, insure, no_insurance };
constexpr auto wire_names(BjAction) {
  using enum BjAction;
  return json::names<BjAction>({{hit, "hit"},
                                {stand, "stand"},
                                {double_, "double"},
                                {split, "split"},
                                {insure, "insure"},
                                {no_insurance, "no_insurance"}});
}

// The end of the domino line a tile is laid on.
enum class End : std::uint8_t { left, right };
constexpr auto wire_names(End) {
  using enum End;
  return json::names<End>({{left, "left"}, {right, "right"}});
}

// A domino table of two pairs of partners, or of players each alone.
enum class Kind : std::uint8_t { pairs, solo };
constexpr auto wire_names(Kind) {
  using enum Kind;
  return json::names<Kind>({{pairs, "pairs"}, {solo, "solo"}});
}

// The game of a casino table room. Not the game list of TableRef, which
// begins with poker, nor CasinoGame: the same game has another index there.
enum class TableGame : std::uint8_t { blackjack, craps, baccarat, roulette, domino };
constexpr auto wire_names(TableGame) {
  using enum TableGame;
  return json::names<TableGame>({{blackjack, "blackjack"},
                                 {craps, "craps"},
                                 {baccarat, "baccarat"},
                                 {roulette, "roulette"},
                                 {domino, "domino"}});
}

// The value of unit enum E whose wire name is exactly `name` (case counts,
// nothing trimmed), as in from_name<Level>("shark"). Any other text fails
// with Code::bad_request and "unknown variant `<name>`, expected ..."
// listing E's names in order.
template <class E>
[[nodiscard]] Result<E> from_name(std::string_view name) {
  static constexpr auto names = wire_names(E{});
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) return static_cast<E>(k);
  }
  return fail(Error(Code::bad_request, json::unknown_variant(name, names)));
}

}  // namespace qev::records
