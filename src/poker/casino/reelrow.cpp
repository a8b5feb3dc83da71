/*
 * Plays a round in one pass over a single random stream. play picks the path: a window paid by
 * lines, a bought bonus with no window, or one all-in draw. The first two can lead to play_bonus,
 * which runs the machine's game through spin and then rolls for the top prize. The games hold
 * their tables in hundredths of the stake and add up wins with saturation; the cap on the payout
 * comes last. Results depend on the order of draws, so an added, dropped or moved draw changes
 * what follows it for the same stream.
 */
#include "poker/casino/reelrow.hpp"

#include <algorithm>
#include <bit>

#include "poker/casino/chips.hpp"
#include "poker/casino/weighted.hpp"

namespace qev::poker::casino::reelrow {
namespace {

using reels::prize;
using namespace rowgame;

// A burn spends a life and forfeits that rung's prize, but the climb goes on to the next rung; a
// burn with no life left ends it, keeping what was won so far. The top prize needs only that the
// loop runs out, so a saved burn on the last rung still earns it.
Ladder ladder(std::uint64_t stake, FairStream& stream) {
  static constexpr std::uint32_t kBurn[8] = {10, 12, 15, 18, 22, 26, 30, 35};
  static constexpr std::uint64_t kPrize[8] = {135, 185, 252, 336, 471, 673, 1'009, 1'513};
  Ladder g;
  unsigned lives = 1;
  for (int k = 0; k < 8; ++k) {
    if (stream.below(100) < kBurn[k]) {
      const bool saved = lives > 0;
      g.rungs.push_back({.saved = saved});
      if (!saved) return g;
      --lives;
      continue;
    }
    Rung r{.cleared = true, .prize = prize(stake, kPrize[k])};
    // This draw is made only on a cleared rung, so a burned rung takes one draw and a cleared one
    // two.
    r.life_found = stream.below(100) < 12;
    if (r.life_found) ++lives;
    g.won = sat_add(g.won, r.prize);
    g.rungs.push_back(r);
  }
  g.top = true;
  g.won = sat_add(g.won, prize(stake, 5'044));
  return g;
}

Cargo cargo(std::uint64_t stake, FairStream& stream) {
  Cargo g;
  const std::uint64_t x = stream.below(10'000);
  // The + 1 keeps the divisor from being zero. A draw of 9,999 gives 1,159, or 11.59 stakes; draws
  // 0 to 159 reach the limit of 72,000, or 720 stakes.
  g.x100 = std::min<std::uint64_t>(11'590'000 / (x + 1), 72'000);
  g.won = prize(stake, g.x100);
  return g;
}

// Band 0 pays nothing but still uses up a grab. An extra leaves the grabs as they were, so the
// limit of six draws is what stops a long run of extras.
Claw claw(std::uint64_t stake, FairStream& stream) {
  static constexpr std::uint32_t kWidths[] = {20, 26, 20, 14, 6, 2};
  static constexpr std::uint64_t kPrize[] = {0, 1'125, 2'025, 3'376, 6'188, 10'126};
  Claw g;
  unsigned grabs = 3;
  for (int draws = 0; draws < 6 && grabs > 0; ++draws) {
    const std::size_t band = band_of(stream.below(100), kWidths);
    // The widths add up to 88, so draws 88 to 99 fall past the last band and mean an extra.
    // Changing a width changes that chance too.
    if (band == std::size(kWidths)) {
      g.grabs.push_back({.extra = true});
      continue;
    }
    --grabs;
    const std::uint64_t won = prize(stake, kPrize[band]);
    g.grabs.push_back({.band = static_cast<std::uint8_t>(band), .prize = won});
    g.won = sat_add(g.won, won);
  }
  return g;
}

Mine mine(std::uint64_t stake, FairStream& stream) {
  static constexpr Weighted kChips[] = {{257, 30}, {428, 30}, {684, 22}, {1'018, 12}, {1'702, 6}};
  static constexpr Weighted kGold[] = {{4'277, 50}, {6'844, 35}, {12'832, 15}};
  // The picking itself is done by the classic reels' pick bonus; only the prize tables belong to
  // this machine.
  PickBonus b = reels::pick_bonus(stake, stream, kChips, kGold, 12'832);
  return Mine{std::move(b.picks), b.finale, b.won};
}

Drop drop(std::uint64_t stake, FairStream& stream) {
  static constexpr std::uint64_t kPrize[11] = {12'335, 6'168, 3'084, 1'542, 771,   385,
                                               771,    1'542, 3'084, 6'168, 12'335};
  Drop g;
  for (int ball = 0; ball < 5; ++ball) {
    Ball b;
    for (int i = 0; i < 10; ++i)
      if (stream.below(2) == 1) b.path |= static_cast<std::uint16_t>(1u << i);
    // The bin is the number of set bits, 0 to 10, which is why the prize table has eleven entries.
    // A path with three bits set, in any order, lands in bin 3 and pays 15.42 stakes.
    b.bin = static_cast<std::uint8_t>(std::popcount(b.path));
    b.prize = prize(stake, kPrize[b.bin]);
    g.won = sat_add(g.won, b.prize);
    g.balls.push_back(b);
  }
  return g;
}

// Seven casts at most. Cracks spend lives as burns do on the ladder, and the catches made before a
// fatal crack are kept.
Fishing fishing(std::uint64_t stake, FairStream& stream) {
  // Six catch bands, then an extra life, then a crack.
  static constexpr std::uint32_t kWidths[] = {16, 24, 18, 12, 6, 2, 8, 12};
  static constexpr std::uint64_t kPrize[] = {0, 557, 1'044, 1'948, 3'479, 5'567};
  Fishing g;
  unsigned lives = 1;
  for (int cast = 0; cast < 7; ++cast) {
    // 98 is the sum of the widths, so the band is always 0 to 7: draws 0 to 77 are catches, 78 to
    // 85 a life and 86 to 97 a crack. Change a width and this bound must change with it.
    const std::size_t band = band_of(stream.below(98), kWidths);
    if (band < 6) {
      const std::uint64_t won = prize(stake, kPrize[band]);
      g.casts.push_back({.band = static_cast<std::uint8_t>(band), .prize = won});
      g.won = sat_add(g.won, won);
    } else if (band == 6) {
      g.casts.push_back({.kind = Cast::Kind::life});
      ++lives;
    } else {
      const bool saved = lives > 0;
      g.casts.push_back({.kind = Cast::Kind::crack, .saved = saved});
      if (!saved) break;
      --lives;
    }
  }
  return g;
}

Potion potion(std::uint64_t stake, FairStream& stream) {
  static constexpr std::uint32_t kHerbWidths[] = {30, 30, 22, 12, 6};
  static constexpr std::uint64_t kHerb[] = {521, 868, 1'563, 2'606, 5'211};
  Potion g;
  std::array<std::uint32_t, 3> shelf = {3, 3, 3};
  std::uint64_t herbs = 0;
  // Three jars are taken without putting any back: left runs 9, 8, 7 and must equal the sum of the
  // shelf, so that each draw lands on a jar still there.
  for (std::uint32_t left = 9; left > 6; --left) {
    const auto colour = static_cast<std::uint8_t>(band_of(stream.below(left), shelf));
    --shelf[colour];
    const auto herb = static_cast<std::uint8_t>(band_of(stream.below(100), kHerbWidths));
    g.jars.push_back({colour, herb, prize(stake, kHerb[herb])});
    herbs += kHerb[herb];
  }
  const auto c = [&g](int i) { return g.jars[i].colour; };
  const bool all_same = c(0) == c(1) && c(1) == c(2);
  const bool all_differ = c(0) != c(1) && c(1) != c(2) && c(0) != c(2);
  // The colours multiply the sum of the herbs before it is turned into chips. Herbs of 521, 868
  // and 521 in three different colours make 1,910 * 2 = 3,820, or 38.20 stakes. The prizes stored
  // on the jars leave the multiplier out.
  g.won = prize(stake, herbs * (all_same ? 4 : all_differ ? 2 : 1));
  return g;
}

Match match(std::uint64_t stake, FairStream& stream) {
  static constexpr std::uint64_t kPrize[4] = {1'822, 2'733, 4'252, 6'681};
  Match g;
  std::array<std::uint32_t, 5> sealed = {3, 3, 3, 3, 1};  // treasures 0..3, then the egg
  std::array<std::uint32_t, 4> opened{};
  // left tracks the sum of sealed, 13 at the start. The loop needs no end condition: after two of
  // each treasure and the egg, nine in all, the tenth opening must complete a set of three.
  for (std::uint32_t left = 13;; --left) {
    const auto kind = static_cast<std::uint8_t>(band_of(stream.below(left), sealed));
    --sealed[kind];
    g.opened.push_back(kind);
    if (kind == 4) {
      g.egg = true;
      continue;
    }
    if (++opened[kind] == 3) {
      g.treasure = kind;
      // The egg doubles the prize in hundredths, before it is rounded.
      g.won = prize(stake, kPrize[kind] * (g.egg ? 2 : 1));
      return g;
    }
  }
}

// No round gives a life back, so the second miss ends the game and the finale is reached with one
// miss at most.
Cups cups(std::uint64_t stake, FairStream& stream) {
  static constexpr std::uint64_t kPrize[5] = {2'415, 3'865, 6'038, 9'662, 15'700};
  Cups g;
  unsigned lives = 1;
  for (int round = 0; round < 5; ++round) {
    if (stream.below(3) == 0) {
      const std::uint64_t won = prize(stake, kPrize[round]);
      g.rounds.push_back({.poured = true, .prize = won});
      g.won = sat_add(g.won, won);
      continue;
    }
    // Drawn only after a miss, so a miss takes two draws and a pour one.
    const auto side = static_cast<std::uint8_t>(stream.below(2));
    const bool saved = lives > 0;
    g.rounds.push_back({.side = side, .saved = saved});
    if (!saved) return g;
    --lives;
  }
  g.finale = true;
  g.won = sat_add(g.won, prize(stake, 28'984));
  return g;
}

Tower tower(std::uint64_t stake, FairStream& stream) {
  static constexpr std::uint32_t kTopple[6] = {12, 15, 18, 22, 26, 30};
  static constexpr std::uint64_t kStep[6] = {15, 15, 16, 16, 18, 20};  // tenths
  Tower g;
  g.tower = 518;
  unsigned lives = 1;
  for (int k = 0; k < 6; ++k) {
    if (stream.below(100) < kTopple[k]) {
      const bool saved = lives > 0;
      g.tiers.push_back({.saved = saved});
      if (!saved) break;
      --lives;
      continue;
    }
    // Steps are in tenths and the + 5 rounds halves up: 518 becomes 777, then 777 * 15 = 11,655
    // becomes 1,166. The rounded value carries into the next tier.
    g.tower = (g.tower * kStep[k] + 5) / 10;
    TowerTier t{.cleared = true, .multiplier = g.tower};
    t.life_found = stream.below(100) < 10;
    if (t.life_found) ++lives;
    g.tiers.push_back(t);
  }
  // Paid however the game ended: toppling stops the growth but takes nothing away, so the least
  // win is the starting 5.18 stakes.
  g.won = prize(stake, g.tower);
  return g;
}

}  // namespace

std::uint64_t row_cost_percent(Feature f) {
  switch (f) {
    case Feature::spin: return 100;
    case Feature::chance: return 200;
    case Feature::wild: return 383;
    case Feature::bonus: return 6'000;
    case Feature::super: return 18'000;
    case Feature::mystery: return 9'600;
    case Feature::all_in: return 5'000;
    default: return 0;
  }
}

std::uint64_t top_prize(std::uint8_t machine, std::uint64_t stake, std::uint64_t pool) {
  const TopPrize& t = TOP_PRIZES[machine];
  // The stake sets the share of the pool, and 10,000 or more takes all of it. A stake of 2,500
  // against a pool of 1,000,000 wins 250,000.
  if (t.progressive) return mul_div(pool, std::min<std::uint64_t>(stake, 10'000), 10'000);
  return sat_mul(stake, t.prize);
}

// Each level needs at least three tiles, since the door met and two others are read from the
// order, and level_x100 needs an entry for each level. A danger met with a life in hand passes the
// level without a prize.
DoorsResult doors(std::uint64_t stake, FairStream& stream, std::span<const DoorLevel> levels,
                  std::span<const std::uint64_t> level_x100, std::uint64_t completion_x100) {
  DoorsResult out;
  unsigned lives = 1;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    std::vector<DoorTile> tiles;
    tiles.insert(tiles.end(), levels[level].prizes, DoorTile::prize);
    tiles.insert(tiles.end(), levels[level].lives, DoorTile::life);
    tiles.insert(tiles.end(), levels[level].dangers, DoorTile::danger);
    std::vector<DoorTile> order;
    // The whole level is drawn out even though only the first tile counts, so the doors shown as
    // not chosen come from the same draw.
    while (!tiles.empty()) {
      const std::uint32_t i = stream.below(static_cast<std::uint32_t>(tiles.size()));
      order.push_back(tiles[i]);
      tiles.erase(tiles.begin() + i);
    }
    Door door{.met = order[0], .others = {order[1], order[2]}};
    if (door.met == DoorTile::prize) {
      door.prize = prize(stake, level_x100[level]);
      out.won = sat_add(out.won, door.prize);
    } else if (door.met == DoorTile::life) {
      ++lives;
    } else {
      door.saved = lives > 0;
      // Recorded here, before the possible return, so that the fatal door is also in the steps;
      // the continue then skips the shared push below.
      out.steps.push_back(door);
      if (!door.saved) return out;
      --lives;
      continue;
    }
    out.steps.push_back(door);
  }
  out.completed = true;
  out.won = sat_add(out.won, prize(stake, completion_x100));
  return out;
}

RowGame spin(std::uint8_t machine, std::uint64_t stake, FairStream& stream) {
  static constexpr DoorLevel kDive[] = {{2, 0, 1}, {1, 1, 1}, {2, 0, 1}, {1, 1, 1}, {1, 0, 2}};
  static constexpr std::uint64_t kDivePrizes[] = {616, 923, 1'334, 1'949, 3'078};
  static constexpr DoorLevel kTomb[] = {{2, 0, 1}, {1, 1, 1}, {2, 0, 1}, {1, 0, 2}};
  static constexpr std::uint64_t kTombPrizes[] = {587, 979, 1'567, 3'133};
  switch (machine) {
    case 0: return ladder(stake, stream);
    case 1: {
      DoorsResult d = doors(stake, stream, kDive, kDivePrizes, 6'155);
      return Dive{std::move(d.steps), d.completed, d.won};
    }
    case 2: return cargo(stake, stream);
    case 3: return claw(stake, stream);
    case 4: return mine(stake, stream);
    case 5: return drop(stake, stream);
    case 6: {
      DoorsResult d = doors(stake, stream, kTomb, kTombPrizes, 6'266);
      return Tomb{std::move(d.steps), d.completed, d.won};
    }
    case 7: return fishing(stake, stream);
    case 8: return potion(stake, stream);
    case 9: return match(stake, stream);
    case 10: return cups(stake, stream);
    default: return tower(stake, stream);
  }
}

// Only the mystery draws from the stream; the other two leave it where it was.
BoughtBonus bought_bonus(Feature feature, FairStream& stream) {
  if (feature == Feature::super) return {3, false};
  if (feature == Feature::mystery) {
    const bool lucky = stream.below(10) < 3;
    return {lucky ? 3u : 1u, lucky};
  }
  return {1, false};
}

AllOrNothing all_or_nothing(std::uint64_t stake, FairStream& stream) {
  const bool lucky = stream.below(10'000) < 198;
  // 1.98% of 2,500 stakes averages 49.5 stakes, before the cap, against a price of 50.
  return {lucky, lucky ? cap_payout(sat_mul(stake, 2'500)) : 0};
}

RowBonus play_bonus(std::uint8_t machine, std::uint64_t stake, std::uint64_t times, std::uint64_t pool,
                    FairStream& stream) {
  RowBonus b{.game = spin(machine, stake, stream), .times = times};
  // The win of one play, before times is applied; play does the multiplying.
  b.won = row_game_won(b.game);
  if (stream.below(1'000'000'000) < TOP_PRIZES[machine].chance) b.top = top_prize(machine, stake, pool);
  return b;
}

outcome::Row play(std::uint8_t machine, std::uint64_t stake, Feature feature, FairStream& stream,
                  std::uint64_t pool) {
  const bool progressive = TOP_PRIZES[machine].progressive;
  outcome::Row out{.machine = machine,
                   .bet = stake,
                   .feature = feature,
                   .cost = pct_price(row_cost_percent(feature), stake),
                   .pool = progressive ? pool : 0};
  std::uint64_t times = 0;  // no bonus unless set
  switch (feature) {
    case Feature::chance: {
      // Whether the bonus triggers is settled first, at 2.246%, and windows are then redrawn until
      // one agrees. The number of draws used therefore varies from round to round.
      const bool want = stream.below(1'000'000) < 22'460;
      for (;;) {
        out.grid = reels::fill_window(stream);
        const auto scatters = std::count(out.grid->begin(), out.grid->end(), reels::kScatter);
        if ((scatters >= 3) == want) break;
      }
      break;
    }
    case Feature::wild:
      out.grid = reels::fill_window(stream);
      // The wilds go over a window already drawn in full, so a scatter that fell in cells 6 to 8
      // is lost and does not count towards the bonus.
      std::fill_n(out.grid->begin() + 6, 3, reels::kWild);
      break;
    case Feature::bonus:
    case Feature::super:
    case Feature::mystery: {
      const BoughtBonus bought = bought_bonus(feature, stream);
      times = bought.times;
      out.lucky = bought.lucky;
      break;
    }
    case Feature::all_in: {
      const AllOrNothing a = all_or_nothing(stake, stream);
      out.lucky = a.lucky;
      out.paid = a.paid;
      // Leaves at once: an all-in round has no window, no line wins and no bonus game.
      return out;
    }
    default:  // spin, and the features refused before play
      out.grid = reels::fill_window(stream);
      break;
  }

  std::uint64_t paid = 0;
  // Bought bonuses have no window, so they pay no lines and keep the times set above. With a
  // window, three or more scatters start the bonus once.
  if (out.grid) {
    auto [wins, scatters] = reels::line_pays(*out.grid, stake, kRowScale);
    out.wins = std::move(wins);
    out.scatters = scatters;
    for (const LineWin& w : out.wins) paid = sat_add(paid, w.pay);
    if (scatters >= 3) times = 1;
  }
  if (times > 0) {
    out.bonus = play_bonus(machine, stake, times, pool, stream);
    // The top prize replaces the game's win rather than adding to it.
    paid = sat_add(paid, out.bonus->top > 0 ? out.bonus->top : sat_mul(out.bonus->won, times));
  }
  out.paid = cap_payout(paid);
  return out;
}

}  // namespace qev::poker::casino::reelrow
