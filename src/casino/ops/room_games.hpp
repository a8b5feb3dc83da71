// What the requests, the tick and the departures need to know of each of
// the five casino table games, so that the same code serves them all:
// where its rooms live in the casino's tables, its log target and texts,
// its house tables, and how its lobby list is sent. Only the games whose
// members open tables (blackjack and dominó) keep each table's last use;
// only craps, baccarat and roulette take a whole layout of bets per round.
//
// Thread safety: constants, and accessors of the casino's tables (on its
// executor).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "casino/tables.hpp"
#include "proto/records/casino_enums.hpp"

namespace qev::casino::rooms {

namespace pt = poker::tables;
using records::TableGame;

// A table id to the service-clock time of its last use.
using LastUse = std::map<std::uint64_t, std::uint64_t>;

template <class G>
concept KeepsLastUse = requires(Tables& t) { G::last_use(t); };

// A house table of a game that takes bets between two limits.
struct HouseTable {
  std::string_view name;
  std::uint64_t min_bet = 0, max_bet = 0;
};

template <class R>
struct Game;

template <>
struct Game<pt::BjRoom> {
  static constexpr TableGame kind = TableGame::blackjack;
  static constexpr std::string_view target = "qev_server::poker::bj";
  static constexpr std::array<HouseTable, 3> house = {
      {{"Hearth", 10, 1'000}, {"High Limit", 500, 100'000}, {"Crown Room", 10'000, 10'000'000}}};
  static auto& rooms(Tables& t) { return t.bj_rooms; }
  static std::uint64_t& last_id(Tables& t) { return t.bj_last_id; }
  // Tables members opened close when unused for long (rooms_tick.hpp).
  static LastUse& last_use(Tables& t) { return t.bj_last_watched; }
  static constexpr std::string_view idle_closed = "blackjack: a table nobody used for half an hour closed";
  using List = poker::msg::BjTables;
};

template <>
struct Game<pt::CrapsRoom> {
  static constexpr TableGame kind = TableGame::craps;
  static constexpr std::string_view target = "qev_server::poker::craps_tables";
  static constexpr std::string_view gone = "craps: someone who went was stood up";
  static constexpr std::array<HouseTable, 3> house = {
      {{"Lucky Sevens", 10, 1'000}, {"High Rollers", 500, 100'000}, {"Sky Rollers", 10'000, 10'000'000}}};
  static auto& rooms(Tables& t) { return t.craps_rooms; }
  static std::uint64_t& last_id(Tables& t) { return t.craps_last_id; }
  using List = poker::msg::CrapsTables;
  // The layout's round and what a late layout is told.
  static std::uint64_t round_no(const pt::CrapsRoom& r) { return r.roll_no; }
  static constexpr std::string_view late = "the dice rolled just then: your bets are as the table shows them";
  static constexpr std::string_view on = "the layout";
};

template <>
struct Game<pt::BacRoom> {
  static constexpr TableGame kind = TableGame::baccarat;
  static constexpr std::string_view target = "qev_server::poker::bac_tables";
  static constexpr std::string_view gone = "baccarat: someone who went was stood up";
  static constexpr std::array<HouseTable, 3> house = {
      {{"Salon Privé", 10, 1'000}, {"Black Pearl", 500, 100'000}, {"Imperial Salon", 10'000, 10'000'000}}};
  static auto& rooms(Tables& t) { return t.bac_rooms; }
  static std::uint64_t& last_id(Tables& t) { return t.bac_last_id; }
  using List = poker::msg::BacTables;
  static std::uint64_t round_no(const pt::BacRoom& r) { return r.coup_no; }
  static constexpr std::string_view late = "the cards came just then: your bets are as the table shows them";
  static constexpr std::string_view on = "the table";
};

template <>
struct Game<pt::RlRoom> {
  static constexpr TableGame kind = TableGame::roulette;
  static constexpr std::string_view target = "qev_server::poker::rl_tables";
  static constexpr std::string_view gone = "roulette: someone who went was stood up";
  // The high-roller table runs 100 to 500,000, unlike the other games'.
  static constexpr std::array<HouseTable, 3> house = {
      {{"Monte Carlo", 10, 1'000}, {"Riviera High Rollers", 100, 500'000}, {"Grand Salle", 10'000, 10'000'000}}};
  static auto& rooms(Tables& t) { return t.rl_rooms; }
  static std::uint64_t& last_id(Tables& t) { return t.rl_last_id; }
  using List = poker::msg::RlTables;
  static std::uint64_t round_no(const pt::RlRoom& r) { return r.spin_no; }
  static constexpr std::string_view late = "the ball went just then: your chips are as the table shows them";
  static constexpr std::string_view on = "the table";
};

// A dominó house table: its kind and ante.
struct DomHouseTable {
  std::string_view name;
  records::Kind kind = records::Kind::pairs;
  std::uint64_t ante = 0;
};

template <>
struct Game<pt::DomRoom> {
  static constexpr TableGame kind = TableGame::domino;
  static constexpr std::string_view target = "qev_server::poker::dom_tables";
  static constexpr std::array<DomHouseTable, 5> house = {{{"Café Habana", records::Kind::pairs, 100},
                                                          {"El Malecón", records::Kind::solo, 500},
                                                          {"Tropicana", records::Kind::pairs, 5'000},
                                                          {"Crown Room", records::Kind::pairs, 100'000},
                                                          {"El Presidente", records::Kind::pairs, 1'000'000}}};
  static auto& rooms(Tables& t) { return t.dom_rooms; }
  static std::uint64_t& last_id(Tables& t) { return t.dom_last_id; }
  static LastUse& last_use(Tables& t) { return t.dom_last_watched; }
  static constexpr std::string_view idle_closed = "dominó: a table nobody used for half an hour closed";
  using List = poker::msg::DomTables;
};

}  // namespace qev::casino::rooms
