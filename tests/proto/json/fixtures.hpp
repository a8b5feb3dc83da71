// Small declared types that the JSON reading tests share: a record with every
// kind of field, a tuple struct, a unit enum and a tagged enum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/json/read.hpp"
#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"
#include "proto/records/casino_enums.hpp"

namespace qev::json::testing {

enum class End : std::uint8_t { left, right };
constexpr auto wire_names(End) {
  using enum End;
  return json::names<End>({{left, "left"}, {right, "right"}});
}

// A unit enum of five names: the bots' playing strength.
using records::Level;

// One field of each presence, a defaulted field before a required one (the
// array form must then give it) and a value of each common type.
struct Sample {
  std::uint8_t id = 0;
  std::optional<std::string> note;       // Optional: keeps its array place
  std::vector<std::int64_t> roles;       // Default before a required field
  bool flag = false;
  std::optional<Level> level;            // OptionalDefault
  float volume = 1.0f;                   // Default
  static constexpr auto schema = json::record("Sample",
      json::field<&Sample::id>("id"),
      json::field<&Sample::note>("note", json::Optional),
      json::field<&Sample::roles>("roles", json::Default),
      json::field<&Sample::flag>("flag"),
      json::field<&Sample::level>("level", json::OptionalDefault),
      json::field<&Sample::volume>("volume", json::Default));
};

struct Tile {
  std::uint8_t a = 0, b = 0;
  static constexpr auto schema =
      json::tuple_struct("Tile", json::element<&Tile::a>(), json::element<&Tile::b>());
};

struct AllDefault {
  std::string title;
  std::uint64_t size = 7;
  static constexpr auto schema = json::record("AllDefault",
      json::field<&AllDefault::title>("title", json::Default),
      json::field<&AllDefault::size>("size", json::Default));
};

namespace move {
struct Play {
  Tile tile;
  End end{};
  static constexpr auto schema = json::struct_variant("play",
      json::field<&Play::tile>("tile"), json::field<&Play::end>("end"));
};
struct Draw {
  static constexpr auto schema = json::unit_variant("draw");
};
struct Pass {
  static constexpr auto schema = json::unit_variant("pass");
};
}  // namespace move

struct Move : OneOf<move::Play, move::Draw, move::Pass> {
  using OneOf::OneOf;
  static constexpr auto schema = json::tagged("Move", "do");
};

}  // namespace qev::json::testing
