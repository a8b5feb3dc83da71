// Booking a finished casino round on a member's Record: statistics under the
// round's game key, XP on a logarithmic scale of the wager, embers (the
// tier's share of the house's expected take), the achievements every round
// and each game can earn, and the daily missions.
//
// Constants and functions that change only the record they are given; they
// take the day they book on. None fails.
#pragma once

#include <array>
#include <cstdint>

#include "poker/casino/outcome.hpp"
#include "poker/progress/record.hpp"

namespace qev::poker::progress {

using casino::CasinoGame;

struct XpRule {
  CasinoGame game;      // what the round counts as for missions and embers
  std::uint64_t least;  // wagers at or below earn the base
  std::uint64_t most;   // wagers at or above earn 1.5 x the base
  std::uint64_t base;   // tenths of XP
};

// By Outcome variant, in variant order.
inline constexpr std::array<XpRule, 13> XP_RULES = {{
    {CasinoGame::slots, 1, 5'000, 10},
    {CasinoGame::blackjack, 10, 100'000, 30},
    {CasinoGame::roulette, 1, 1'000'000, 50},
    {CasinoGame::baccarat, 10, 175'000, 40},
    {CasinoGame::craps, 5, 500'000'000, 20},
    {CasinoGame::dice, 1, 100'000, 10},
    {CasinoGame::keno, 1, 100'000, 30},
    {CasinoGame::reels, 20, 100'000, 10},
    {CasinoGame::dragon, 20, 100'000, 10},
    {CasinoGame::reels, 20, 100'000, 10},
    {CasinoGame::reels, 20, 100'000, 10},
    {CasinoGame::plinko, 1, 100'000, 10},
    {CasinoGame::domino, 10, 10'000'000, 60},
}};

// The house edge of each game in basis points, for embers (not the take the
// casino service collects).
inline constexpr std::array<std::uint64_t, 11> EMBER_EDGE = {100, 50, 270, 106, 141, 100, 500, 100, 100, 100, 300};

// round((1 + t / 2) * base) tenths, t the wager's place between the rule's
// least and most on a logarithmic scale.
std::uint64_t wager_tenths(const XpRule& rule, std::uint64_t wagered);

// Books one finished round: statistics, XP, embers, achievements, missions.
ProgressTally record_round(Record& record, const casino::Outcome& outcome, std::uint64_t day);

// Grants the achievements of the round's own game.
void game_achievements(const casino::Outcome& outcome, Record& record, ProgressTally& tally);

}  // namespace qev::poker::progress
