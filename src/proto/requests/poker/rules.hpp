// The rules of a poker table and of a tournament, as a member sends them
// when opening one: Rules and BuyIn for a cash table (ToServer::Create),
// TourneyRules with its BlindLevel schedule and its Bomb and Bounty options
// for a tournament (ToServer::TourneyCreate). The readers check shape and
// number ranges only; whether the rules make sense (seats, blinds, level
// lengths) is the poker code's test when the table or tournament is made.
//
// Plain data, read by the JSON engine from the schemas below (pure, safe on
// any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/json/schema.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/json/held_codec.hpp"

namespace qev::requests {

// The rules of a cash table. The ante may be left off the array form before
// the seats, so ["holdem", "no_limit", 1, 2] fails at position 5.
struct Rules {
  records::Variant variant{};
  records::Limit limit{};
  std::uint64_t small_blind = 0;
  std::uint64_t big_blind = 0;
  std::uint64_t ante = 0;
  std::uint64_t seats = 0;
  static constexpr auto schema = json::record("Rules",
      json::field<&Rules::variant>("variant"),
      json::field<&Rules::limit>("limit"),
      json::field<&Rules::small_blind>("small_blind"),
      json::field<&Rules::big_blind>("big_blind"),
      json::field<&Rules::ante>("ante", json::Default),
      json::field<&Rules::seats, json::Count>("seats"));
  bool operator==(const Rules&) const = default;
};

// The least and the most chips a player may sit down with, in big blinds.
struct BuyIn {
  std::uint64_t min_bb = 0;
  std::uint64_t max_bb = 0;
  static constexpr auto schema = json::record("BuyIn",
      json::field<&BuyIn::min_bb>("min_bb"),
      json::field<&BuyIn::max_bb>("max_bb"));
  bool operator==(const BuyIn&) const = default;
};

// One level of a tournament's blind schedule.
struct BlindLevel {
  std::uint64_t small = 0;
  std::uint64_t big = 0;
  std::uint64_t ante = 0;
  static constexpr auto schema = json::record("BlindLevel",
      json::field<&BlindLevel::small>("small"),
      json::field<&BlindLevel::big>("big"),
      json::field<&BlindLevel::ante>("ante", json::Default));
  bool operator==(const BlindLevel&) const = default;
};

// Reads a tournament's "levels" from a held value: a JSON array whose
// elements are read in order as BlindLevel, the first failing element's
// error being the list's ("invalid type: ..., expected a sequence" for a
// value that is no array). `out` holds the levels only on success.
[[nodiscard]] bool read_blind_levels(json::ValueReader& r, std::vector<BlindLevel>& out);
using BlindLevels = json::HeldCodec<std::vector<BlindLevel>, &read_blind_levels>;

// The Bomb Pot option of a tournament.
struct Bomb {
  std::uint64_t fuse_ms = 0;
  static constexpr auto schema = json::record("Bomb", json::field<&Bomb::fuse_ms>("fuse_ms"));
  bool operator==(const Bomb&) const = default;
};

// The bounty option: the percentage of each buy-in paid out for knock-outs.
struct Bounty {
  std::uint32_t pct = 0;
  static constexpr auto schema = json::record("Bounty", json::field<&Bounty::pct>("pct"));
  bool operator==(const Bounty&) const = default;
};

// The rules of a tournament. The first eleven fields are required; the
// array form may end after any of the last four.
struct TourneyRules {
  std::string name;
  records::Variant variant{};
  records::Limit limit{};
  std::uint64_t seats = 0;  // players per table
  std::uint64_t stack = 0;
  std::uint64_t buy_in = 0;  // 0: free
  std::uint64_t min_players = 0;
  std::uint64_t max_players = 0;
  std::uint64_t start_ms = 0;  // milliseconds since the Unix epoch
  std::uint64_t level_ms = 0;
  std::vector<BlindLevel> levels;  // first level first
  std::uint32_t late_levels = 0;   // levels after the start that still take entries
  std::uint64_t added = 0;         // chips the host adds to the prize pool
  std::optional<Bomb> bomb;
  std::optional<Bounty> bounty;
  static constexpr auto schema = json::record("TourneyRules",
      json::field<&TourneyRules::name>("name"),
      json::field<&TourneyRules::variant>("variant"),
      json::field<&TourneyRules::limit>("limit"),
      json::field<&TourneyRules::seats, json::Count>("seats"),
      json::field<&TourneyRules::stack>("stack"),
      json::field<&TourneyRules::buy_in>("buy_in"),
      json::field<&TourneyRules::min_players, json::Count>("min_players"),
      json::field<&TourneyRules::max_players, json::Count>("max_players"),
      json::field<&TourneyRules::start_ms>("start_ms"),
      json::field<&TourneyRules::level_ms>("level_ms"),
      json::field<&TourneyRules::levels, BlindLevels>("levels"),
      json::field<&TourneyRules::late_levels>("late_levels", json::Default),
      json::field<&TourneyRules::added>("added", json::Default),
      json::field<&TourneyRules::bomb>("bomb", json::OptionalDefault),
      json::field<&TourneyRules::bounty>("bounty", json::OptionalDefault));
  bool operator==(const TourneyRules&) const = default;
};

}  // namespace qev::requests
