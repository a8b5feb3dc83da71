// The return to player of each one-player game: ten million rounds with
// random seeds, the measured return ("rtp") beside the one its pay table
// implies ("exact", worked out here from the tables by enumeration where the
// game allows it), the simulation's standard error ("stderr") and how many
// errors the two lie apart ("z"). A wide gap is a fault in a table or a rule.
// QEV_RTP_ROUNDS sets another number of rounds; a short run
// (short_run.hpp) plays a thousand.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>

#include "../short_run.hpp"
#include "poker/casino/baccarat.hpp"
#include "poker/casino/blackjack.hpp"
#include "poker/casino/craps.hpp"
#include "poker/casino/dice.hpp"
#include "poker/casino/dragon.hpp"
#include "poker/casino/keno.hpp"
#include "poker/casino/plinko.hpp"
#include "poker/casino/reelrow.hpp"
#include "poker/casino/reels.hpp"
#include "poker/casino/remaster.hpp"
#include "poker/casino/roulette.hpp"
#include "poker/casino/slots.hpp"

namespace {

using namespace qev::poker;
using namespace qev::poker::casino;
using qev::records::BjAction;

std::uint64_t rounds_to_play() {
  const char* env = std::getenv("QEV_RTP_ROUNDS");
  return env ? std::strtoull(env, nullptr, 10) : qev::bench::shortened<std::uint64_t>(10'000'000, 1'000);
}

// A stream keyed from the system's random source: every run plays new rounds.
FairStream random_stream() {
  std::random_device device;
  Seed key;
  for (auto& b : key) b = static_cast<std::uint8_t>(device());
  return FairStream(key);
}

struct Tally {
  double n = 0, paid = 0, wagered = 0, pp = 0, ww = 0, pw = 0;
  void add(double p, double w) {
    n += 1;
    paid += p;
    wagered += w;
    pp += p * p;
    ww += w * w;
    pw += p * w;
  }
  double rtp() const { return paid / wagered; }
  // The ratio estimator's standard error.
  double stderr_() const {
    const double r = rtp();
    const double var = (pp - 2 * r * pw + r * r * ww) / n;
    return std::sqrt(var / n) / (wagered / n);
  }
};

// The exact return of a game and, where known, the variance of one round's
// return in stakes. Heavy tails (keno's ten of ten, plinko's edges) make the
// sample's own variance too small in any run that missed them, so the
// simulation's error is taken from the exact variance where there is one.
struct Exact {
  double rtp = 0;       // 0: not worked out
  double variance = 0;  // 0: not worked out
};

// Plays `round(stream, tally)` for the configured number of rounds.
void simulate(benchmark::State& state, Exact exact, const std::function<void(FairStream&, Tally&)>& round) {
  Tally tally;
  for (auto _ : state) {
    FairStream stream = random_stream();
    for (std::uint64_t i = rounds_to_play(); i > 0; --i) round(stream, tally);
  }
  const double error = exact.variance > 0 ? std::sqrt(exact.variance / tally.n) : tally.stderr_();
  state.counters["rtp"] = tally.rtp();
  state.counters["stderr"] = error;
  if (exact.rtp > 0) {
    state.counters["exact"] = exact.rtp;
    state.counters["z"] = (tally.rtp() - exact.rtp) / error;
  }
  state.counters["rounds"] = tally.n;
}

// ---- returns implied by the tables ----

// Moments of a round's return, summed over equally likely configurations.
struct Moments {
  double sum = 0, squares = 0, count = 0;
  void add(double probability, double x) {
    sum += probability * x;
    squares += probability * x * x;
  }
  Exact exact() const {
    const double mean = sum / count;
    return {mean, squares / count - mean * mean};
  }
};

Exact dice_exact() {
  constexpr double kStake = 100'000;
  Moments m;
  for (std::uint64_t c = 200; c <= 9'800; ++c, ++m.count) {
    const auto paid = dice::settle(100'000, static_cast<std::uint16_t>(c), true, 9'999).paid;
    m.add(static_cast<double>(c) / 10'000, static_cast<double>(paid) / kStake);
  }
  return m.exact();
}

Exact keno_exact() {
  const auto comb = [](unsigned n, unsigned k) {
    double c = 1;
    for (unsigned i = 0; i < k; ++i) c = c * (n - i) / (i + 1);
    return c;
  };
  Moments m;
  for (unsigned picks = 1; picks <= 10; ++picks, ++m.count)
    for (unsigned h = 0; h <= picks; ++h)
      m.add(comb(picks, h) * comb(80 - picks, 20 - h) / comb(80, 20), keno::KENO_PAY[picks][h] / 10.0);
  return m.exact();
}

Exact plinko_exact() {
  Moments m;
  for (int risk = 0; risk < 4; ++risk) {
    for (std::uint8_t rows = 8; rows <= 16; ++rows, ++m.count) {
      const auto odds = plinko::bucket_odds(rows);
      const auto table = plinko::multipliers(static_cast<Risk>(risk), rows);
      for (std::size_t k = 0; k <= rows; ++k) m.add(odds[k], static_cast<double>(table[k]) / 100);
    }
  }
  return m.exact();
}

// Three chips of 100: 17 straight up, red, and the 20/21/23/24 corner.
const std::vector<Chip> kRouletteChips = {{qev::requests::spot::Straight{17}, 100},
                                          {qev::requests::spot::Red{}, 100},
                                          {qev::requests::spot::Corner{20}, 100}};

Exact roulette_exact() {
  Moments m{.count = 1};
  for (unsigned n = 0; n <= 36; ++n) {
    double paid = 0;
    for (const Chip& c : kRouletteChips)
      if (covers(c.spot, n)) paid += static_cast<double>(c.chips * roulette::spot_return(c.spot));
    m.add(1.0 / 37, paid / 300);
  }
  return m.exact();
}

// Player, Banker and Tie of an eight-deck coup by enumerating card values
// dealt without replacement, and the pair bets from the ranks.
Exact baccarat_exact() {
  std::array<double, 10> left{};  // by baccarat value
  left.fill(32);
  left[0] = 128;
  double total = 416;
  double win[3] = {0, 0, 0};  // player, banker, tie
  std::array<unsigned, 6> card{};
  const auto draw = [&](unsigned v) {
    const double p = left[v] / total;
    left[v] -= 1;
    total -= 1;
    return p;
  };
  const auto put_back = [&](unsigned v) {
    left[v] += 1;
    total += 1;
  };
  std::function<void(int, double)> deal = [&](int k, double p) {
    if (p == 0) return;
    if (k < 4) {
      for (unsigned v = 0; v < 10; ++v) {
        card[k] = v;
        const double q = draw(v);
        deal(k + 1, p * q);
        put_back(v);
      }
      return;
    }
    const unsigned pt2 = (card[0] + card[2]) % 10, bt2 = (card[1] + card[3]) % 10;
    const auto settle = [&](unsigned pt, unsigned bt, double prob) { win[pt > bt ? 0 : bt > pt ? 1 : 2] += prob; };
    if (pt2 >= 8 || bt2 >= 8) return settle(pt2, bt2, p);
    if (pt2 >= 6) {
      if (bt2 >= 6) return settle(pt2, bt2, p);
      for (unsigned v = 0; v < 10; ++v) {
        const double q = draw(v);
        settle(pt2, (bt2 + v) % 10, p * q);
        put_back(v);
      }
      return;
    }
    for (unsigned v = 0; v < 10; ++v) {
      const double q = draw(v);
      const unsigned pt3 = (pt2 + v) % 10;
      const bool banker_draws = bt2 <= 2 || (bt2 == 3 && v != 8) || (bt2 == 4 && v >= 2 && v <= 7) ||
                                (bt2 == 5 && v >= 4 && v <= 7) || (bt2 == 6 && (v == 6 || v == 7));
      if (!banker_draws) {
        settle(pt3, bt2, p * q);
      } else {
        for (unsigned w = 0; w < 10; ++w) {
          const double r = draw(w);
          settle(pt3, (bt2 + w) % 10, p * q * r);
          put_back(w);
        }
      }
      put_back(v);
    }
  };
  deal(0, 1);
  const double pair = 31.0 / 415;  // the second card of the hand matches the first's rank
  Moments m{.count = 5};
  m.add(win[0], 2);  // a Player bet
  m.add(win[2], 1);
  m.add(win[1], 1.95);  // a Banker bet
  m.add(win[2], 1);
  m.add(win[2], 9);  // a Tie bet
  m.add(pair, 12);   // each pair bet
  m.add(pair, 12);
  return m.exact();
}

// The chance that a reel's three cells hold k stars (k = 0..3), over its stops.
std::array<double, 4> star_counts(std::span<const std::uint8_t> strip) {
  std::array<double, 4> p{};
  for (std::size_t s = 0; s < strip.size(); ++s) {
    unsigned k = 0;
    for (std::size_t row = 0; row < 3; ++row) k += strip[(s + row) % strip.size()] == slots::kStar;
    p[k] += 1.0 / static_cast<double>(strip.size());
  }
  return p;
}

// The plain spin in total stakes, with the free spins it starts at x3 (a
// free spin pays three times a paid one and starts free spins alike).
double slots_exact() {
  std::array<std::array<double, 10>, 5> cell{};  // P(symbol) of one cell, by reel
  for (std::size_t r = 0; r < 5; ++r)
    for (std::uint8_t s : slots::kStrips[r]) cell[r][s] += 1.0 / static_cast<double>(slots::kStrips[r].size());
  double line = 0;  // line stakes
  std::array<std::uint8_t, 5> t{};
  for (t[0] = 0; t[0] < 10; ++t[0])
    for (t[1] = 0; t[1] < 10; ++t[1])
      for (t[2] = 0; t[2] < 10; ++t[2])
        for (t[3] = 0; t[3] < 10; ++t[3])
          for (t[4] = 0; t[4] < 10; ++t[4]) {
            const double p = cell[0][t[0]] * cell[1][t[1]] * cell[2][t[2]] * cell[3][t[3]] * cell[4][t[4]];
            if (p > 0) line += p * static_cast<double>(slots::score_line(t).pay);
          }
  std::array<double, 16> stars{};
  stars[0] = 1;
  for (std::size_t r = 0; r < 5; ++r) {
    const auto k = star_counts(slots::kStrips[r]);
    std::array<double, 16> next{};
    for (std::size_t a = 0; a < 16; ++a)
      for (std::size_t b = 0; b < 4 && a + b < 16; ++b) next[a + b] += stars[a] * k[b];
    stars = next;
  }
  double star_pay = 0, spins_given = 0;
  for (std::size_t k = 3; k < 16; ++k) {
    const std::size_t row = std::min<std::size_t>(k, 5) - 3;
    star_pay += stars[k] * static_cast<double>(slots::kStarPays[row]);
    spins_given += stars[k] * slots::kStarSpins[row];
  }
  const double base = (20 * line) / 20 + star_pay;  // total stakes
  const double free_per_paid = spins_given / (1 - spins_given);
  return base * (1 + 3 * free_per_paid);
}

// The classic machines' expected pick board, in stakes.
double pick_value(unsigned traps, unsigned life, unsigned gold, unsigned chips, unsigned lives) {
  const auto mean = [](std::span<const Weighted> rows) {
    double v = 0, w = 0;
    for (const auto& r : rows) {
      v += static_cast<double>(r.value) * r.weight;
      w += r.weight;
    }
    return v / w / 100;
  };
  if (life == 0 && gold == 0 && chips == 0) return static_cast<double>(reels::kPickFinale) / 100;
  const double total = traps + life + gold + chips;
  double v = 0;
  if (traps > 0 && lives > 0) v += traps / total * pick_value(traps - 1, life, gold, chips, lives - 1);
  if (life > 0) v += life / total * pick_value(traps, life - 1, gold, chips, lives + 1);
  if (gold > 0) v += gold / total * (mean(reels::PICK_GOLD) + pick_value(traps, life, gold - 1, chips, lives));
  if (chips > 0) v += chips / total * (mean(reels::PICK_CHIPS) + pick_value(traps, life, gold, chips - 1, lives));
  return v;
}

double wheel_value() {
  double v = 0;
  for (std::uint64_t m : reels::kWheel) v += static_cast<double>(m);
  double inner = 0;
  for (std::uint64_t m : reels::kInnerWheel) inner += static_cast<double>(m);
  return (v + inner / 8) / 20;
}

// A classic spin in stakes: the ways pays of independent cells, and the
// bonus after three scatters; every machine alike but for its bonus.
double reels_spin_exact(std::uint8_t machine) {
  std::array<std::array<double, 9>, 5> cell{};
  for (std::size_t r = 0; r < 5; ++r)
    for (std::uint32_t d = 0; d < 1000; ++d) cell[r][reels::band_symbol(r, d)] += 0.001;
  double pays = 0;
  for (std::uint8_t s = 0; s < 6; ++s) {
    std::array<double, 5> mean{}, none{};
    for (std::size_t r = 0; r < 5; ++r) {
      const double q = cell[r][s] + cell[r][reels::kWild];
      mean[r] = 3 * q;
      none[r] = std::pow(1 - q, 3);
    }
    const double three = mean[0] * mean[1] * mean[2];
    pays += three * none[3] * static_cast<double>(reels::PAYS[s][0]) +
            three * mean[3] * none[4] * static_cast<double>(reels::PAYS[s][1]) +
            three * mean[3] * mean[4] * static_cast<double>(reels::PAYS[s][2]);
  }
  pays *= static_cast<double>(reels::kClassicScale) / 10'000;
  double fewer = 0;  // P(at most two scatters), each cell 25 in 1000
  for (unsigned k = 0; k <= 2; ++k)
    fewer +=
        std::tgamma(16) / std::tgamma(k + 1) / std::tgamma(16 - k) * std::pow(0.025, k) * std::pow(0.975, 15 - k);
  const double bonus =
      reels::MACHINES[machine].bonus == reels::BonusKind::wheel ? wheel_value() : pick_value(4, 1, 1, 9, 1);
  return pays + (1 - fewer) * bonus;
}

// ---- the simulations ----

void BM_Rtp_Dice(benchmark::State& state) {
  simulate(state, dice_exact(), [](FairStream& s, Tally& t) {
    const auto chance = static_cast<std::uint16_t>(200 + s.below(9'601));
    const bool over = s.below(2) == 1;
    t.add(static_cast<double>(dice::roll(100'000, chance, over, s).paid), 100'000);
  });
}

void BM_Rtp_Keno(benchmark::State& state) {
  simulate(state, keno_exact(), [](FairStream& s, Tally& t) {
    std::vector<std::uint8_t> picks;
    const std::uint32_t n = 1 + s.below(10);
    while (picks.size() < n) {
      const auto p = static_cast<std::uint8_t>(1 + s.below(80));
      if (std::find(picks.begin(), picks.end(), p) == picks.end()) picks.push_back(p);
    }
    t.add(static_cast<double>(keno::play(1'000, picks, s).paid), 1'000);
  });
}

void BM_Rtp_Plinko(benchmark::State& state) {
  simulate(state, plinko_exact(), [](FairStream& s, Tally& t) {
    const auto risk = static_cast<Risk>(s.below(4));
    const auto rows = static_cast<std::uint8_t>(8 + s.below(9));
    t.add(static_cast<double>(plinko::drop(100'000, risk, rows, s).paid), 100'000);
  });
}

void BM_Rtp_Roulette(benchmark::State& state) {
  simulate(state, roulette_exact(),
           [](FairStream& s, Tally& t) { t.add(static_cast<double>(roulette::spin(kRouletteChips, s).paid), 300); });
}

void BM_Rtp_Baccarat(benchmark::State& state) {
  simulate(state, baccarat_exact(), [](FairStream& s, Tally& t) {
    Bets bets;
    switch (s.below(5)) {
      case 0: bets.player = 100; break;
      case 1: bets.banker = 100; break;
      case 2: bets.tie = 100; break;
      case 3: bets.player_pair = 100; break;
      default: bets.banker_pair = 100; break;
    }
    t.add(static_cast<double>(baccarat::play(bets, s).paid), 100);
  });
}

// Basic strategy throughout, insurance declined. No exact figure: about
// 99.5% is the usual return of these rules.
void BM_Rtp_Blackjack(benchmark::State& state) {
  simulate(state, {}, [](FairStream& s, Tally& t) {
    blackjack::BlackjackGame g = blackjack::start(1'000, s);
    while (g.phase != blackjack::kOver) {
      if (g.phase == blackjack::kInsurance) {
        (void)blackjack::act(g, BjAction::no_insurance);
        continue;
      }
      const auto open = blackjack::allowed_moves(g);
      const auto has = [&open](BjAction a) { return std::find(open.begin(), open.end(), a) != open.end(); };
      BjAction move = BjAction::stand;
      switch (blackjack::basic_strategy(g.hands[g.active].cards, g.dealer[0], has(BjAction::split))) {
        case blackjack::Play::H: move = BjAction::hit; break;
        case blackjack::Play::S: move = BjAction::stand; break;
        case blackjack::Play::D: move = has(BjAction::double_) ? BjAction::double_ : BjAction::hit; break;
        case blackjack::Play::Ds: move = has(BjAction::double_) ? BjAction::double_ : BjAction::stand; break;
        case blackjack::Play::P: move = BjAction::split; break;
      }
      (void)blackjack::act(g, move);
    }
    s = g.stream;  // go on from where the round's draws ended
    const auto o = blackjack::outcome(g);
    t.add(static_cast<double>(o.paid), static_cast<double>(o.wagered));
  });
}

// The pass line alone, put back after every decision: 244/495 wins.
void BM_Rtp_Craps(benchmark::State& state) {
  craps::CrapsGame game;
  simulate(state, {2.0 * 244 / 495}, [&](FairStream& s, Tally& t) {
    if (!game.point) game.bets.pass = 100;
    auto [next, o] = craps::roll(game, s);
    game = next;
    if (o.wagered > 0) t.add(static_cast<double>(o.paid), static_cast<double>(o.wagered));
  });
}

// No pool in play: a line of five wilds pays its 1,500 line stakes.
void BM_Rtp_Slots(benchmark::State& state) {
  simulate(state, {slots_exact()},
           [](FairStream& s, Tally& t) { t.add(static_cast<double>(slots::spin(100, s, 0).paid), 2'000); });
}

void BM_Rtp_Reels(benchmark::State& state) {
  double exact = 0;
  for (std::uint8_t m = 0; m < 12; ++m) exact += reels_spin_exact(m) / 12;
  simulate(state, {exact}, [](FairStream& s, Tally& t) {
    const auto machine = static_cast<std::uint8_t>(s.below(12));
    t.add(static_cast<double>(reels::play(machine, 100'000, false, s).paid), 100'000);
  });
}

void BM_Rtp_ReelsBought(benchmark::State& state) {
  const double exact = (8 * pick_value(4, 1, 1, 9, 1) + 4 * wheel_value()) / 12 / 7;
  simulate(state, {exact}, [](FairStream& s, Tally& t) {
    const auto machine = static_cast<std::uint8_t>(s.below(12));
    t.add(static_cast<double>(reels::play(machine, 100'000, true, s).paid), 700'000);
  });
}

// The games below have no closed form here; their measured returns stand
// alone.
void BM_Rtp_Dragon(benchmark::State& state) {
  std::uint32_t growth = 0;
  simulate(state, {}, [&](FairStream& s, Tally& t) {
    const auto o = dragon::play_feature(1'000, growth, dragon::new_pools(), Feature::spin, s);
    growth = o.growth_after;
    t.add(static_cast<double>(o.paid), 1'000);
  });
}

void BM_Rtp_ReelRow(benchmark::State& state) {
  simulate(state, {}, [](FairStream& s, Tally& t) {
    const auto machine = static_cast<std::uint8_t>(s.below(12));
    const auto o = reelrow::play(machine, 1'000, Feature::spin, s, 100'000'000);
    t.add(static_cast<double>(o.paid), static_cast<double>(o.cost));
  });
}

void BM_Rtp_Remaster(benchmark::State& state) {
  simulate(state, {}, [](FairStream& s, Tally& t) {
    const auto machine = static_cast<std::uint8_t>(s.below(12));
    const auto o = remaster::spin(machine, 1'000, Feature::spin, false, s, 100'000'000);
    t.add(static_cast<double>(o.paid), static_cast<double>(o.cost));
  });
}

#define QEV_RTP(name) BENCHMARK(name)->Iterations(1)->Unit(benchmark::kSecond)
QEV_RTP(BM_Rtp_Dice);
QEV_RTP(BM_Rtp_Keno);
QEV_RTP(BM_Rtp_Plinko);
QEV_RTP(BM_Rtp_Roulette);
QEV_RTP(BM_Rtp_Baccarat);
QEV_RTP(BM_Rtp_Blackjack);
QEV_RTP(BM_Rtp_Craps);
QEV_RTP(BM_Rtp_Slots);
QEV_RTP(BM_Rtp_Reels);
QEV_RTP(BM_Rtp_ReelsBought);
QEV_RTP(BM_Rtp_Dragon);
QEV_RTP(BM_Rtp_ReelRow);
QEV_RTP(BM_Rtp_Remaster);

}  // namespace
