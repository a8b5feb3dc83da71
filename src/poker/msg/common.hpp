// What every poker and casino message shares: 32-byte values, the staff
// badge, a table's prize box, and the small enums and references that
// requests already declare (Level, GmRole, TableGame, CasinoGame, TableRef),
// named here in namespace qev::poker for the views and messages.
//
// The wire rules of every record under poker/msg: compact JSON, members in
// the order of the record's table, whole numbers only, 32-byte values as 64
// lowercase hex digits (json::Hex32), cards as two characters (poker/card.hpp),
// an absent value as null unless its table leaves the member out, enums by
// their snake_case names. Every record is plain data written by json::write
// (proto/json/writer.hpp) from its `schema`; writing cannot fail.
//
// Thread safety: plain data and constants.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/table_ref.hpp"

namespace qev::poker {

using Bytes32 = std::array<std::uint8_t, 32>;  // a seed, commitment or digest

using records::CasinoGame;
using records::GmRole;
using records::Level;
using records::TableGame;
using requests::TableRef;

// The staff mark shown beside a seat or a player.
enum class StaffBadge : std::uint8_t { owner, game_master, ambassador };
constexpr auto wire_names(StaffBadge) {
  using enum StaffBadge;
  return json::names<StaffBadge>({{owner, "owner"}, {game_master, "game_master"}, {ambassador, "ambassador"}});
}

// A table's prize box, for the winner of its next hand.
struct Prize {
  std::uint64_t chips = 0;
  std::optional<std::string> item{};  // a look's id
  std::string from{};                 // the name of whoever put the box on the table
  bool operator==(const Prize&) const = default;
  static constexpr auto schema = json::record("Prize",
      json::field<&Prize::chips>("chips"),
      json::field<&Prize::item>("item"),
      json::field<&Prize::from>("from"));
};

}  // namespace qev::poker
