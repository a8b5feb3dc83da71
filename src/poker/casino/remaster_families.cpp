// The feature families of the remastered machines: what one paid spin's
// grid does after the reels land, and the Hold & Win round.
#include <algorithm>

#include "poker/casino/chips.hpp"
#include "poker/casino/reelrow.hpp"
#include "poker/casino/remaster.hpp"

namespace qev::poker::casino::remaster {
namespace {

using detail::step_of;
using ReelX = std::array<std::uint8_t, 5>;

constexpr std::size_t kTumbleSteps = 40;
// Counts the first grid too, so a chain has at most 20 respins after it.
constexpr std::size_t kRespinSteps = 21;

bool is_wild(const Cell& c) { return c.symbol == kWild; }

// Draws cell by cell, three rows to a reel, so cell / 3 is the reel and cell % 3 the row
// throughout these functions.
Grid fill_grid(std::uint8_t machine, bool ante, FairStream& stream) {
  Grid grid;
  for (std::size_t cell = 0; cell < 15; ++cell) grid[cell] = draw_cell(machine, cell / 3, ante, stream);
  return grid;
}

// A redraw of the wild families: the symbol alone.
Cell redraw(std::uint8_t machine, std::size_t cell, bool ante, FairStream& stream) {
  return Cell{draw_cell(machine, cell / 3, ante, stream).symbol, 0};
}

void make_wild(Cell& c) { c = Cell{kWild, 0}; }

Grid15 symbols_of(const Grid& grid) {
  Grid15 out;
  for (std::size_t i = 0; i < 15; ++i) out[i] = grid[i].symbol;
  return out;
}

// Changes the grid already drawn, before anything is paid, so that the family's feature has
// something to work on. The draws made here come after the whole grid's draws on the same stream.
void special_placement(std::uint8_t machine, Family family, Grid& grid, FairStream& stream) {
  switch (family) {
    case Family::Tumbles: {
      // Up to three bombs go on distinct cells; scatters and bombs already there are left out, so
      // none is overwritten.
      std::vector<std::size_t> cells;
      for (std::size_t i = 0; i < 15; ++i)
        if (grid[i].symbol != kScatter && grid[i].symbol != kBomb) cells.push_back(i);
      for (int k = 0; k < 3 && !cells.empty(); ++k) {
        const std::uint32_t i = stream.below(static_cast<std::uint32_t>(cells.size()));
        const std::size_t cell = cells[i];
        cells.erase(cells.begin() + i);
        grid[cell] = Cell{kBomb, bomb_value(machine, stream)};
      }
      break;
    }
    // One wild in a random row of reel 2, the middle reel.
    case Family::HotWilds: make_wild(grid[2 * 3 + stream.below(3)]); break;
    case Family::FrozenWilds: {
      // Cells 3 to 11 are reels 1 to 3. Cells already wild are left out, so each placement adds a
      // wild, and the loop stops early when no cell is left.
      std::vector<std::size_t> cells;
      for (std::size_t i = 3; i < 12; ++i)
        if (!is_wild(grid[i])) cells.push_back(i);
      for (int k = 0; k < 2 && !cells.empty(); ++k) {
        const std::uint32_t i = stream.below(static_cast<std::uint32_t>(cells.size()));
        make_wild(grid[cells[i]]);
        cells.erase(cells.begin() + i);
      }
      break;
    }
    // The wild starts on reel 4, the far right, which gives it the longest walk to the left.
    case Family::SpotlightWilds: make_wild(grid[4 * 3 + stream.below(3)]); break;
    case Family::EspressoShots: {
      // One wild each on reels 1 and 3, with the rows drawn separately.
      const std::uint32_t first = stream.below(3);
      make_wild(grid[1 * 3 + first]);
      const std::uint32_t second = stream.below(3);
      make_wild(grid[3 * 3 + second]);
      break;
    }
    // Hold & Win gets no placement and takes nothing from the stream.
    case Family::HoldAndWin: break;
  }
}

// Adds the step's pays to the round's total before the step is moved into the list, so ways_won
// covers every recorded grid.
void add_step(RemasterPlay& play, RemasterStep step) {
  for (const LineWin& w : step.wins) play.ways_won = sat_add(play.ways_won, w.pay);
  play.steps.push_back(std::move(step));
}

// Pays a grid, replaces its winning cells and repeats until a grid wins nothing or the step limit
// is reached. Bombs and scatters are read from the last recorded grid only, and the bomb sum is
// reported here without being applied to ways_won.
void tumbles(std::uint8_t machine, std::uint64_t stake, bool ante, Grid grid, RemasterPlay& play,
             FairStream& stream) {
  const std::uint64_t scale = kCatalogue[machine].scale;
  Grid last;
  for (;;) {
    auto wins = ways_pays(grid, {}, stake, scale);
    // Has to come before wins is moved into the step.
    const auto marked = detail::winning_cells(grid, wins);
    const bool won = !wins.empty();
    add_step(play, step_of(grid, {}, std::move(wins)));
    last = grid;
    if (!won) break;
    detail::refill(grid, marked, [&](std::size_t reel) { return draw_cell(machine, reel, ante, stream); });
    // Tested after the refill, so at the limit the new grid is dropped unpaid and last stays the
    // last one shown.
    if (play.steps.size() == kTumbleSteps) break;
  }
  play.bombs = play.ways_won > 0 ? detail::bomb_sum(last) : 0;
  play.scatters = static_cast<std::uint8_t>(detail::scatter_count(last));
}

// Pays the single grid, then takes one of two paths: six or more coins start the hold round, while
// fewer coins with a collector pay the coin sum at once. Fewer coins without a collector add
// nothing.
void hold_and_win(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool, const Grid& grid, RemasterPlay& play,
                  FairStream& stream) {
  add_step(play, step_of(grid, {}, ways_pays(grid, {}, stake, kCatalogue[machine].scale)));
  play.scatters = static_cast<std::uint8_t>(detail::scatter_count(grid));
  std::vector<HoldCoin> coins;
  std::uint64_t coin_sum = 0;
  std::vector<std::uint8_t> collector_rows;
  for (std::uint8_t cell = 0; cell < 15; ++cell) {
    if (grid[cell].symbol == kCoin) {
      coins.push_back({grid[cell].value, static_cast<std::uint8_t>(cell / 3), static_cast<std::uint8_t>(cell % 3)});
      coin_sum += grid[cell].value;
    }
    // Only the row is kept, because the hold round below is given every collector on reel 4.
    if (grid[cell].symbol == kCollector) collector_rows.push_back(cell % 3);
  }
  if (coins.size() >= 6) {
    const auto value = static_cast<std::uint32_t>(std::min<std::uint64_t>(coin_sum, UINT32_MAX));
    // Each collector enters with the coin sum alone, not counting other collectors. Six coins of
    // 100 and two collectors start the round at 600 + 600 + 600 = 1,800.
    for (std::uint8_t row : collector_rows) coins.push_back({value, 4, row, 0, true});
    play.hold = hold_round(machine, stake, pool, std::move(coins), stream);
  } else if (!collector_rows.empty()) {
    // Coin values are hundredths of the stake. Coins adding up to 350 with two collectors at a
    // stake of 200 give 700 * 200 / 100 = 1,400.
    play.collected = mul_div_round(sat_mul(coin_sum, collector_rows.size()), stake, 100);
  }
}

void hot_wilds(std::uint8_t machine, std::uint64_t stake, Grid grid, RemasterPlay& play, FairStream& stream) {
  // A copy from before the expansion, so the step can also show the grid as it landed.
  const Grid landed = grid;
  ReelX reel_x{};
  bool expanded = false;
  for (std::size_t reel = 1; reel <= 3; ++reel) {
    auto* first = grid.begin() + static_cast<std::ptrdiff_t>(reel * 3);
    if (!std::any_of(first, first + 3, is_wild)) continue;
    std::for_each(first, first + 3, make_wild);
    // Drawn only for a reel that holds a wild, in reel order. Of 100 draws, 60 give a multiplier
    // of 2, 30 give 3 and 10 give 5; a reel without wilds keeps 0.
    const std::uint32_t d = stream.below(100);
    reel_x[reel] = d < 60 ? 2 : d < 90 ? 3 : 5;
    expanded = true;
  }
  RemasterStep step = step_of(grid, reel_x, ways_pays(grid, reel_x, stake, kCatalogue[machine].scale));
  if (expanded) step.landed = symbols_of(landed);
  add_step(play, std::move(step));
}

// Every wild stays frozen for the rest of the chain while the other cells are redrawn. The chain
// goes on only as long as a grid brings a new wild.
void frozen_wilds(std::uint8_t machine, std::uint64_t stake, bool ante, Grid grid, RemasterPlay& play,
                  FairStream& stream) {
  std::array<bool, 15> frozen{};
  std::vector<std::pair<std::uint8_t, std::uint8_t>> held;
  for (;;) {
    RemasterStep step = step_of(grid, {}, ways_pays(grid, {}, stake, kCatalogue[machine].scale));
    bool froze = false;
    for (std::size_t i = 0; i < 15; ++i) {
      if (is_wild(grid[i]) && !frozen[i]) frozen[i] = froze = true;
    }
    // Still the cells frozen before this grid was drawn; the wilds that froze just now enter the
    // list below and show as held from the next step on.
    step.held = held;
    add_step(play, std::move(step));
    if (!froze) break;
    held.clear();
    for (std::size_t i = 0; i < 15; ++i)
      if (frozen[i]) held.emplace_back(static_cast<std::uint8_t>(i / 3), static_cast<std::uint8_t>(i % 3));
    // Skipping frozen cells is what keeps their wilds in place.
    for (std::size_t i = 0; i < 15; ++i)
      if (!frozen[i]) grid[i] = redraw(machine, i, ante, stream);
    if (play.steps.size() == kRespinSteps) break;
  }
}

// Wilds walk one reel to the left on each respin, and a redraw may bring new ones. A wild on cell
// 13 (reel 4, row 1) moves to 10, 7, 4 and 1, then leaves; the chain ends at the first grid
// without a wild.
void spotlight_wilds(std::uint8_t machine, std::uint64_t stake, bool ante, Grid grid, RemasterPlay& play,
                     FairStream& stream) {
  for (;;) {
    add_step(play, step_of(grid, {}, ways_pays(grid, {}, stake, kCatalogue[machine].scale)));
    if (!std::any_of(grid.begin(), grid.end(), is_wild)) break;
    // All targets are worked out before any cell changes, since the grid is rewritten in place.
    std::array<bool, 15> walked{};
    for (std::size_t i = 3; i < 15; ++i)
      if (is_wild(grid[i])) walked[i - 3] = true;  // one reel to the left; reel 0's wilds leave
    for (std::size_t i = 0; i < 15; ++i) {
      if (walked[i])
        make_wild(grid[i]);
      else
        grid[i] = redraw(machine, i, ante, stream);
    }
    if (play.steps.size() == kRespinSteps) break;
  }
}

// A wild on reels 1 to 3 fills its reel, and that reel is held for exactly one respin. The chain
// ends when no reel expands anew.
void espresso_shots(std::uint8_t machine, std::uint64_t stake, bool ante, Grid grid, RemasterPlay& play,
                    FairStream& stream) {
  std::array<bool, 5> hold{};
  for (;;) {
    const Grid before = grid;
    std::array<bool, 5> expanded{};
    bool changed = false;
    for (std::size_t reel = 1; reel <= 3; ++reel) {
      // A held reel is still full of wilds but must not count as expanded again, or the chain
      // would hold it until the step limit.
      if (hold[reel]) continue;
      auto* first = grid.begin() + static_cast<std::ptrdiff_t>(reel * 3);
      if (!std::any_of(first, first + 3, is_wild)) continue;
      // A reel that landed fully wild looks the same after expanding, so it triggers a respin but
      // needs no separate landed grid.
      if (!std::all_of(first, first + 3, is_wild)) changed = true;
      std::for_each(first, first + 3, make_wild);
      expanded[reel] = true;
    }
    RemasterStep step = step_of(grid, {}, ways_pays(grid, {}, stake, kCatalogue[machine].scale));
    for (std::size_t i = 0; i < 15; ++i)
      if (hold[i / 3]) step.held.emplace_back(static_cast<std::uint8_t>(i / 3), static_cast<std::uint8_t>(i % 3));
    if (changed) step.landed = symbols_of(before);
    add_step(play, std::move(step));
    if (std::none_of(expanded.begin(), expanded.end(), [](bool b) { return b; })) break;
    // Replaces the old holds rather than adding to them. If reel 1 is held and reel 3 expands, the
    // next grid keeps reel 3 and redraws reel 1.
    hold = expanded;
    for (std::size_t i = 0; i < 15; ++i)
      if (!hold[i / 3]) grid[i] = redraw(machine, i, ante, stream);
    if (play.steps.size() == kRespinSteps) break;
  }
}

}  // namespace

// Everything random comes from one stream in a fixed order: the grid, the special placement, then
// the family's own draws. Changing that order changes the result for the same seed.
RemasterPlay play_feature(std::uint8_t machine, std::uint64_t stake, bool ante, bool special, std::uint64_t pool,
                          FairStream& stream) {
  const Family family = kCatalogue[machine].family;
  Grid grid = fill_grid(machine, ante, stream);
  if (special) special_placement(machine, family, grid, stream);
  RemasterPlay play;
  switch (family) {
    case Family::Tumbles: tumbles(machine, stake, ante, grid, play, stream); return play;
    case Family::HoldAndWin: hold_and_win(machine, stake, pool, grid, play, stream); return play;
    default: break;
  }
  // The wild families count scatters before anything expands or respins.
  play.scatters = static_cast<std::uint8_t>(detail::scatter_count(grid));
  switch (family) {
    case Family::HotWilds: hot_wilds(machine, stake, grid, play, stream); break;
    case Family::FrozenWilds: frozen_wilds(machine, stake, ante, grid, play, stream); break;
    case Family::SpotlightWilds: spotlight_wilds(machine, stake, ante, grid, play, stream); break;
    // Espresso Shots is the only family left here, as Tumbles and Hold & Win have returned above.
    default: espresso_shots(machine, stake, ante, grid, play, stream); break;
  }
  return play;
}

// Plays respins until three in a row bring nothing or all 15 cells are taken. One running total is
// enough, because a value here never changes once it has landed. Each coin's reel and row must lie
// within the 15 cells, as they index taken unchecked.
HoldRound hold_round(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool, std::vector<HoldCoin> start,
                     FairStream& stream) {
  HoldRound round;
  std::array<bool, 15> taken{};
  std::uint64_t total = 0;
  std::size_t count = 0;
  for (const HoldCoin& c : start) {
    // Counts cells, not coins, so two entries on one cell fill it once while both values enter the
    // total.
    if (!taken[c.reel * 3 + c.row]) ++count;
    taken[c.reel * 3 + c.row] = true;
    total = sat_add(total, c.x100);
  }
  round.start = std::move(start);
  for (int left = 3; left > 0 && count < 15;) {
    std::vector<HoldCoin> coins, collectors;
    for (std::uint8_t cell = 0; cell < 15; ++cell) {
      if (taken[cell]) continue;
      const std::uint32_t d = stream.below(1000);
      const auto reel = static_cast<std::uint8_t>(cell / 3), row = static_cast<std::uint8_t>(cell % 3);
      if (d < 36)
        coins.push_back({coin_value(stream), reel, row});
      else if (d < 43)
        collectors.push_back({0, reel, row, 0, true});
    }
    // Coins go into the total before the collectors, so a collector also takes the coins that
    // landed in the same respin.
    for (const HoldCoin& c : coins) {
      taken[c.reel * 3 + c.row] = true;
      total = sat_add(total, c.x100);
    }
    for (HoldCoin& c : collectors) {
      // A collector is worth everything so far and so doubles the total until it is capped: from
      // 1,000, the first makes it 2,000 and a second 4,000.
      c.x100 = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
      total = sat_add(total, c.x100);
      taken[c.reel * 3 + c.row] = true;
    }
    count += coins.size() + collectors.size();
    left = coins.empty() && collectors.empty() ? left - 1 : 3;
    // The collectors follow the coins, so the list is in the order of settling, not of cells.
    coins.insert(coins.end(), collectors.begin(), collectors.end());
    round.respins.push_back(std::move(coins));
  }
  round.grand = count == 15;
  if (round.grand) {
    const bool progressive = reelrow::TOP_PRIZES[machine].progressive;
    // A progressive machine pays a share of its pool by stake, in full from 10,000 up: a stake of
    // 2,500 wins a quarter. The others pay 1,000 times the stake.
    round.grand_won =
        progressive ? mul_div(pool, std::min<std::uint64_t>(stake, 10'000), 10'000) : sat_mul(stake, 1'000);
  }
  round.won = mul_div_round(total, stake, 100);
  return round;
}

}  // namespace qev::poker::casino::remaster
