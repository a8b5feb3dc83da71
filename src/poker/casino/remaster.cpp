/*
 * Plays a remastered round from weighted cell draws to the final payout. spin picks the play for
 * the feature, gathers its grids, Hold & Win round or free spins into one outcome, adds the Reel
 * Row bonus when it is due, and has settle add up the parts. The drawing, paying and tumbling
 * helpers work on a Grid stored reel by reel, three rows each, so cell / 3 is the reel. The stream
 * is shared by all steps, which makes the order of draws part of the result.
 */
#include "poker/casino/remaster.hpp"

#include <algorithm>

#include "poker/casino/chips.hpp"
#include "poker/casino/reelrow.hpp"
#include "poker/casino/reels.hpp"

namespace qev::poker::casino::remaster {
namespace {

// The weights of the bought free spins' cells, symbols 0..9, out of 100,000.
constexpr std::array<std::uint32_t, 10> kFreeOuter = {25'035, 21'280, 17'525, 12'517, 7'510,
                                                      3'755,  0,      2'500,  5'878,  4'000};
// Each of the two tables adds up to 100,000, the range draw_symbol draws from; a changed weight
// has to be balanced by another. Having ten entries, they can't yield a coin or a collector.
constexpr std::array<std::uint32_t, 10> kFreeMiddle = {24'500, 20'825, 17'150, 12'250, 7'350,
                                                       3'675,  2'500,  2'500,  5'250,  4'000};
// These add up to 70,000 on every machine and reel, which leaves 30,000 for the special symbols
// and the blank.
constexpr std::array<std::uint32_t, 6> kPayWeights = {20'000, 17'000, 14'000, 10'000, 6'000, 3'000};

bool outer(std::size_t reel) { return reel == 0 || reel == 4; }

std::uint32_t draw_from(std::span<const Weighted> rows, FairStream& stream) {
  // Every value of these tables fits 32 bits.
  return static_cast<std::uint32_t>(draw_weighted(rows, stream));
}

}  // namespace

// check_spin has to come first: it refuses a machine above 11, which keeps the catalogue lookup
// below in range.
Check check(std::uint8_t machine, std::uint64_t stake, Feature feature, bool ante) {
  // The stake is judged first, then the feature.
  if (Check c = reels::check_spin(machine, stake); !c) return c;
  if (feature == Feature::wild) return fail(std::string("Reel Row's machines haven't that feature any more"));
  if (ante && feature != Feature::spin) return fail(std::string("Ante goes with a spin, not a feature"));
  if (feature == Feature::build && kCatalogue[machine].build_pct == 0)
    return fail(std::string("that machine hasn't a bonus round that builds"));
  return {};
}

std::uint64_t cost_percent(std::uint8_t machine, Feature feature, bool ante) {
  // A price can be asked for before check has run, so an unknown machine gets 0 rather than a
  // lookup past the end.
  if (machine >= kCatalogue.size()) return 0;
  const Remastered& m = kCatalogue[machine];
  switch (feature) {
    case Feature::spin: return ante ? 125 : 100;
    case Feature::chance: return m.chance_pct;
    case Feature::bonus: return 6'000;
    case Feature::super: return 18'000;
    case Feature::mystery: return 9'600;
    case Feature::all_in: return 5'000;
    case Feature::special: return m.special_pct;
    case Feature::build: return m.build_pct;
    // The wild feature, which check refuses, ends up here.
    default: return 0;
  }
}

std::uint64_t cost(std::uint8_t machine, std::uint64_t stake, Feature feature, bool ante) {
  return pct_price(cost_percent(machine, feature, ante), stake);
}

namespace {

// Gives a symbol's share of 100,000. The blank takes what the others leave: on machine 2, reel 1,
// without the ante, 70,000 + 2,500 wild + 2,500 scatter + 1,400 bomb leaves 23,600. A larger ante
// scatter weight therefore comes out of the blanks alone. The other weights must stay within
// 100,000 together, or the unsigned subtraction wraps.
std::uint32_t weight_of(std::uint8_t machine, std::size_t reel, bool ante, std::uint8_t symbol) {
  const Remastered& m = kCatalogue[machine];
  const bool tumbles = m.family == Family::Tumbles;
  const bool hold = m.family == Family::HoldAndWin;
  switch (symbol) {
    case kWild: return outer(reel) ? 0 : m.wild_weight;
    case kScatter: return ante ? m.ante_scatter : 2'500;
    case kBomb: return tumbles ? 1'400 : 0;
    case kCoin: return hold ? 12'500 : 0;
    case kCollector: return hold && reel == 4 ? 500 : 0;
    case kBlank: {
      std::uint32_t others = 0;
      // Skipping the blank itself is what ends the recursion.
      for (std::uint8_t s = 0; s < 12; ++s)
        if (s != kBlank) others += weight_of(machine, reel, ante, s);
      return 100'000 - others;
    }
    default: return symbol < 6 ? kPayWeights[symbol] : 0;
  }
}

// By machine, reel, ante flag and symbol.
using WeightTable = std::array<std::array<std::array<std::array<std::uint32_t, 12>, 2>, 5>, 12>;

// The table is built on the first call and only read afterwards, so a draw needn't add up the
// blank's weight again. Initialisation of a local static runs once even when several threads
// arrive together.
const WeightTable& weights() {
  static const WeightTable table = [] {
    WeightTable t{};
    for (std::uint8_t m = 0; m < 12; ++m)
      for (std::size_t r = 0; r < 5; ++r)
        for (int a = 0; a < 2; ++a)
          for (std::uint8_t s = 0; s < 12; ++s) t[m][r][a][s] = weight_of(m, r, a == 1, s);
    return t;
  }();
  return table;
}

}  // namespace

// Machine, reel and symbol index the table unchecked, so they must be below 12, 5 and 12.
std::uint32_t cell_weight(std::uint8_t machine, std::size_t reel, bool ante, std::uint8_t symbol) {
  return weights()[machine][reel][ante ? 1 : 0][symbol];
}

Cell draw_cell(std::uint8_t machine, std::size_t reel, bool ante, FairStream& stream) {
  const auto& w = weights()[machine][reel][ante ? 1 : 0];
  // The weights of a row add up to exactly 100,000 through the blank, so each draw falls within
  // some symbol's band.
  const auto symbol = static_cast<std::uint8_t>(band_of(stream.below(100'000), w));
  Cell cell{symbol, 0};
  if (symbol == kBomb) cell.value = bomb_value(machine, stream);
  if (symbol == kCoin) cell.value = coin_value(stream);
  return cell;
}

// The machine doesn't affect the symbol weights here, only which bomb table is used.
Cell draw_symbol(std::uint8_t machine, std::size_t reel, FairStream& stream) {
  const auto& weights = outer(reel) ? kFreeOuter : kFreeMiddle;
  const auto symbol = static_cast<std::uint8_t>(band_of(stream.below(100'000), weights));
  Cell cell{symbol, 0};
  if (symbol == kBomb) cell.value = bomb_value(machine, stream);
  return cell;
}

std::uint32_t bomb_value(std::uint8_t machine, FairStream& stream) {
  // Only machine 2 uses the last row, the 500 multiple, so that row has to stay last in kBombs.
  const std::size_t rows = machine == 2 ? kBombs.size() : kBombs.size() - 1;
  return draw_from(std::span(kBombs).first(rows), stream);
}

std::uint32_t coin_value(FairStream& stream) { return draw_from(HW_COINS, stream); }

std::uint32_t boost_value(FairStream& stream) { return draw_from(HW_BOOSTS, stream); }

// Finds the run's length first, then multiplies ways and reel multipliers over just those reels.
// With stake 100, scale 209, symbol 5 on three reels, 2 ways and multipliers 0, 2 and 3, M is 1 *
// 2 * 3 = 6 and the pay is 100 * 209 * 6 * 2 * 25 / 10,000 = 627.
std::vector<LineWin> ways_pays(const Grid& grid, const std::array<std::uint8_t, 5>& reel_x, std::uint64_t stake,
                               std::uint64_t scale) {
  std::vector<LineWin> wins;
  for (std::uint8_t s = 0; s < 6; ++s) {
    std::array<std::uint32_t, 5> n{};
    for (std::size_t cell = 0; cell < 15; ++cell)
      if (grid[cell].symbol == s || grid[cell].symbol == kWild) ++n[cell / 3];
    if (n[0] == 0 || n[1] == 0 || n[2] == 0) continue;
    std::uint8_t count = 3;
    while (count < 5 && n[count] > 0) ++count;
    std::uint64_t ways = 1, m = 1;
    for (std::size_t r = 0; r < count; ++r) {
      ways *= n[r];
      m *= reel_x[r] == 0 ? 1 : reel_x[r];
    }
    const std::uint64_t pay = mul_div_round(stake, scale * m * ways * reels::PAYS[s][count - 3], 10'000);
    if (pay > 0) wins.push_back({s, count, static_cast<std::uint32_t>(ways), pay});
  }
  return wins;
}

namespace detail {

// Splits the cells into the parallel symbol and value arrays of a step. The grid is copied, so a
// later refill leaves the recorded step as it was.
RemasterStep step_of(const Grid& grid, const std::array<std::uint8_t, 5>& reel_x, std::vector<LineWin> wins) {
  RemasterStep step{.reel_x = reel_x, .wins = std::move(wins)};
  for (std::size_t i = 0; i < 15; ++i) {
    step.grid[i] = grid[i].symbol;
    step.vals[i] = grid[i].value;
  }
  return step;
}

// Cells of the first count reels are the first count * 3 indexes. A wild shared by several wins is
// marked once, so refill replaces it once.
std::array<bool, 15> winning_cells(const Grid& grid, const std::vector<LineWin>& wins) {
  std::array<bool, 15> marked{};
  for (const LineWin& w : wins)
    for (std::size_t cell = 0; cell < std::size_t{w.count} * 3; ++cell)
      if (grid[cell].symbol == w.symbol || grid[cell].symbol == kWild) marked[cell] = true;
  return marked;
}

// Adds in 64 bits and clamps, so a large sum stops at the 32-bit maximum instead of wrapping.
std::uint32_t bomb_sum(const Grid& grid) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(column_cash(grid, 0, 5), UINT32_MAX));
}

// Kept cells hold their order while sinking: a reel A, B, C with B marked becomes new, A, C. The
// column is built aside because the old cells are still being read. A reel without marks draws
// nothing.
void refill(Grid& grid, const std::array<bool, 15>& marked, const std::function<Cell(std::size_t)>& draw) {
  for (std::size_t reel = 0; reel < 5; ++reel) {
    std::array<Cell, 3> column;
    std::size_t fresh = 0;
    for (std::size_t row = 0; row < 3; ++row)
      if (marked[reel * 3 + row]) column[fresh++] = draw(reel);
    std::size_t at = fresh;
    for (std::size_t row = 0; row < 3; ++row)
      if (!marked[reel * 3 + row]) column[at++] = grid[reel * 3 + row];
    std::copy(column.begin(), column.end(), grid.begin() + static_cast<std::ptrdiff_t>(reel * 3));
  }
}

unsigned scatter_count(const Grid& grid) {
  return static_cast<unsigned>(
      std::count_if(grid.begin(), grid.end(), [](const Cell& c) { return c.symbol == kScatter; }));
}

}  // namespace detail

// Adds up two sums: total, which the win limit cuts, and progressive_won, which it doesn't.
// Additions and products saturate, so a huge win ends at a cap rather than wrapping to a small
// one.
void settle(outcome::Remaster& out) {
  const reelrow::TopPrize& top = reelrow::TOP_PRIZES[out.machine];
  const bool progressive = top.progressive;
  const std::uint64_t stake = out.bet;
  const std::uint64_t grand_won = out.hold ? out.hold->grand_won : 0;
  std::uint64_t total = 0;
  // With free spins, their own paid amounts count and ways_won is left out; adding both would pay
  // the same wins twice.
  if (!out.spins.empty()) {
    for (const FreeSpin& s : out.spins) total = sat_add(total, s.paid);
  } else {
    // No bombs means the ways pays stand as they are, not times zero.
    total = out.bombs > 0 ? sat_mul(out.ways_won, out.bombs) : out.ways_won;
  }
  total = sat_add(total, out.collected);
  if (out.hold) total = sat_add(total, sat_add(out.hold->won, progressive ? 0 : grand_won));
  std::uint64_t progressive_won = progressive ? grand_won : 0;
  if (out.bonus) {
    // A top prize replaces the bonus's won times its multiplier; the two are never added together.
    if (out.bonus->top == 0)
      total = sat_add(total, sat_mul(out.bonus->won, out.bonus->times));
    else if (progressive)
      progressive_won = sat_add(progressive_won, out.bonus->top);
    else
      total = sat_add(total, out.bonus->top);
  }
  // At stake 100 a progressive machine's limit is 2,500,000. Elsewhere a top prize below 5,000
  // stakes still leaves a limit of 500,000. capped is set only when this limit cuts the total, not
  // when cap_payout does.
  const std::uint64_t limit = sat_mul(stake, progressive ? 25'000 : std::max<std::uint64_t>(top.prize, 5'000));
  if (total > limit) {
    total = limit;
    out.capped = true;
  }
  out.paid = cap_payout(sat_add(total, progressive_won));
}

outcome::Remaster spin(std::uint8_t machine, std::uint64_t stake, Feature feature, bool ante, FairStream& stream,
                       std::uint64_t pool) {
  const Remastered& m = kCatalogue[machine];
  const reelrow::TopPrize& top = reelrow::TOP_PRIZES[machine];
  const bool progressive = top.progressive;
  outcome::Remaster out{.machine = machine,
                        .bet = stake,
                        .feature = feature,
                        .ante = ante && feature == Feature::spin,
                        .cost = cost(machine, stake, feature, ante),
                        .pool = progressive ? pool : 0};

  std::uint64_t bonus_times = 0;  // the Reel Row bonus is played when set
  // Moves a finished play into the outcome. Three scatters earn the bonus at single value,
  // whichever feature led to the play.
  const auto take_play = [&](RemasterPlay p) {
    out.steps = std::move(p.steps);
    out.ways_won = p.ways_won;
    out.bombs = p.bombs;
    out.collected = p.collected;
    out.hold = std::move(p.hold);
    out.scatters = p.scatters;
    if (out.scatters >= 3) bonus_times = 1;
  };

  switch (feature) {
    case Feature::chance: {
      // The draw first settles whether this round gets its three scatters, 22,460 in 1,000,000 or
      // 2.246%. Whole plays are then drawn and dropped until one agrees, so the scatter odds are
      // fixed while the kept play is still an ordinary one. Dropped plays use up the stream too,
      // and the number of tries has no fixed bound.
      const bool want = stream.below(1'000'000) < 22'460;
      for (;;) {
        RemasterPlay p = play_feature(machine, stake, false, false, pool, stream);
        if ((p.scatters >= 3) == want) {
          take_play(std::move(p));
          break;
        }
      }
      break;
    }
    case Feature::bonus:
    case Feature::super:
    case Feature::mystery: {
      // No grid is played for these three; the outcome holds just the bonus, with the multiplier
      // drawn here.
      const reelrow::BoughtBonus bought = reelrow::bought_bonus(feature, stream);
      bonus_times = bought.times;
      out.lucky = bought.lucky;
      break;
    }
    case Feature::all_in: {
      const reelrow::AllOrNothing a = reelrow::all_or_nothing(stake, stream);
      out.lucky = a.lucky;
      out.paid = a.paid;
      // The paid amount is already final, so this leaves before the bonus and settle, which would
      // overwrite it.
      return out;
    }
    case Feature::special:
      // Hold & Win machines go straight to the coin round without a grid. The other families play
      // a paid spin with the special flag, which can still bring the scatter bonus.
      if (m.family == Family::HoldAndWin)
        out.hold = hold_start(machine, stake, pool, stream);
      else
        take_play(play_feature(machine, stake, false, true, pool, stream));
      break;
    case Feature::build:
      if (m.family == Family::HoldAndWin) {
        out.hold = building_hold(machine, stake, pool, stream);
      } else if (m.family == Family::Tumbles) {
        auto [steps, spins] = free_spins(machine, stake, stream);
        out.steps = std::move(steps);
        out.spins = std::move(spins);
        // This total is for the record; settle pays from each spin's paid amount.
        for (const FreeSpin& s : out.spins) out.ways_won = sat_add(out.ways_won, s.ways_won);
      }
      break;
    default:  // spin, and the features refused before play
      take_play(play_feature(machine, stake, out.ante, false, pool, stream));
      break;
  }

  const std::uint64_t grand_won = out.hold ? out.hold->grand_won : 0;
  if (bonus_times > 0) {
    // On a progressive machine the top prize is what the Grand left.
    const std::uint64_t left = pool > grand_won ? pool - grand_won : 0;
    out.bonus = reelrow::play_bonus(machine, stake, bonus_times, left, stream);
  }

  // Has to come last, as it reads the hold round, the spins and the bonus.
  settle(out);
  return out;
}

// Coins are left out even though they have values. With bombs of 2 in column 0 and 10 in column 3,
// [0, 5) gives 12 and [0, 3) gives 2; an empty range gives 0.
std::uint64_t column_cash(const Grid& grid, std::size_t first, std::size_t end) {
  std::uint64_t sum = 0;
  for (std::size_t column = first; column < end && column < 5; ++column) {
    for (std::size_t row = 0; row < 3; ++row) {
      const Cell& c = grid[column * 3 + row];
      if (c.symbol == kBomb) sum += c.value;
    }
  }
  return sum;
}

// A first of 5 or more gives an empty list.
std::vector<std::pair<std::size_t, std::size_t>> grid_scan(const Grid& grid, std::size_t first, Scan test) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t column = first; column < 5; ++column) {
    for (std::size_t row = 0; row < 3; ++row) {
      const Cell& c = grid[column * 3 + row];
      bool pass = false;
      switch (test) {
        case Scan::wilds: pass = c.symbol == kWild; break;
        case Scan::not_wilds: pass = c.symbol != kWild; break;
        case Scan::scatter_or_bomb: pass = c.symbol == kScatter || c.symbol == kBomb; break;
        case Scan::valued: pass = c.value > 0; break;
      }
      if (pass) out.emplace_back(column, row);
    }
  }
  return out;
}

}  // namespace qev::poker::casino::remaster
