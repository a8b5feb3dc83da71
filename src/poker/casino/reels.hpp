// The twelve reel machines' shared ground and their classic form: the
// machine catalogue, the allowed stakes and their check, the 5 x 3 window
// drawn through per-reel symbol bands, the 243-ways pay evaluation, and the
// classic round (Bet::Reels), whose three scatters start the machine's
// bonus: a pick-and-dodge board on eight machines, a prize wheel on four.
// Reel Row (reelrow.hpp) and the remastered machines (remaster.hpp) reuse
// the catalogue, the window, the pays and the pick board.
//
// Constants and pure functions of their arguments and the stream they
// advance.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/casino/weighted.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::reels {

inline constexpr std::uint8_t kWild = 6;
inline constexpr std::uint8_t kScatter = 7;
inline constexpr std::uint8_t kBlank = 8;

enum class BonusKind : std::uint8_t { pick = 0, wheel = 1 };

struct Machine {
  std::string_view name;
  BonusKind bonus;
};

inline constexpr std::array<Machine, 12> MACHINES = {{
    {"Varodade Riduv", BonusKind::pick},
    {"Vezo Dav Edireror", BonusKind::pick},
    {"Dizara Ravorid", BonusKind::wheel},
    {"Dored Ovov", BonusKind::wheel},
    {"Dore Rido", BonusKind::pick},
    {"Vavi Zodiro", BonusKind::wheel},
    {"Veza ra Da", BonusKind::pick},
    {"Zuzevavur Urezedo", BonusKind::pick},
    {"Dadirir Uradorad", BonusKind::pick},
    {"Divadi'v Azede", BonusKind::pick},
    {"Vor Oreva Vozar", BonusKind::pick},
    {"Ruzirivar Evudure", BonusKind::wheel},
}};

// The only stakes a spin may have, on every form of the machines.
inline constexpr std::array<std::uint64_t, 12> kStakes = {20,    50,    100,    200,    500,    1'000,
                                                          2'000, 5'000, 10'000, 20'000, 50'000, 100'000};

// PAYS[symbol][count - 3]: multiples for a run over 3, 4 or 5 reels.
inline constexpr std::array<std::array<std::uint64_t, 3>, 6> PAYS = {
    {{5, 10, 25}, {6, 12, 30}, {8, 16, 40}, {10, 25, 60}, {15, 40, 100}, {25, 75, 250}}};

inline constexpr std::uint64_t kClassicScale = 928;

// The prize wheel's twenty slices in times the stake; slice 18 (0) sends
// the round to the inner wheel.
inline constexpr std::array<std::uint64_t, 20> kWheel = {3, 3, 2, 4,  3, 5, 3, 6,  2, 8,
                                                         3, 4, 3, 10, 3, 5, 2, 10, 0, 6};
inline constexpr std::array<std::uint64_t, 8> kInnerWheel = {15, 20, 25, 30, 40, 50, 100, 150};

inline constexpr std::array<Weighted, 5> PICK_CHIPS = {{{30, 30}, {50, 30}, {80, 22}, {119, 12}, {199, 6}}};
inline constexpr std::array<Weighted, 3> PICK_GOLD = {{{500, 50}, {800, 35}, {1500, 15}}};
inline constexpr std::uint64_t kPickFinale = 1500;

// "there's no such machine" above 11, then "a spin is 20 to 100000 chips"
// for a stake off the list.
Check check_spin(std::uint8_t machine, std::uint64_t bet);

// A stake times hundredths, rounded half up; saturating.
std::uint64_t prize(std::uint64_t stake, std::uint64_t x100);

// The symbol of band draw d (0..999) on reel r.
std::uint8_t band_symbol(std::size_t reel, std::uint32_t d);

// Fifteen draws of below(1000), reel 0 to 4 and row 0 to 2 within a reel,
// each mapped through its reel's band.
Grid15 fill_window(FairStream& stream);

// The ways pays of a window: each symbol 0..5 that runs from reel 0 over
// 3 to 5 adjacent reels (wilds standing in) pays
// (stake * ways * scale * PAYS + 5,000) / 10,000; pays of 0 are left out.
// Also gives the number of scatters.
std::pair<std::vector<LineWin>, std::uint8_t> line_pays(const Grid15& window, std::uint64_t stake,
                                                        std::uint64_t scale);

// The pick-and-dodge board: four traps, one extra life, one gold tile and
// nine chip tiles; one life to start; all eleven safe tiles add the finale.
PickBonus pick_bonus(std::uint64_t stake, FairStream& stream, std::span<const Weighted> chips,
                     std::span<const Weighted> gold, std::uint64_t finale_x100);

// The prize wheel, with the inner wheel after slice 18.
WheelBonus wheel_bonus(std::uint64_t stake, FairStream& stream);

// A classic round: a window at the classic scale and, with three scatters,
// the machine's bonus; with `buy`, the bonus alone for seven stakes.
outcome::Reels play(std::uint8_t machine, std::uint64_t stake, bool buy, FairStream& stream);

}  // namespace qev::poker::casino::reels
