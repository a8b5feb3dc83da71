// TableRef: names one table of any game, poker or a casino table room, as
// the game and the table's id within that game. In JSON it is adjacently
// tagged: {"game": <name>, "id": <u64>} with the keys in either order, or
// [game, id] where the game may also be its index.
//
// Plain data; reading it is a pure function, safe on any thread.
#pragma once

#include <cstdint>

#include "proto/json/reader_fwd.hpp"
#include "proto/json/schema.hpp"

namespace qev::requests {

struct TableRef {
  // The game list of TableRef alone: other enums name games in other orders.
  enum class Game : std::uint8_t { poker, blackjack, craps, baccarat, roulette, domino };

  Game game = Game::poker;
  std::uint64_t id = 0;

  struct Reader;
  using json_codec = Reader;
  bool operator==(const TableRef&) const = default;
  // Written inside the casino's "table_invite" message: "game" first, "id"
  // second. Read by its own reader, below.
  static constexpr auto schema = json::record("TableRef",
      json::field<&TableRef::game>("game"),
      json::field<&TableRef::id>("id"));
};

constexpr auto wire_names(TableRef::Game) {
  using enum TableRef::Game;
  return json::names<TableRef::Game>({{poker, "poker"},
                                      {blackjack, "blackjack"},
                                      {craps, "craps"},
                                      {baccarat, "baccarat"},
                                      {roulette, "roulette"},
                                      {domino, "domino"}});
}

// Reads a TableRef from a held value. Object form: "game" by the unit-enum
// rule (a name, or {name: null}); an "id" met before "game" is held and read
// only once the game is known, so a bad game is reported before a bad id.
// Array form: the game as a tag (name or index), then the id. Errors:
// "missing field `game`" / "`id`", "duplicate field ...", "invalid length
// 0|1, expected adjacently tagged enum TableRef", "invalid length M, expected
// 2 elements in sequence", "invalid type: ..., expected adjacently tagged
// enum TableRef", and those of the game and the id.
bool read_table_ref(json::ValueReader& r, TableRef& out);

struct TableRef::Reader {
  template <class R>
  static bool read(R& r, TableRef& out) {
    return json::with_held(r, [&](json::ValueReader& held) { return read_table_ref(held, out); });
  }
};

}  // namespace qev::requests
