// The Bonfire, the casino's daily draw, as the server keeps it: the fire
// that burns now (the `meta` key "casino_bonfire", one Fire) and the latest
// draws (the `meta` key "casino_bonfire_draws", a JSON array of BonfireDraw,
// newest first), each draw holding its entries and its winners.
//
// Every number is an unsigned 64-bit integer; member ids are taken as plain
// text; seeds and commitments are exactly 64 hex digits in either case,
// anything else failing with "not 32 bytes of hex". Reading and writing
// follow proto/stored/codecs.hpp.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/casino_enums.hpp"
#include "base/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

using Bytes32 = std::array<std::uint8_t, 32>;

// The fire that burns now.
struct Fire {
  std::uint64_t round = 0;     // the first fire is 1, each after a draw one more
  Bytes32 seed{};              // the draw takes its numbers from it
  std::uint64_t pool = 0;      // chips the draw shares out
  std::uint64_t laid_ms = 0;
  std::uint64_t lit_ms = 0;    // when it lights itself and its draw is made
  std::map<std::string, std::uint64_t> embers;  // member id to embers (tickets)
  std::map<std::string, std::string> names;     // member id to display name
  std::uint64_t frac = 0;      // ten-thousandths of a chip not yet whole

  bool operator==(const Fire&) const = default;

  static constexpr auto schema = json::record("Fire",
      json::field<&Fire::round>("round"),
      json::field<&Fire::seed, json::StrictHex32>("seed"),
      json::field<&Fire::pool>("pool"),
      json::field<&Fire::laid_ms>("laid_ms"),
      json::field<&Fire::lit_ms>("lit_ms"),
      json::field<&Fire::embers>("embers"),
      json::field<&Fire::names>("names"),
      json::field<&Fire::frac>("frac", json::Default));
};

// One player's part in a draw.
struct BonfireEntry {
  std::string uid;
  std::string name;
  std::uint64_t embers = 0;

  bool operator==(const BonfireEntry&) const = default;

  static constexpr auto schema = json::record("BonfireEntry",
      json::field<&BonfireEntry::uid>("uid"),
      json::field<&BonfireEntry::name>("name"),
      json::field<&BonfireEntry::embers>("embers"));
};

// One prize of a draw.
struct BonfireWinner {
  records::Tier tier = records::Tier::grand;
  std::string uid;
  std::string name;
  std::uint64_t chips = 0;
  std::uint64_t embers = 0;  // the winner's embers in the draw

  bool operator==(const BonfireWinner&) const = default;

  static constexpr auto schema = json::record("BonfireWinner",
      json::field<&BonfireWinner::tier>("tier"),
      json::field<&BonfireWinner::uid>("uid"),
      json::field<&BonfireWinner::name>("name"),
      json::field<&BonfireWinner::chips>("chips"),
      json::field<&BonfireWinner::embers>("embers"));
};

// One past draw.
struct BonfireDraw {
  std::uint64_t round = 0;
  std::uint64_t at_ms = 0;
  std::uint64_t pool = 0;
  Bytes32 commit{};  // shown before the fire lit
  Bytes32 seed{};    // shown after the draw, to check against the commitment
  std::vector<BonfireEntry> entries;
  std::vector<BonfireWinner> winners;  // in the order drawn
  std::uint64_t rollover = 0;          // chips left for the next fire's pool

  bool operator==(const BonfireDraw&) const = default;

  static constexpr auto schema = json::record("BonfireDraw",
      json::field<&BonfireDraw::round>("round"),
      json::field<&BonfireDraw::at_ms>("at_ms"),
      json::field<&BonfireDraw::pool>("pool"),
      json::field<&BonfireDraw::commit, json::StrictHex32>("commit"),
      json::field<&BonfireDraw::seed, json::StrictHex32>("seed"),
      json::field<&BonfireDraw::entries>("entries"),
      json::field<&BonfireDraw::winners>("winners"),
      json::field<&BonfireDraw::rollover>("rollover"));
};

// "casino_bonfire": one Fire.
[[nodiscard]] Result<Fire, json::Error> read_fire(std::string_view text);
// "casino_bonfire_draws": an array of BonfireDraw; the first element that
// fails fails the list.
[[nodiscard]] Result<std::vector<BonfireDraw>, json::Error> read_bonfire_draws(std::string_view text);

}  // namespace qev::stored
