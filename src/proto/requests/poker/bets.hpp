// The records of a player's stakes and moves at the casino, as clients send
// them: the baccarat bets Bets, the craps bets CrapsBets, a roulette Chip and
// a domino Tile. Amounts are whole chips. The readers check shape and number
// ranges only; the casino checks stakes against its limits and the player's
// chips.
//
// Plain data, read by the JSON engine from the schemas below (pure, safe on
// any thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proto/json/schema.hpp"
#include "proto/requests/poker/spot.hpp"

namespace qev::requests {

// The baccarat stakes of one coup. Every field defaults to 0, so {} and []
// stake nothing; errors name it "struct Bets".
struct Bets {
  std::uint64_t player = 0;
  std::uint64_t banker = 0;
  std::uint64_t tie = 0;
  std::uint64_t player_pair = 0;
  std::uint64_t banker_pair = 0;
  static constexpr auto schema = json::record("Bets",
      json::field<&Bets::player>("player", json::Default),
      json::field<&Bets::banker>("banker", json::Default),
      json::field<&Bets::tie>("tie", json::Default),
      json::field<&Bets::player_pair>("player_pair", json::Default),
      json::field<&Bets::banker_pair>("banker_pair", json::Default)).tagged_as("baccarat");
  bool operator==(const Bets&) const = default;
};

// The craps stakes of one player. Every field defaults to 0 (all zeros for
// the two fixed-length lists). Its errors also name it "struct Bets": a
// client cannot tell the two bet records apart by their errors.
struct CrapsBets {
  std::uint64_t pass = 0;
  std::uint64_t pass_odds = 0;
  std::uint64_t dont_pass = 0;
  std::uint64_t dont_odds = 0;  // lay odds behind don't pass
  std::uint64_t field = 0;
  std::uint64_t any_seven = 0;
  std::uint64_t any_craps = 0;
  std::array<std::uint64_t, 6> place{};  // on 4, 5, 6, 8, 9 and 10
  std::array<std::uint64_t, 4> hard{};   // hardways on 4, 6, 8 and 10
  static constexpr auto schema = json::record("Bets",
      json::field<&CrapsBets::pass>("pass", json::Default),
      json::field<&CrapsBets::pass_odds>("pass_odds", json::Default),
      json::field<&CrapsBets::dont_pass>("dont_pass", json::Default),
      json::field<&CrapsBets::dont_odds>("dont_odds", json::Default),
      json::field<&CrapsBets::field>("field", json::Default),
      json::field<&CrapsBets::any_seven>("any_seven", json::Default),
      json::field<&CrapsBets::any_craps>("any_craps", json::Default),
      json::field<&CrapsBets::place>("place", json::Default),
      json::field<&CrapsBets::hard>("hard", json::Default));

  // The index of the field an object key names, "pass" 0 ... "hard" 8; any
  // other key gives 9 (the entry is skipped). Never fails.
  static constexpr std::size_t field_from_name(std::string_view key) {
    std::size_t index = 0;
    while (index < schema.fields.size() && schema.fields[index].name != key) ++index;
    return index;
  }
  bool operator==(const CrapsBets&) const = default;
};

// The chips on one spot of the roulette layout.
struct Chip {
  Spot spot;
  std::uint64_t chips = 0;
  static constexpr auto schema = json::record("Chip",
      json::field<&Chip::spot>("spot"),
      json::field<&Chip::chips>("chips"));
  bool operator==(const Chip&) const = default;
};

// A domino tile: the pips of its two ends, in the order sent. Only the array
// form [a, b] is a tile.
struct Tile {
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  static constexpr auto schema =
      json::tuple_struct("Tile", json::element<&Tile::a>(), json::element<&Tile::b>());
  bool operator==(const Tile&) const = default;
};

}  // namespace qev::requests
