// Rating updates per second: the hand update of a full table of 9 and the
// tournament update of a full field of 180, each beside its anchor, the same
// Elo arithmetic as a bare loop over plain arrays (no records, no K factor
// looked up per player, no clamping). Every call starts from the same
// ratings, copied in on both sides. "updates_per_s" is ours; "x_anchor" the
// anchor's time over ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../anchor.hpp"
#include "poker/rating/rating.hpp"

namespace {

using qev::poker::Rating;

// A field of mixed strength and experience: some still provisional.
std::vector<Rating> field(std::size_t n) {
  std::vector<Rating> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double mmr = 800.0 + static_cast<double>((i * 137) % 800);
    out.push_back(Rating{.mmr = mmr, .peak = mmr, .tourneys = static_cast<std::uint32_t>(i % 9),
                         .hands = static_cast<std::uint32_t>((i * 31) % 400)});
  }
  return out;
}

double expected(double own, double other) { return 1.0 / (1.0 + std::pow(10.0, (other - own) / 400.0)); }

struct Anchor {
  std::vector<double> mmr, k;

  Anchor(const std::vector<Rating>& ratings, double k_new, double k_old) {
    for (const Rating& r : ratings) {
      mmr.push_back(r.mmr);
      k.push_back(std::uint64_t{r.tourneys} * 50 + r.hands < 300 ? k_new : k_old);
    }
  }

  double hand(const std::vector<double>& nets) const {
    std::vector<double> now = mmr, delta(mmr.size(), 0.0);
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (nets[j] <= 0) continue;
      for (std::size_t l = 0; l < now.size(); ++l) {
        if (nets[l] >= 0) continue;
        const double w = std::min(std::min(nets[j], -nets[l]) / 25.0, 1.0);
        const double s = 1.0 - expected(mmr[j], mmr[l]);
        delta[j] += k[j] * w * s;
        delta[l] -= k[l] * w * s;
      }
    }
    for (std::size_t i = 0; i < now.size(); ++i) now[i] = std::max(now[i] + delta[i], 0.0);
    return now[0];
  }

  double tourney(const std::vector<std::uint64_t>& places) const {
    const std::size_t n = mmr.size();
    std::vector<double> now = mmr;
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0;
      for (std::size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const double score = places[i] < places[j] ? 1.0 : places[i] == places[j] ? 0.5 : 0.0;
        sum += score - expected(mmr[i], mmr[j]);
      }
      now[i] = std::max(mmr[i] + k[i] * sum / static_cast<double>(n - 1), 0.0);
    }
    return now[0];
  }
};

void report_rate(benchmark::State& state) {
  state.counters["updates_per_s"] = 1e9 / state.counters["ours_ns"];
}

void BM_HandOfNine(benchmark::State& state) {
  const std::vector<Rating> players = field(9);
  // Two winners, three losers, four who broke even.
  const std::vector<double> nets = {40, -10, -30, 0, 5, -5, 0, 0, 0};
  const Anchor anchor(players, 10, 5);
  std::vector<Rating> ratings;
  qev::bench::versus_anchor(
      state,
      [&] {
        ratings = players;
        qev::poker::rating::update_hand(ratings, nets);
        return ratings[0].mmr;
      },
      [&] { return anchor.hand(nets); });
  report_rate(state);
}
BENCHMARK(BM_HandOfNine)->Name("rating/hand_of_9");

void BM_TourneyOf180(benchmark::State& state) {
  const std::vector<Rating> players = field(180);
  std::vector<std::uint64_t> places;
  for (std::uint64_t i = 0; i < players.size(); ++i) places.push_back((i * 73) % 180 + 1);
  const Anchor anchor(players, 48, 24);
  std::vector<Rating> ratings;
  qev::bench::versus_anchor(
      state,
      [&] {
        ratings = players;
        qev::poker::rating::update_tourney(ratings, places);
        return ratings[0].mmr;
      },
      [&] { return anchor.tourney(places); });
  report_rate(state);
}
BENCHMARK(BM_TourneyOf180)->Name("rating/tourney_of_180")->Unit(benchmark::kMillisecond);

}  // namespace
