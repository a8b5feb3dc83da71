// The bots' personalities (BOT_PROFILES) and skill levels (LEVEL_TABLE):
// read-only program data that the poker bots, their think times and chat,
// and the bots of the casino table rooms all read.
//
// Constants and pure functions only; safe on any thread.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string_view>

#include "proto/records/casino_enums.hpp"

namespace qev::poker {

// A bot's skill: rookie, regular, hard, shark, genius (0..4). A seat's level
// 5 means a human and never reaches the bots.
using Level = records::Level;

// One personality. The first six values bend how a bot plays its hand;
// `pace`, `quick` and `tank` its think time; `chattiness` its chat;
// `table_style` and `bet_style` how it plays at the casino tables. `style`
// changes behaviour only when it is 10 (a wildcard, which changes mode every
// hand).
struct BotProfile {
  std::string_view name;
  std::string_view blurb;
  double looseness;
  double aggression;
  double bluffing;
  double stickiness;
  double trapping;
  double bet_size;
  double pace;
  double quick;  // the rate of quick plays
  double tank;   // the rate of long thinks
  double chattiness;
  std::uint8_t style;        // 0..10
  std::uint8_t table_style;  // 0..4
  std::uint8_t bet_style;    // 0..3: flat, small random factor, progression, large random factor

  // The casino tables' names for the rates of quick plays and long thinks.
  constexpr double snap_chance() const { return quick; }
  constexpr double slow_chance() const { return tank; }
};

// The 21 personalities in table order, then the fallback "Bot".
inline constexpr std::array<BotProfile, 22> BOT_PROFILES = {{
    // name, blurb,
    //   looseness aggression bluffing stickiness trapping bet_size pace quick tank chattiness, style table_style bet_style
    {"Ace", "Tight and aggressive: picks good spots and plays them hard.",
     0.95, 1.25, 1, 0, 0.08, 1, 0.85, 0.08, 0.04, 0.9, 0, 0, 1},
    {"Blaze", "A maniac: plays nearly every hand, raises constantly, bluffs a lot.",
     1.8, 1.7, 3, 0.04, 0, 1.25, 0.55, 0.25, 0.01, 1.6, 1, 3, 3},
    {"Cinder", "A trapper: slow-plays big hands and check-raises.",
     1, 0.85, 0.8, 0.02, 0.55, 0.9, 1.05, 0.05, 0.07, 0.8, 5, 0, 2},
    {"Dusk", "A nit: waits patiently for big hands and folds the rest.",
     0.6, 0.9, 0.25, -0.04, 0.1, 0.9, 1.45, 0.03, 0.12, 0.6, 3, 1, 0},
    {"Ember", "Loose and aggressive: lots of hands, lots of pressure.",
     1.45, 1.45, 1.8, 0.02, 0.05, 1, 0.75, 0.12, 0.03, 1.3, 2, 3, 2},
    {"Flint", "A rock: plays solid hands, rarely raises, almost never bluffs.",
     0.75, 0.55, 0.15, 0.03, 0.15, 0.85, 1.1, 0.04, 0.05, 0.5, 4, 1, 1},
    {"Gale", "A gambler: chases draws and loves suited connectors.",
     1.35, 1.1, 1.2, 0.06, 0.05, 1, 0.9, 0.1, 0.05, 1.2, 7, 4, 3},
    {"Hex", "A wildcard: tight one hand, wild the next.",
     1.2, 1.2, 1.5, 0.03, 0.2, 1.1, 1, 0.12, 0.08, 1.1, 10, 4, 2},
    {"Ivy", "A grinder: by the numbers, pot odds every time.",
     1, 1.05, 1, 0, 0.1, 0.95, 1.25, 0.03, 0.1, 0.9, 8, 0, 1},
    {"Jinx", "A calling station: has to see your cards.",
     1.4, 0.6, 0.5, 0.12, 0.05, 0.9, 0.8, 0.15, 0.02, 1.4, 6, 2, 1},
    {"Koda", "A bully: big bets and steady pressure.",
     1.15, 1.5, 1.6, 0, 0, 1.35, 0.85, 0.12, 0.03, 1.2, 9, 3, 3},
    {"Lux", "A flashy pro: tight, aggressive, and bets big for value.",
     0.9, 1.3, 1.1, 0, 0.12, 1.2, 0.95, 0.06, 0.05, 1, 0, 0, 3},
    {"Moss", "Zen and patient: tight, calm, and now and then sneaky.",
     0.8, 0.8, 0.5, 0, 0.25, 0.9, 1.6, 0.02, 0.15, 0.7, 4, 0, 0},
    {"Nova", "Loose and wild: lots of hands, lots of bluffs.",
     1.5, 1.35, 2.2, 0.02, 0, 1.1, 0.7, 0.15, 0.02, 1.3, 2, 3, 2},
    {"Onyx", "Quiet and tricky: slow-plays big hands and says little.",
     0.9, 0.9, 0.7, 0.02, 0.45, 1, 1.2, 0.04, 0.1, 0.3, 5, 0, 1},
    {"Pike", "A hunter: aggressive, check-raises, keeps up the pressure.",
     1.1, 1.4, 1.3, 0, 0.2, 1.15, 0.9, 0.08, 0.06, 1, 9, 0, 2},
    {"Quill", "A careful grinder: thinks every hand all the way through.",
     0.95, 1, 0.9, 0, 0.1, 0.95, 1.35, 0.03, 0.12, 0.9, 8, 0, 1},
    {"Rook", "Tight and methodical: few hands, played with care.",
     0.65, 1, 0.4, -0.03, 0.1, 1, 1.3, 0.04, 0.1, 0.8, 3, 1, 0},
    {"Sage", "Balanced and wise: solid, and hard to read.",
     1, 1.15, 1, 0, 0.12, 1, 1.1, 0.05, 0.07, 1, 0, 0, 1},
    {"Tarn", "Laid back and sticky: plays lots of hands and calls a lot.",
     1.3, 0.7, 0.6, 0.09, 0.05, 0.9, 0.95, 0.1, 0.04, 1.1, 6, 2, 1},
    {"Wren", "Superstitious: lucky charms, hunches, and insurance on every ace.",
     1.1, 1, 1.2, 0.04, 0.1, 1, 1, 0.1, 0.06, 1, 10, 4, 2},
    {"Bot", "Plays the way its level does.",
     1, 1, 1, 0, 0, 1, 1, 0.07, 0.045, 1, 8, 0, 1},
}};

// The fallback row, for a bot whose name matches no personality.
inline constexpr const BotProfile& DEFAULT_PROFILE = BOT_PROFILES.back();

namespace bots {

// The first profile whose name equals `word` ignoring ASCII case (same
// length, letter for letter), else the fallback "Bot". Rooms pass the first
// word of a bot's display name.
const BotProfile& profile_named(std::string_view word);

}  // namespace bots

// What a skill level sets, one entry per level.
struct LevelParams {
  std::uint64_t trials;   // Monte Carlo trials of an equity estimate
  double noise;           // spread added to the estimated strength
  double bluff_base;
  double raise_base;
  double strength_scale;
  double call_shift;
  double think_pace;      // factor on the think time
};

inline constexpr std::array<LevelParams, 5> LEVEL_TABLE = {{
    {150, 0.15, 0.03, 0.25, 0.75, -0.08, 0.82},  // rookie
    {300, 0.07, 0.08, 0.6, 1.0, 0.02, 0.95},     // regular
    {450, 0.05, 0.12, 0.68, 1.03, 0.01, 1.0},    // hard
    {600, 0.03, 0.16, 0.75, 1.05, 0, 1.05},      // shark
    {600, 0.03, 0.16, 0.75, 1.05, 0, 1.12},      // genius
}};

// REQUIRES: a bot's level, rookie to genius.
constexpr const LevelParams& level_params(Level level) {
  assert(static_cast<std::size_t>(level) < LEVEL_TABLE.size());
  return LEVEL_TABLE[static_cast<std::size_t>(level)];
}

// Think-time weight of each street (preflop, flop, turn, river).
inline constexpr std::array<double, 4> THINK_STREET_WEIGHTS = {0, 0.25, 0.4, 0.6};

// The genius's opening width by the number of opponents behind it: index
// 0..5, and the last entry for 6 or more.
inline constexpr std::array<double, 7> GENIUS_WIDTHS = {0.42, 0.42, 0.3, 0.22, 0.17, 0.14, 0.12};

// Chen score values of the high cards Jack, Queen, King, Ace.
inline constexpr std::array<double, 4> CHEN_HIGH_CARDS = {6, 7, 8, 10};

}  // namespace qev::poker
