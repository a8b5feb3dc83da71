/*
 * Turns draws from one fair stream into a classic round. play is the entry: it fills a window and
 * pays it, lets three scatters or a purchase start the machine's bonus, and caps the sum at the
 * end. Each draw moves the stream on, so adding, dropping or swapping one changes the results
 * after it. play itself checks neither machine nor stake, so check_spin has to pass first.
 */
#include "poker/casino/reels.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::reels {
namespace {

// The band ends (exclusive) of symbols in band order, by reel group.
struct Band {
  std::uint32_t end;
  std::uint8_t symbol;
};
// A symbol's share is its end less the one before: symbol 1 has 370 - 200 = 170 in 1,000. Ends
// must rise and finish at 1,000, since band_symbol takes the first end above the draw.
constexpr Band kOuterBands[] = {{200, 0}, {370, 1}, {510, 2},        {610, 3},
                                {670, 4}, {700, 5}, {725, kScatter}, {1000, kBlank}};
// The wild's 25 come out of the blanks, 250 here against 275 on the outer reels. With no wild on
// reel 0, a run in a drawn window has to start on a paying symbol.
constexpr Band kMiddleBands[] = {{200, 0}, {370, 1},     {510, 2},        {610, 3},      {670, 4},
                                 {700, 5}, {725, kWild}, {750, kScatter}, {1000, kBlank}};

}  // namespace

Check check_spin(std::uint8_t machine, std::uint64_t bet) {
  if (machine >= MACHINES.size()) return fail(std::string("there's no such machine"));
  // Membership counts, not range: 30 is refused although it lies between the ends. The message
  // relies on kStakes being sorted.
  if (std::find(kStakes.begin(), kStakes.end(), bet) == kStakes.end())
    return fail(fmt::format("a spin is {} to {} chips", kStakes.front(), kStakes.back()));
  return {};
}

std::uint64_t prize(std::uint64_t stake, std::uint64_t x100) { return mul_div_round(stake, x100, 100); }

std::uint8_t band_symbol(std::size_t reel, std::uint32_t d) {
  const bool outer = reel == 0 || reel == 4;
  const std::span<const Band> bands =
      outer ? std::span<const Band>(kOuterBands) : std::span<const Band>(kMiddleBands);
  for (const Band& b : bands)
    if (d < b.end) return b.symbol;
  return kBlank;
}

Grid15 fill_window(FairStream& stream) {
  Grid15 window;
  // A cell's index is reel * 3 + row, so cell 7 is reel 2, row 1.
  for (std::size_t cell = 0; cell < 15; ++cell) window[cell] = band_symbol(cell / 3, stream.below(1000));
  return window;
}

std::pair<std::vector<LineWin>, std::uint8_t> line_pays(const Grid15& window, std::uint64_t stake,
                                                        std::uint64_t scale) {
  std::vector<LineWin> wins;
  for (std::uint8_t s = 0; s < 6; ++s) {
    std::array<std::uint32_t, 5> n{};
    // A wild counts for each symbol in turn, so one wild can be part of several wins.
    for (std::size_t cell = 0; cell < 15; ++cell)
      if (window[cell] == s || window[cell] == kWild) ++n[cell / 3];
    if (n[0] == 0 || n[1] == 0 || n[2] == 0) continue;
    std::uint8_t count = 3;
    // Matches of 2, 1 and 3 on the first three reels make 6 ways. The loop stops at the first reel
    // without a match, so a symbol beyond a gap adds nothing.
    std::uint32_t ways = n[0] * n[1] * n[2];
    while (count < 5 && n[count] > 0) ways *= n[count++];
    // For stake 100 and symbol 0, one way over three reels gives 100 * 928 * 5 / 10,000 = 46.4,
    // paid as 46.
    const std::uint64_t pay = mul_div_round(stake, std::uint64_t{ways} * scale * PAYS[s][count - 3], 10'000);
    if (pay > 0) wins.push_back({s, count, ways, pay});
  }
  const auto scatters = static_cast<std::uint8_t>(std::count(window.begin(), window.end(), kScatter));
  return {std::move(wins), scatters};
}

PickBonus pick_bonus(std::uint64_t stake, FairStream& stream, std::span<const Weighted> chips,
                     std::span<const Weighted> gold, std::uint64_t finale_x100) {
  PickBonus out;
  std::uint32_t traps = 4, lives_to_find = 1, golds = 1, chip_tiles = 9, lives = 1;
  for (;;) {
    // The first draw is below(15): 0 to 3 a trap, 4 the life, 5 the gold, 6 to 14 chips. Found
    // tiles leave the board, and a kind that has run out has an empty range, so its count can't
    // drop below zero.
    const std::uint32_t x = stream.below(traps + lives_to_find + golds + chip_tiles);
    if (x < traps) {
      if (lives == 0) {
        // The round ends here but out.won stays: a bust costs only the finale.
        out.picks.push_back({PickTile::Kind::busted, 0});
        return out;
      }
      out.picks.push_back({PickTile::Kind::saved, 0});
      --traps;
      --lives;
    } else if (x < traps + lives_to_find) {
      out.picks.push_back({PickTile::Kind::life, 0});
      --lives_to_find;
      ++lives;
    } else if (x < traps + lives_to_find + golds) {
      const std::uint64_t won = prize(stake, draw_weighted(gold, stream));
      out.picks.push_back({PickTile::Kind::gold, won});
      out.won = sat_add(out.won, won);
      --golds;
    } else {
      const std::uint64_t won = prize(stake, draw_weighted(chips, stream));
      out.picks.push_back({PickTile::Kind::chips, won});
      out.won = sat_add(out.won, won);
      --chip_tiles;
    }
    if (lives_to_find == 0 && golds == 0 && chip_tiles == 0) {
      out.won = sat_add(out.won, prize(stake, finale_x100));
      out.finale = true;
      return out;
    }
  }
}

WheelBonus wheel_bonus(std::uint64_t stake, FairStream& stream) {
  WheelBonus out;
  out.slice = static_cast<std::uint8_t>(stream.below(20));
  std::uint64_t m = kWheel[out.slice];
  // The second draw happens only on the zero slice; otherwise inner stays unset.
  if (m == 0) {
    out.inner = static_cast<std::uint8_t>(stream.below(8));
    m = kInnerWheel[*out.inner];
  }
  out.won = sat_mul(stake, m);
  return out;
}

outcome::Reels play(std::uint8_t machine, std::uint64_t stake, bool buy, FairStream& stream) {
  outcome::Reels out{.machine = machine, .bet = stake, .bought = buy};
  std::uint64_t paid = 0;
  bool bonus = buy;
  // A bought round draws no window, so its grid stays unset and the bonus takes the first draw.
  if (!buy) {
    out.grid = fill_window(stream);
    auto [wins, scatters] = line_pays(*out.grid, stake, kClassicScale);
    out.wins = std::move(wins);
    out.scatters = scatters;
    for (const LineWin& w : out.wins) paid = sat_add(paid, w.pay);
    bonus = scatters >= 3;
  }
  if (bonus) {
    if (MACHINES[machine].bonus == BonusKind::wheel) {
      WheelBonus b = wheel_bonus(stake, stream);
      paid = sat_add(paid, b.won);
      out.bonus = std::move(b);
    } else {
      PickBonus b = pick_bonus(stake, stream, PICK_CHIPS, PICK_GOLD, kPickFinale);
      paid = sat_add(paid, b.won);
      out.bonus = std::move(b);
    }
  }
  out.paid = cap_payout(paid);
  return out;
}

}  // namespace qev::poker::casino::reels
