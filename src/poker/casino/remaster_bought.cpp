// The bought rounds of the remastered machines: the free spins of the
// Tumbles machines, and the Hold & Win start and the building Hold & Win of
// the Hold & Win machines. None hands over to the Reel Row bonus.
#include <algorithm>

#include "poker/casino/chips.hpp"
#include "poker/casino/reelrow.hpp"
#include "poker/casino/remaster.hpp"

namespace qev::poker::casino::remaster {
namespace {

constexpr unsigned kFreeSpins = 10;
// Caps the spins played in one round, those added by scatters included; spins still owed when it
// is reached are not played.
constexpr unsigned kMaxSpins = 30;
constexpr unsigned kMoreSpins = 5;
constexpr std::size_t kGridsPerSpin = 40;

// Compares before adding, so the sum stops at UINT32_MAX instead of wrapping round.
std::uint32_t add32(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }
std::uint32_t cap32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

// Six coins on six distinct cells, each cell then its value, sorted by reel
// then row.
std::vector<HoldCoin> six_coins(FairStream& stream) {
  // Cells are numbered reel * 3 + row, so cell 7 is reel 2, row 1. Drawing an index and erasing
  // that entry keeps the six cells distinct; the range shrinks from 15 to 10 along the way.
  std::vector<std::uint8_t> cells(15);
  for (std::uint8_t i = 0; i < 15; ++i) cells[i] = i;
  std::vector<HoldCoin> coins;
  for (int k = 0; k < 6; ++k) {
    const std::uint32_t i = stream.below(static_cast<std::uint32_t>(cells.size()));
    const std::uint8_t cell = cells[i];
    cells.erase(cells.begin() + i);
    coins.push_back({coin_value(stream), static_cast<std::uint8_t>(cell / 3), static_cast<std::uint8_t>(cell % 3)});
  }
  std::sort(coins.begin(), coins.end(),
            [](const HoldCoin& a, const HoldCoin& b) { return a.reel * 3 + a.row < b.reel * 3 + b.row; });
  return coins;
}

// The prize for a full board: the machine's pool rule when its top prize is progressive, otherwise
// 1,000 times the stake, saturating.
std::uint64_t grand_prize(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool) {
  if (reelrow::TOP_PRIZES[machine].progressive) return reelrow::top_prize(machine, stake, pool);
  return sat_mul(stake, 1'000);
}

}  // namespace

std::pair<std::vector<RemasterStep>, std::vector<FreeSpin>> free_spins(std::uint8_t machine, std::uint64_t stake,
                                                                       FairStream& stream) {
  const std::uint64_t scale = kCatalogue[machine].scale;
  std::vector<RemasterStep> steps;
  std::vector<FreeSpin> spins;
  std::uint32_t building = 0;
  // Each spin uses one of those left, and a scatter win adds more during the loop, so both the
  // spins left and the spins played bound it.
  for (unsigned left = kFreeSpins, played = 0; left > 0 && played < kMaxSpins; ++played) {
    --left;
    Grid grid;
    for (std::size_t cell = 0; cell < 15; ++cell) grid[cell] = draw_symbol(machine, cell / 3, stream);
    // All spins share one list of steps; first and n mark the slice that belongs to this spin.
    FreeSpin spin{.first = static_cast<std::uint16_t>(steps.size())};
    Grid last;
    for (;;) {
      auto wins = ways_pays(grid, {}, stake, scale);
      // The marked cells and the won flag must be taken before wins is moved into the step below.
      const auto marked = detail::winning_cells(grid, wins);
      const bool won = !wins.empty();
      for (const LineWin& w : wins) spin.ways_won = sat_add(spin.ways_won, w.pay);
      steps.push_back(detail::step_of(grid, {}, std::move(wins)));
      last = grid;
      ++spin.n;
      if (!won) break;
      detail::refill(grid, marked, [&](std::size_t reel) { return draw_symbol(machine, reel, stream); });
      // The limit is tested after the refill, so at the 40th grid the refilled one is neither paid
      // nor recorded, and last still holds the grid of the last step.
      if (spin.n == kGridsPerSpin) break;
    }
    // Bombs count only in a spin that won something, and only those on its last grid. The
    // multiplier then carries over: a spin winning 200 with bombs of 5 pays 1,000, and a next one
    // winning 100 without bombs still pays 500.
    spin.bombs = spin.ways_won > 0 ? detail::bomb_sum(last) : 0;
    building = add32(building, spin.bombs);
    spin.mult = building;
    spin.paid = building > 0 ? sat_mul(spin.ways_won, building) : spin.ways_won;
    if (detail::scatter_count(last) >= 3) {
      spin.more = kMoreSpins;
      left += kMoreSpins;
    }
    spins.push_back(spin);
  }
  return {std::move(steps), std::move(spins)};
}

HoldRound hold_start(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool, FairStream& stream) {
  return hold_round(machine, stake, pool, six_coins(stream), stream);
}

// Unlike hold_round, this keeps a running value for each held coin, because later boosters and
// super collectors can change what is already on the board. Each respin draws the open cells, then
// settles the new symbols in a fixed order.
HoldRound building_hold(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool, FairStream& stream) {
  struct Held {
    HoldCoin coin;
    std::uint64_t own = 0;      // the value it landed with
    std::uint64_t running = 0;  // its value now
  };
  HoldRound round;
  round.start = six_coins(stream);
  std::vector<Held> held;
  std::array<bool, 15> taken{};
  for (const HoldCoin& c : round.start) {
    held.push_back({c, c.x100, c.x100});
    taken[c.reel * 3 + c.row] = true;
  }

  for (int respins = 3; respins > 0 && held.size() < 15;) {
    // Entries from this index on landed in the current respin; the older ones lie before it.
    const std::size_t first_new = held.size();
    for (std::uint8_t cell = 0; cell < 15; ++cell) {
      if (taken[cell]) continue;
      // Out of 1,000: 36 coins, 7 collectors, 10 boosters, 5 super collectors, otherwise nothing.
      // Only coins and boosters draw again for a value, so the order of cells and draws is part of
      // the result.
      const std::uint32_t x = stream.below(1000);
      HoldCoin c{0, static_cast<std::uint8_t>(cell / 3), static_cast<std::uint8_t>(cell % 3)};
      if (x < 36)
        c.x100 = coin_value(stream);
      else if (x < 43)
        c.collect = true;
      else if (x < 53)
        c = {boost_value(stream), c.reel, c.row, 1, false};
      else if (x < 58)
        c = {0, c.reel, c.row, 2, true};
      else
        continue;
      taken[cell] = true;
      held.push_back({c, c.x100, c.x100});
    }
    // Boosters first, then the collectors that landed, then every super
    // collector held, each in the order held.
    for (std::size_t b = first_new; b < held.size(); ++b) {
      if (held[b].coin.kind != 1) continue;
      for (std::size_t i = 0; i < held.size(); ++i)
        if (i != b && !held[i].coin.collect) held[i].running = sat_add(held[i].running, held[b].own);
    }
    // A collector takes the sum of all other running values once, on landing. With 200 on the
    // board, a first collector gets 200 and a second one 400.
    for (std::size_t c = first_new; c < held.size(); ++c) {
      if (held[c].coin.kind != 0 || !held[c].coin.collect) continue;
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < held.size(); ++i)
        if (i != c) sum = sat_add(sum, held[i].running);
      held[c].running = sum;
      held[c].coin.x100 = cap32(sum);
    }
    // Super collectors are summed afresh after each respin and leave each other out, so two of
    // them over 300 are worth 300 each. Only new ones update the coin, since only those go into
    // landed.
    for (std::size_t s = 0; s < held.size(); ++s) {
      if (held[s].coin.kind != 2) continue;
      std::uint64_t sum = 0;
      for (const Held& h : held)
        if (h.coin.kind != 2) sum = sat_add(sum, h.running);
      held[s].running = sum;
      if (s >= first_new) held[s].coin.x100 = cap32(sum);
    }
    std::vector<HoldCoin> landed;
    for (std::size_t i = first_new; i < held.size(); ++i) landed.push_back(held[i].coin);
    std::vector<std::uint32_t> values;
    for (const Held& h : held) values.push_back(cap32(h.running));
    // Any landing resets the count to three; this has to be read before landed is moved away.
    respins = landed.empty() ? respins - 1 : 3;
    round.respins.push_back(std::move(landed));
    round.values.push_back(std::move(values));
  }

  std::uint64_t total = 0;
  for (const Held& h : held) total = sat_add(total, h.running);
  // Values are hundredths of the stake: a total of 850 at a stake of 200 wins 1,700. The grand
  // prize is kept apart in grand_won.
  round.won = mul_div_round(stake, total, 100);
  round.grand = held.size() == 15;
  if (round.grand) round.grand_won = grand_prize(machine, stake, pool);
  return round;
}

}  // namespace qev::poker::casino::remaster
