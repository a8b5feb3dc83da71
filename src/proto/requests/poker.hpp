// The poker and casino requests that travel in Request::Poker: ToServer, and
// the poker Action that ToServer::Act carries. Tags may be given by name or,
// being nested, by declaration index.
//
// ToServer lists only a first few of its variants so far; the catalogue is
// completed in declaration order (tags 0 "lobby" ... 93 "gm_proof").
//
// Plain data, safe to share between threads once built.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"
#include "proto/requests/table_ref.hpp"

namespace qev::requests {

namespace action {
struct Fold {};
struct Check {};
struct Call {};
struct Raise {
  std::uint64_t to = 0;  // the street total raised to, not the amount added
  static constexpr auto schema = json::struct_variant("Raise", json::field<&Raise::to>("to"));
};
struct AllIn {};
}  // namespace action

struct Action : std::variant<action::Fold, action::Check, action::Call, action::Raise, action::AllIn> {
  using variant::variant;
  static constexpr auto schema =
      json::tagged("Action", "do", "fold", "check", "call", "raise", "all_in");
};

namespace to_server {
struct Lobby {};
struct Sit {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  std::uint64_t chips = 0;
  static constexpr auto schema = json::struct_variant("Sit",
      json::field<&Sit::table>("table"),
      json::field<&Sit::seat, json::Count>("seat"),
      json::field<&Sit::chips>("chips"));
};
struct Act {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  Action action;
  static constexpr auto schema = json::struct_variant("Act",
      json::field<&Act::table>("table"),
      json::field<&Act::hand>("hand"),
      json::field<&Act::action>("action"));
};
struct Seed {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  std::array<std::uint8_t, 32> seed{};
  static constexpr auto schema = json::struct_variant("Seed",
      json::field<&Seed::table>("table"),
      json::field<&Seed::hand>("hand"),
      json::field<&Seed::seed, json::Hex32>("seed"));
};
struct InviteToTable {
  std::string uid;
  TableRef table;
  static constexpr auto schema = json::struct_variant("InviteToTable",
      json::field<&InviteToTable::uid>("uid"),
      json::field<&InviteToTable::table>("table"));
};
}  // namespace to_server

struct ToServer : std::variant<to_server::Lobby, to_server::Sit, to_server::Act, to_server::Seed,
                               to_server::InviteToTable> {
  using variant::variant;
  static constexpr auto schema =
      json::tagged("ToServer", "op", "lobby", "sit", "act", "seed", "invite_to_table");
};

}  // namespace qev::requests
