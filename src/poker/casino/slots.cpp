/*
 * Plays a slot round on integer chips: stops drawn from the stream become a 15-cell window, each
 * payline of the window is scored, and the pays of the paid spin and its free spins are summed and
 * capped. Both entry points hand the first stops to play_spins, except the all-in feature, which
 * turns no reels. The pool amount and the jackpot total pass by reference from spin to spin, so a
 * pool taken once is gone for the rest of the round.
 */
#include "poker/casino/slots.hpp"

#include <algorithm>

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::slots {
namespace {

unsigned count_stars(const Grid15& cells) {
  return static_cast<unsigned>(std::count(cells.begin(), cells.end(), kStar));
}

// The stops drawn again and again until the plain window shows three or
// more stars exactly when `want_stars`.
Stops draw_until(FairStream& stream, bool want_stars) {
  // Redrawing all five stops keeps the natural odds among the windows that qualify; the number of
  // stream draws therefore varies.
  for (;;) {
    const Stops stops = draw_stops(stream);
    if ((count_stars(window(stops, false)) >= 3) == want_stars) return stops;
  }
}

// The paid spin on `stops` and the free spins it starts, at most 100, at
// the multiplier `free_x`. The pool is in play unless `pool_in_play` is 0.
void play_spins(outcome::Slots& out, const Stops& stops, bool wild_reel, FairStream& stream,
                std::uint64_t pool_in_play) {
  // A working copy: evaluate empties it when the pool is won, while out.jackpot_pool keeps the
  // amount at the start.
  std::uint64_t pool = pool_in_play;
  out.spins.push_back(evaluate(stops, out.line_bet, false, out.free_x, wild_reel, pool, out.jackpot_won));
  unsigned remaining = out.spins.back().free_spins;
  // Free spins can add more: 10 left plus three new stars makes 20. The count played, not the
  // count awarded, is what stops the loop at the limit.
  for (unsigned played = 0; remaining > 0 && played < kMaxFreeSpins; ++played) {
    --remaining;
    const Stops free_stops = draw_stops(stream);
    // A wild reel applies to the paid spin alone, hence the false here.
    out.spins.push_back(evaluate(free_stops, out.line_bet, true, out.free_x, false, pool, out.jackpot_won));
    remaining += out.spins.back().free_spins;
  }
  std::uint64_t paid = 0;
  for (const SlotSpin& s : out.spins) paid = sat_add(paid, s.pay);
  // The cap is on the round's sum; the pay recorded in each spin stays uncapped.
  out.paid = cap_payout(paid);
}

}  // namespace

std::uint64_t feature_percent(Feature f) {
  switch (f) {
    case Feature::spin: return 100;
    case Feature::chance: return 200;
    case Feature::wild: return 395;
    case Feature::bonus: return 3067;
    case Feature::super: return 9358;
    case Feature::mystery: return 4955;
    case Feature::all_in: return 5000;
    default: return 0;  // not sold on this machine
  }
}

Stops draw_stops(FairStream& stream) {
  Stops stops;
  for (std::size_t r = 0; r < 5; ++r) stops[r] = static_cast<std::uint8_t>(stream.below(kStrips[r].size()));
  return stops;
}

Grid15 window(const Stops& stops, bool wild_reel) {
  Grid15 cells;
  for (std::size_t r = 0; r < 5; ++r) {
    const auto strip = kStrips[r];
    // The strip is a ring: stop 29 on reel 1 reads places 29, 0 and 1, the symbols 3, 9 and 1.
    for (std::size_t row = 0; row < 3; ++row) cells[r * 3 + row] = strip[(stops[r] + row) % strip.size()];
  }
  // Cells 6 to 8 are reel 3. A star there is overwritten too, so it no longer counts.
  if (wild_reel) std::fill_n(cells.begin() + 6, 3, kWild);
  return cells;
}

LineScore score_line(const std::array<std::uint8_t, 5>& s) {
  const auto wild = [](std::uint8_t x) { return x == kWild; };
  LineScore score;
  std::optional<std::uint8_t> tried;
  if (wild(s[0]) && wild(s[1]) && wild(s[2])) {
    score.symbol = kWild;
    score.count = !wild(s[3]) ? 3 : !wild(s[4]) ? 4 : 5;
    score.pay = kPays[kWild][score.count - 3];
    // Three or four leading wilds may be worth more as another symbol: 8 8 8 7 7 pays 60 as wilds
    // but 600 as five 7s. Five wilds leave nothing to try.
    if (score.count < 5) tried = s[score.count];
  } else {
    // Here one of the first three symbols is not wild, so this finds the first such symbol and
    // never yields a wild.
    tried = wild(s[0]) ? (wild(s[1]) ? s[2] : s[1]) : s[0];
  }
  if (tried && *tried != kStar) {
    const auto fits = [&](std::uint8_t x) { return wild(x) || x == *tried; };
    if (fits(s[0]) && fits(s[1]) && fits(s[2])) {
      const std::uint8_t n = !fits(s[3]) ? 3 : !fits(s[4]) ? 4 : 5;
      const std::uint64_t p = kPays[*tried][n - 3];
      // A line also scored as wilds alone keeps the wilds on equal pays.
      if (p > score.pay) score = {*tried, n, p};
    }
  }
  return score;
}

SlotSpin evaluate(const Stops& stops, std::uint64_t line_bet, bool free, std::uint64_t free_x, bool wild_reel,
                  std::uint64_t& pool, std::uint64_t& jackpot) {
  const Grid15 cells = window(stops, wild_reel);
  // The multiplier raises line and star pays of free spins only.
  const std::uint64_t stake = free ? sat_mul(line_bet, free_x) : line_bet;
  SlotSpin spin{.stops = stops, .free = free, .wild_reel = wild_reel};
  std::uint64_t lines_pay = 0;

  for (std::size_t line = 0; line < kLines.size(); ++line) {
    std::array<std::uint8_t, 5> s;
    for (std::size_t r = 0; r < 5; ++r) s[r] = cells[r * 3 + kLines[line][r]];
    const auto [symbol, count, pay] = score_line(s);
    if (pay == 0) continue;

    std::uint64_t chips = sat_mul(pay, stake);
    if (symbol == kWild && count == 5 && pool > 0) {
      // The share goes by the bare line bet, without the free spin multiplier. With a pool of
      // 10,000,000 and a line bet of 10 it is 20,000, which beats the paid spin's 15,000 but not
      // the 150,000 of a free spin at x10.
      const std::uint64_t share = mul_div(pool, line_bet, 5000);
      if (share > chips) {
        chips = share;
        jackpot = sat_add(jackpot, share);
        // Later five-wild lines, in this window or a later spin, get the table pay.
        pool = 0;
      }
    }
    spin.wins.push_back({static_cast<std::uint8_t>(line), symbol, count, chips});
    lines_pay = sat_add(lines_pay, chips);
  }

  spin.stars = static_cast<std::uint8_t>(count_stars(cells));
  if (spin.stars >= 3) {
    const std::size_t k = std::min<std::size_t>(spin.stars, 5) - 3;
    // Three stars at a stake of 10 pay 10 * 20 * 3 = 600.
    spin.star_pay = sat_mul(sat_mul(stake, 20), kStarPays[k]);
    spin.free_spins = kStarSpins[k];
  }
  spin.pay = sat_add(spin.star_pay, lines_pay);
  return spin;
}

outcome::Slots spin(std::uint64_t line_bet, FairStream& stream, std::uint64_t pool) {
  outcome::Slots out{.line_bet = line_bet, .jackpot_pool = pool};
  const Stops stops = draw_stops(stream);
  play_spins(out, stops, false, stream, pool);
  return out;
}

outcome::Slots spin_feature(std::uint64_t line_bet, Feature feature, FairStream& stream, std::uint64_t pool) {
  // A percent of 0 marks a feature that is not sold; it falls back to a plain spin, with no
  // feature or cost set here.
  if (feature_percent(feature) == 0 || feature == Feature::spin) return spin(line_bet, stream, pool);
  outcome::Slots out{.line_bet = line_bet,
                     .jackpot_pool = pool,
                     .feature = feature,
                     .cost = pct_price(feature_percent(feature), sat_mul(20, line_bet))};
  switch (feature) {
    case Feature::chance: {
      // Deciding first fixes the chance of three or more stars at 4.11%, whatever the strips would
      // give.
      const bool want = stream.below(1'000'000) < 41'100;
      play_spins(out, draw_until(stream, want), false, stream, pool);
      break;
    }
    case Feature::wild:
      // The wild reel keeps the pool out of the whole round.
      play_spins(out, draw_stops(stream), true, stream, 0);
      break;
    case Feature::bonus: play_spins(out, draw_until(stream, true), false, stream, pool); break;
    case Feature::super:
      // Must be set before play_spins, which reads it for each free spin.
      out.free_x = 10;
      play_spins(out, draw_until(stream, true), false, stream, pool);
      break;
    case Feature::mystery:
      out.lucky = stream.below(10) < 3;
      out.free_x = out.lucky ? 10 : 3;
      play_spins(out, draw_until(stream, true), false, stream, pool);
      break;
    case Feature::all_in:
      // Settled by this one draw: 1.96% of rounds win 50,000 line bets, before the cap.
      out.lucky = stream.below(10'000) < 196;
      out.paid = out.lucky ? cap_payout(sat_mul(50'000, line_bet)) : 0;
      break;
    default: break;
  }
  return out;
}

}  // namespace qev::poker::casino::slots
