// The remastered machines: the third form of the twelve reel machines
// (Bet::Remaster). Each keeps its name, stakes, statistics key and top
// prize, and gains a 5 x 3 grid of weighted symbols, a feature family of its
// own (tumbles with bombs, Hold & Win with coins and collectors, or one of
// four wild respin features), an optional ante, and bought features. Three
// or more scatters on a paid spin hand the round to the machine's Reel Row
// bonus game.
//
// The round (spin), the family plays of one paid spin (play_feature), the
// Hold & Win round, and the three bought rounds. Constants and pure
// functions of their arguments and the stream they advance.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/casino/weighted.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::remaster {

enum class Family : std::uint8_t {
  Tumbles = 0,
  HoldAndWin = 1,
  HotWilds = 2,
  FrozenWilds = 3,
  SpotlightWilds = 4,
  EspressoShots = 5
};

inline constexpr std::uint8_t kWild = 6;
inline constexpr std::uint8_t kScatter = 7;
inline constexpr std::uint8_t kBlank = 8;
inline constexpr std::uint8_t kBomb = 9;
inline constexpr std::uint8_t kCoin = 10;
inline constexpr std::uint8_t kCollector = 11;

struct Remastered {
  Family family;
  std::string_view title;     // the family title the feed shows
  std::uint32_t wild_weight;  // on reels 1 to 3
  std::uint64_t scale;        // ways scale
  std::uint64_t chance_pct;
  std::uint64_t special_pct;
  std::uint64_t build_pct;     // 0: no bonus round that builds
  std::uint32_t ante_scatter;  // the scatter's weight with the ante
};

inline constexpr std::array<Remastered, 12> kCatalogue = {{
    {Family::HotWilds, "Hot Wilds", 1'200, 267, 200, 753, 0, 3'057},
    {Family::HoldAndWin, "Pearl Hold & Win", 2'500, 300, 200, 3'650, 6'670, 3'054},
    {Family::Tumbles, "Cosmic Tumbles", 2'500, 209, 189, 175, 10'280, 2'921},
    {Family::Tumbles, "Candy Tumbles", 2'500, 222, 189, 169, 9'780, 2'919},
    {Family::HoldAndWin, "Nugget Hold & Win", 2'500, 304, 200, 3'585, 6'270, 3'060},
    {Family::Tumbles, "Neon Tumbles", 2'500, 223, 189, 169, 9'860, 2'918},
    {Family::HoldAndWin, "Scarab Hold & Win", 2'500, 300, 200, 3'650, 6'680, 3'055},
    {Family::FrozenWilds, "Frozen Wilds", 2'200, 387, 200, 563, 0, 3'053},
    {Family::Tumbles, "Bubbling Tumbles", 2'500, 223, 189, 170, 9'820, 2'923},
    {Family::HoldAndWin, "Hoard Hold & Win", 2'500, 308, 200, 3'587, 6'300, 3'053},
    {Family::EspressoShots, "Espresso Shots", 1'800, 234, 200, 1'597, 0, 3'051},
    {Family::SpotlightWilds, "Spotlight Wilds", 2'000, 227, 200, 511, 0, 3'053},
}};

// Coin values in hundredths of the stake, walked in this order (2,500
// before 2,000), drawn with below(995).
inline constexpr std::array<Weighted, 10> HW_COINS = {{{50, 300},
                                                       {100, 260},
                                                       {200, 180},
                                                       {300, 100},
                                                       {500, 70},
                                                       {1'000, 40},
                                                       {2'500, 14},
                                                       {2'000, 20},
                                                       {5'000, 9},
                                                       {20'000, 2}}};
// Booster values of the building round, drawn with below(100).
inline constexpr std::array<Weighted, 5> HW_BOOSTS = {{{50, 40}, {100, 30}, {200, 18}, {500, 9}, {1'000, 3}}};
// Bomb multiples, drawn with below(1000); machine 2 adds 500 : 1 (below(1001)).
inline constexpr std::array<Weighted, 12> kBombs = {{{2, 400},
                                                     {3, 240},
                                                     {4, 140},
                                                     {5, 90},
                                                     {8, 54},
                                                     {10, 34},
                                                     {15, 18},
                                                     {20, 12},
                                                     {25, 7},
                                                     {50, 3},
                                                     {100, 2},
                                                     {500, 1}}};

// A cell of the grid: its symbol and its value (a bomb's multiple, a coin's
// hundredths of the stake; 0 otherwise).
struct Cell {
  std::uint8_t symbol = kBlank;
  std::uint32_t value = 0;
  bool operator==(const Cell&) const = default;
};
using Grid = std::array<Cell, 15>;

// Refuses in this order: reels::check_spin's texts; "Reel Row's machines
// haven't that feature any more" for wild; "Ante goes with a spin, not a
// feature"; "that machine hasn't a bonus round that builds".
Check check(std::uint8_t machine, std::uint64_t stake, Feature feature, bool ante);

// The percent of the stake a round costs (125 for a spin with the ante); 0
// for a combination that check refuses.
std::uint64_t cost_percent(std::uint8_t machine, Feature feature, bool ante);
std::uint64_t cost(std::uint8_t machine, std::uint64_t stake, Feature feature, bool ante);

// The cell weight of symbol 0..11 on the reel for the paid spin's draws.
std::uint32_t cell_weight(std::uint8_t machine, std::size_t reel, bool ante, std::uint8_t symbol);

// One cell of the paid spin: below(100,000) over cell_weight; a bomb or coin
// draws its value right after.
Cell draw_cell(std::uint8_t machine, std::size_t reel, bool ante, FairStream& stream);

// One cell of the bought free spins: below(100,000) over their own weights;
// a bomb draws its value right after.
Cell draw_symbol(std::uint8_t machine, std::size_t reel, FairStream& stream);

std::uint32_t bomb_value(std::uint8_t machine, FairStream& stream);
std::uint32_t coin_value(FairStream& stream);
std::uint32_t boost_value(FairStream& stream);

// The 243-ways pays with reel multipliers (0 counting as 1): pay =
// (stake * scale * M * ways * PAYS + 5,000) / 10,000 with M the product of
// the multipliers of the reels the run covers.
std::vector<LineWin> ways_pays(const Grid& grid, const std::array<std::uint8_t, 5>& reel_x, std::uint64_t stake,
                               std::uint64_t scale);

struct RemasterPlay {
  std::vector<RemasterStep> steps{};  // at least one
  std::uint64_t ways_won = 0;
  std::uint32_t bombs = 0;
  std::uint64_t collected = 0;
  std::optional<HoldRound> hold{};
  std::uint8_t scatters = 0;
};

// One paid spin's grids, played by the machine's family.
RemasterPlay play_feature(std::uint8_t machine, std::uint64_t stake, bool ante, bool special, std::uint64_t pool,
                          FairStream& stream);

// The Hold & Win round from `start`.
HoldRound hold_round(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool, std::vector<HoldCoin> start,
                     FairStream& stream);

// The bought rounds: the free spins of a Tumbles machine (build), the Hold &
// Win start (special) and the building Hold & Win (build) of a Hold & Win
// machine.
std::pair<std::vector<RemasterStep>, std::vector<FreeSpin>> free_spins(std::uint8_t machine, std::uint64_t stake,
                                                                       FairStream& stream);
HoldRound hold_start(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool, FairStream& stream);
HoldRound building_hold(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool, FairStream& stream);

// Works out what a played round pays: the free spins' pays, or the ways
// pays times the bombs; the collectors, the Hold & Win round and the Reel
// Row bonus; cut to the machine's win limit (25,000 stakes on a progressive
// machine, else the larger of its top prize and 5,000 stakes; `capped` tells);
// then the progressive amounts on top, and the payout cap.
void settle(outcome::Remaster& round);

// A remastered round. REQUIRES: the bet passed check.
outcome::Remaster spin(std::uint8_t machine, std::uint64_t stake, Feature feature, bool ante, FairStream& stream,
                       std::uint64_t pool);

// The values of the bombs (symbol 9) in the three rows of each column of
// [first, end), summed; columns beyond the fifth are not there.
std::uint64_t column_cash(const Grid& grid, std::size_t first, std::size_t end);

// What grid_scan looks for in a cell.
enum class Scan : std::uint8_t {
  wilds,             // symbol 6
  not_wilds,         // any other symbol
  scatter_or_bomb,   // symbol 7 or 9
  valued,            // a value above 0
};

// The (column, row) positions of the cells that pass `test`, column by
// column from `first` and top to bottom; the scan ends after the fifth
// column.
std::vector<std::pair<std::size_t, std::size_t>> grid_scan(const Grid& grid, std::size_t first, Scan test);

// Internal to the remastered machines' files.
namespace detail {
RemasterStep step_of(const Grid& grid, const std::array<std::uint8_t, 5>& reel_x, std::vector<LineWin> wins);
// Marks, for each win over the first `count` reels, the cells of those reels
// holding its symbol or a wild.
std::array<bool, 15> winning_cells(const Grid& grid, const std::vector<LineWin>& wins);
std::uint32_t bomb_sum(const Grid& grid);
// Tumbles the marked cells away: reel by reel, as many new cells as were
// marked are drawn (draw(reel)) and land on top of the cells kept.
void refill(Grid& grid, const std::array<bool, 15>& marked, const std::function<Cell(std::size_t)>& draw);
unsigned scatter_count(const Grid& grid);
}  // namespace detail

}  // namespace qev::poker::casino::remaster
