// Craps as the casino plays it: the bets a player can have on the layout,
// when each may be made, raised or taken down, the two fair dice, and how
// one roll decides the bets and moves the point. The one-player game and the
// craps room keep a CrapsGame per player and decide each roll here. No
// chips are moved here: the caller charges or refunds the difference of two
// bet totals and credits what a roll returns.
//
// Pure functions of their arguments and the stream they advance.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::craps {

// The place numbers and hardways, in the order of CrapsBets::place/hard.
inline constexpr std::array<std::uint8_t, 6> kPlaceNumbers = {4, 5, 6, 8, 9, 10};
inline constexpr std::array<std::uint8_t, 4> kHardNumbers = {4, 6, 8, 10};

// The most one player may have on the table at once.
inline constexpr std::uint64_t kTableMost = 500'000'000;

// On the wire the CrapsState of the casino's craps reply.
struct CrapsGame {
  std::optional<std::uint8_t> point{};  // 4, 5, 6, 8, 9 or 10 while one is on
  CrapsBets bets{};
  std::uint32_t streak = 0;  // points made in a row by this shooter
  bool operator==(const CrapsGame&) const = default;
  static constexpr auto schema = json::record("CrapsState",
      json::field<&CrapsGame::point>("point"),
      json::field<&CrapsGame::bets>("bets"),
      json::field<&CrapsGame::streak>("streak"));
};

// The odds behind the pass line may be this many times the pass line: 3
// on 4 and 10, 4 on 5 and 9, 5 on 6 and 8.
std::uint64_t odds_times(std::uint8_t point);

// The sum of all seventeen amounts, saturating.
std::uint64_t total_staked(const CrapsBets& bets);
bool is_empty(const CrapsBets& bets);

// "Place 4" ... "Place 10" for i = 0..5; "Hard 4" ... "Hard 10" for i = 0..3.
std::string place_label(std::size_t i);
std::string hard_label(std::size_t i);
// (label, amount) for every place number or hardway, in list order.
std::vector<std::pair<std::string, std::uint64_t>> place_labels(const CrapsBets& bets);
std::vector<std::pair<std::string, std::uint64_t>> hard_labels(const CrapsBets& bets);

// Whether a player in this game may replace the bets on the layout by
// `next`: the table limit, then the rules of the line bets and their odds
// while a point is on or off. Place, hardway and one-roll bets are free.
Check check_bets(const CrapsGame& game, const CrapsBets& next);

// Two dice, each below(6) + 1, the first drawn first.
std::array<std::uint8_t, 2> roll_dice(FairStream& stream);

// Decides a roll of d1 and d2 (each 1..6): the game after the roll and the
// roll's record. Never fails.
std::pair<CrapsGame, outcome::Craps> settle(const CrapsGame& game, std::uint8_t d1, std::uint8_t d2);

// roll_dice, then settle.
std::pair<CrapsGame, outcome::Craps> roll(const CrapsGame& game, FairStream& stream);

}  // namespace qev::poker::casino::craps
