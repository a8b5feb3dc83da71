/*
 * Decodes a held JSON value into a TableRef, taking one path for objects and another for arrays
 * and refusing other kinds. Both paths decode the game before the id. Fields are written to `out`
 * as they are decoded, so after a false return it may be partly changed.
 */
#include "proto/requests/table_ref.hpp"

#include <array>
#include <cstddef>

#include "proto/json/read.hpp"

namespace qev::requests {

namespace {

// Listed in the enum's own order, so a name's index casts straight to Game: "craps" gives 2.
constexpr auto kGames = wire_names(TableRef::Game{});
constexpr json::Expected kDescription{json::Expected::Form::AdjacentlyTagged, "TableRef", {}, 0};

bool read_game_name(json::ValueReader r, TableRef& out) {
  std::size_t index = 0;
  if (!r.unit_enum(kGames, index)) return false;
  out.game = static_cast<TableRef::Game>(index);
  return true;
}

bool read_id(json::ValueReader r, TableRef& out) { return json::read(r, out.id); }

bool read_object(json::ValueReader& r, TableRef& out) {
  const json::Value* held_id = nullptr;
  bool game = false;
  bool id = false;
  // Keys other than these two are passed over without an error.
  for (const json::Member& m : r.value().as_object()) {
    if (m.key == "game") {
      if (game) return r.fail(json::duplicate_field("game"));
      game = true;
      if (!read_game_name(r.at(m.value), out)) return false;
      // In {"id": 5, "game": "craps"} the waiting 5 is decoded here, before later keys are looked
      // at.
      if (held_id != nullptr) {
        if (!read_id(r.at(*held_id), out)) return false;
        held_id = nullptr;
      }
    } else if (m.key == "id") {
      if (id) return r.fail(json::duplicate_field("id"));
      id = true;
      if (game) {
        if (!read_id(r.at(m.value), out)) return false;
      } else {
        held_id = &m.value;  // read once the game is known
      }
    }
  }
  // An id still held is left undecoded here, so its own error cannot hide the missing game.
  if (!game) return r.fail(json::missing_field("game"));
  if (!id) return r.fail(json::missing_field("id"));
  return true;
}

bool read_array(json::ValueReader& r, TableRef& out) {
  const auto items = r.value().as_array();
  if (items.empty()) return r.fail(json::invalid_length(0, kDescription.describe()));
  std::size_t index = 0;
  if (!r.at(items[0]).variant_id(kGames, kGames.size(), false, index)) return false;
  out.game = static_cast<TableRef::Game>(index);
  // Checked after the game, so a lone bad name fails as a name, not on length.
  if (items.size() < 2) return r.fail(json::invalid_length(1, kDescription.describe()));
  if (!read_id(r.at(items[1]), out)) return false;
  if (items.size() > 2) return r.too_long(items.size(), 2);
  return true;
}

}  // namespace

bool read_table_ref(json::ValueReader& r, TableRef& out) {
  if (r.value().is(json::Kind::Object)) return read_object(r, out);
  if (r.value().is(json::Kind::Array)) return read_array(r, out);
  return r.invalid_type(kDescription);
}

}  // namespace qev::requests
