// The unit enums that stored records carry, numbered in declaration order
// (the first name is value 0). Inside a record read straight from its text
// each is its name as a string, or an object of that one name mapped to null
// ({"blaze": null}); nothing else names a variant, a number never does, and
// an unknown name fails with "unknown variant `x`, expected ..." listing the
// names in this order. json::write (proto/json/writer.hpp) writes a value as
// its name.
//
// Thread safety: constants only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qev::stored {

// The level of one of the casino's bots.
enum class Level : std::uint8_t { rookie, regular, hard, shark, genius };

// The staff role that a Game Master certificate grants, and the value of
// each member of the stored staff roles.
enum class GmRole : std::uint8_t { game_master, ambassador };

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

// The tier of a prize of a bonfire draw.
enum class Tier : std::uint8_t { grand, blaze, spark };

constexpr std::array<std::string_view, 5> wire_names(Level) {
  return {"rookie", "regular", "hard", "shark", "genius"};
}
constexpr std::array<std::string_view, 2> wire_names(GmRole) { return {"game_master", "ambassador"}; }
constexpr std::array<std::string_view, 11> wire_names(CasinoGame) {
  return {"slots", "blackjack", "roulette", "baccarat", "craps", "dice",
          "keno",  "reels",     "dragon",   "plinko",   "domino"};
}
constexpr std::array<std::string_view, 3> wire_names(Tier) { return {"grand", "blaze", "spark"}; }

}  // namespace qev::stored
