/*
 * Settles a round of a 5 x 3 slot game, from the drawn board to the total paid. play_feature turns
 * a bought feature into a trigger and a factor for play, which draws the board, prices the ways
 * and, at six or more fireballs, hands them to respin for further spins and jackpot shares.
 * Nothing is kept between calls but the stream's position, so the order of draws is part of the
 * result. The caller's pools are only read; the outcome carries back the amounts and the next
 * growth.
 */
#include "poker/casino/dragon.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "poker/casino/chips.hpp"
#include "poker/casino/weighted.hpp"

namespace qev::poker::casino::dragon {
namespace {

// A fireball's prize: the bands of below(4980), multipliers then jackpots.
struct PrizeBand {
  std::uint32_t below;  // the band holds draws up to below - 1
  // 0 marks a jackpot band; only then is tier read.
  std::uint64_t multiplier;
  JackpotTier tier;
};
// Bounds are cumulative and must rise, since draw_fireball takes the first band above its draw:
// 4907 is past 4850 but under 4910, so it pays 25.
constexpr PrizeBand kPrizeBands[] = {
    {1500, 1, {}},
    {2750, 2, {}},
    {3550, 3, {}},
    {4150, 5, {}},
    {4500, 8, {}},
    {4725, 10, {}},
    {4850, 15, {}},
    {4910, 25, {}},
    {4960, 0, JackpotTier::mini},
    {4975, 0, JackpotTier::minor},
    {4979, 0, JackpotTier::major},
    {4980, 0, JackpotTier::grand},
};

Fireball draw_fireball(std::uint8_t cell, FairStream& stream) {
  const std::uint32_t d = stream.below(4980);
  for (const PrizeBand& band : kPrizeBands) {
    if (d >= band.below) continue;
    if (band.multiplier > 0) return {cell, band.multiplier};
    return {cell, band.tier};
  }
  return {cell, JackpotTier::grand};  // unreachable: the last band ends at 4980
}

// Cells run reel by reel, so cell / 3 is the reel: 12 to 14 lie on reel 4. The outer weights give
// wilds no share, so a way must start with the symbol itself.
Grid15 draw_board(FairStream& stream) {
  Grid15 grid;
  for (std::size_t cell = 0; cell < 15; ++cell) {
    const auto& weights = (cell / 3 == 0 || cell / 3 == 4) ? kOuterWeights : kMiddleWeights;
    grid[cell] = static_cast<std::uint8_t>(band_of(stream.below(1000), weights));
  }
  return grid;
}

unsigned fireballs(const Grid15& grid) {
  return static_cast<unsigned>(std::count(grid.begin(), grid.end(), kFireball));
}

// A tier's enum value indexes kJackpotValues, so the two orders must agree.
std::uint64_t board_value(const Fireball& f) {
  if (const auto* m = std::get_if<std::uint64_t>(&f.prize)) return *m;
  return kJackpotValues[static_cast<int>(std::get<JackpotTier>(f.prize))];
}

// Takes the board by value, so the caller's list keeps just the fireballs that started the
// respins.
EmberRespins respin(std::vector<Fireball> board, std::uint64_t bet, const Pools& pools, std::uint64_t factor,
                    FairStream& stream) {
  EmberRespins r;
  std::array<bool, 15> taken{};
  for (const Fireball& f : board) taken[f.cell] = true;
  // Three empty spins in a row end the respins; a landing sets the count back to 3, and a full
  // board stops them at once.
  for (int left = 3; board.size() < 15 && left > 0;) {
    std::vector<Fireball> landed;
    for (std::uint8_t cell = 0; cell < 15; ++cell) {
      if (taken[cell]) continue;
      if (stream.below(10'000) < 800) {
        landed.push_back(draw_fireball(cell, stream));
        taken[cell] = true;
      }
    }
    left = landed.empty() ? left - 1 : 3;
    // Copy first, then move: landed is given away on the next line.
    board.insert(board.end(), landed.begin(), landed.end());
    r.spins.push_back(std::move(landed));
  }
  std::sort(board.begin(), board.end(), [](const Fireball& a, const Fireball& b) { return a.cell < b.cell; });

  std::array<bool, 4> tiers{};
  for (const Fireball& f : board) {
    r.x = sat_add(r.x, board_value(f));
    if (const auto* t = std::get_if<JackpotTier>(&f.prize)) tiers[static_cast<int>(*t)] = true;
  }
  r.full = board.size() == 15;
  if (r.full) {
    r.x = sat_add(r.x, 1000);
    tiers[static_cast<int>(JackpotTier::grand)] = true;  // paid once, fireball or not
  }
  // A bet of 500 wins 500 / 10,000 of a pool, so 1,000 from 20,000; bets from 10,000 up win all of
  // it. Two Mini fireballs each add 10 to x but pay the Mini pool once.
  const std::uint64_t share_of = std::min<std::uint64_t>(bet, 10'000);
  for (int t = 0; t < 4; ++t)
    if (tiers[t]) r.pooled[t] = mul_div(share_of, pools[t], 10'000);
  // The factor must come before the pool shares are added, or it would multiply them too.
  r.x = sat_mul(r.x, factor);
  r.paid = sat_mul(r.x, bet);
  for (std::uint64_t share : r.pooled) r.paid = sat_add(r.paid, share);
  r.board = std::move(board);
  return r;
}

}  // namespace

Check check_bet(std::uint64_t bet, std::uint32_t growth) {
  if (std::find(kBets.begin(), kBets.end(), bet) == kBets.end())
    return fail(fmt::format("Rodiz Uzuroz's bets are {}", fmt::join(kBets, ", ")));
  if (growth > kMaxGrowth) return fail(std::string("the dragon can't be that grown"));
  return {};
}

// The thresholds must match those in stage_multiplier; Elder needs exactly kMaxGrowth.
std::string_view stage_name(std::uint32_t growth) {
  if (growth > 124) return "Elder";
  if (growth > 79) return "Ancient";
  if (growth > 44) return "Adult";
  if (growth >= 20) return "Young";
  return "Hatchling";
}

std::uint64_t stage_multiplier(std::uint32_t growth) {
  if (growth > 124) return 5;
  if (growth > 79) return 4;
  if (growth > 44) return 3;
  if (growth >= 20) return 2;
  return 1;
}

// The pools in tier order, one index per byte for the shared pool helpers.
constexpr std::uint32_t kTierOrder = 0x03'02'01'00;

Pools new_pools() { return poker::dragon::pool_seeds(kTierOrder); }

Pools pool_shares(std::uint64_t stake) { return poker::dragon::pool_shares(stake, kTierOrder); }

// Percentages are of the bet, rounded half up: a bonus at bet 50 costs 3,077.5, so 3,078.
std::uint64_t feature_price(std::uint64_t bet, Feature feature) {
  switch (feature) {
    case Feature::chance: return pct_price(200, bet);
    case Feature::bonus: return pct_price(6155, bet);
    case Feature::super: return pct_price(18447, bet);
    case Feature::mystery: return pct_price(9843, bet);
    case Feature::all_in: return pct_price(5000, bet);
    default: return 0;
  }
}

outcome::Dragon play(std::uint64_t bet, std::uint32_t growth, const Pools& pools, Trigger trigger,
                     std::uint64_t factor, FairStream& stream) {
  outcome::Dragon out{.bet = bet, .growth = growth, .pools = pools, .super_respins = factor == 3};
  for (;;) {
    out.grid = draw_board(stream);
    const unsigned n = fireballs(out.grid);
    // Forced keeps only boards with six or more fireballs, refused only those with fewer; a
    // rejected board has still advanced the stream.
    if (trigger == Trigger::natural || (trigger == Trigger::forced) == (n >= 6)) break;
  }
  for (std::uint8_t cell = 0; cell < 15; ++cell) {
    if (out.grid[cell] == kFireball) out.fires.push_back(draw_fireball(cell, stream));
    if (out.grid[cell] == kEgg) ++out.eggs;
  }

  std::uint64_t points = 0;
  for (std::uint8_t symbol = 0; symbol < 6; ++symbol) {
    std::array<std::uint32_t, 5> per_reel{};
    for (std::size_t cell = 0; cell < 15; ++cell)
      if (out.grid[cell] == symbol || out.grid[cell] == kWild) ++per_reel[cell / 3];
    // Ways count from reel 0 without a gap: symbol 0 with 2, 1, 3, 0, 1 per reel stops at three
    // reels, 6 ways, 30 points.
    if (per_reel[0] == 0 || per_reel[1] == 0 || per_reel[2] == 0) continue;
    std::uint8_t count = 3;
    while (count < 5 && per_reel[count] > 0) ++count;
    std::uint32_t ways = 1;
    for (std::uint8_t r = 0; r < count; ++r) ways *= per_reel[r];
    const std::uint64_t p = ways * kPays[symbol][count - 3];
    out.wins.push_back({symbol, count, ways, p});
    points += p;
  }
  // A point is worth 0.85% of the bet, rounded half up once over the whole board: 30 points at bet
  // 100 and growth 50 (x3) make 76.5, paid as 77. The growth is the one before this round's eggs.
  const u128 line_units = u128{points} * bet * stage_multiplier(growth) * 85;
  out.reels_paid = saturate((line_units + 5000) / 10'000);

  std::uint64_t paid = out.reels_paid;
  if (out.fires.size() >= 6) {
    out.respins = respin(out.fires, bet, pools, factor, stream);
    // The respins use up the dragon's growth, and this board's eggs add nothing.
    out.growth_after = 0;
    paid = sat_add(paid, out.respins->paid);
  } else {
    out.growth_after =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{growth} + out.eggs, kMaxGrowth));
  }
  out.paid = cap_payout(paid);
  return out;
}

outcome::Dragon play_feature(std::uint64_t bet, std::uint32_t growth, const Pools& pools, Feature feature,
                             FairStream& stream) {
  const std::uint64_t price = feature_price(bet, feature);
  outcome::Dragon out;
  bool lucky = false;
  switch (feature) {
    case Feature::chance: {
      // Refusing otherwise keeps the respin chance at exactly 22,113 in a million, with no natural
      // triggers on top.
      const bool forced = stream.below(1'000'000) < 22'113;
      out = play(bet, growth, pools, forced ? Trigger::forced : Trigger::refused, 1, stream);
      break;
    }
    case Feature::bonus: out = play(bet, growth, pools, Trigger::forced, 1, stream); break;
    case Feature::super: out = play(bet, growth, pools, Trigger::forced, 3, stream); break;
    case Feature::mystery:
      lucky = stream.below(10) < 3;
      out = play(bet, growth, pools, Trigger::forced, lucky ? 3 : 1, stream);
      break;
    case Feature::all_in:
      lucky = stream.below(10'000) < 197;
      // No board is drawn here, so growth_after is set by hand to leave the dragon as it was.
      out = outcome::Dragon{.bet = bet, .growth = growth, .growth_after = growth, .pools = pools};
      out.paid = lucky ? cap_payout(sat_mul(bet, 2'500)) : 0;
      break;
    default:  // spin, and the features refused before play
      return play(bet, growth, pools, Trigger::natural, 1, stream);
  }
  // Set last because play returns a whole new outcome that would overwrite them.
  out.feature = feature;
  out.cost = price;
  out.lucky = lucky;
  return out;
}

// A tier repeats for each of its fireballs, while respin's pooled holds one share per tier.
std::vector<JackpotTier> jackpots_won(const outcome::Dragon& o) {
  std::vector<JackpotTier> tiers;
  if (!o.respins) return tiers;
  for (const Fireball& f : o.respins->board)
    if (const auto* t = std::get_if<JackpotTier>(&f.prize)) tiers.push_back(*t);
  if (o.respins->full) tiers.push_back(JackpotTier::grand);
  return tiers;
}

}  // namespace qev::poker::casino::dragon
