#include "poker/rating/rating.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "proto/records/casino_enums.hpp"
#include "proto/unicode.hpp"

namespace qev::poker::rating {
namespace {

constexpr double kTourneyK = 24;
constexpr double kHandK = 5;
// Provisional players move with twice the K factor.
constexpr double kProvisionalFactor = 2;
// A winner and a loser count fully against each other once both moved this
// many big blinds.
constexpr double kFullPairBigBlinds = 25;

// A rating as the rules keep it: not below 0 and finite. A value that is
// not a number counts as 0, so that one bad stored rating cannot spread to
// the other players of the update.
double settle(double mmr) {
  if (!(mmr > 0)) return 0;
  return std::min(mmr, std::numeric_limits<double>::max());
}

// The expected score of a player rated `own` against one rated `other`.
double expected(double own, double other) { return 1.0 / (1.0 + std::pow(10.0, (other - own) / 400.0)); }

double k_factor(const Rating& r, double k) { return is_provisional(r) ? k * kProvisionalFactor : k; }

std::vector<double> ratings_before(std::span<const Rating> ratings) {
  std::vector<double> out;
  out.reserve(ratings.size());
  for (const Rating& r : ratings) out.push_back(settle(r.mmr));
  return out;
}

void apply(Rating& r, double delta) {
  r.mmr = settle(r.mmr + delta);
  r.peak = std::max(settle(r.peak), r.mmr);
}

std::uint32_t plus_one(std::uint32_t count) {
  return count == std::numeric_limits<std::uint32_t>::max() ? count : count + 1;
}

}  // namespace

bool is_provisional(const Rating& r) {
  // In 64 bits: a count of tournaments past 2^32 / 50 must not wrap back
  // into the provisional range.
  return std::uint64_t{r.tourneys} * 50 + r.hands < 300;
}

std::vector<double> tourney_deltas(std::span<const std::uint64_t> places, std::span<const Rating> ratings,
                                   std::span<const double> mmr) {
  const std::size_t n = ratings.size();
  std::vector<double> out(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double score = places[i] < places[j] ? 1.0 : places[i] == places[j] ? 0.5 : 0.0;
      sum += score - expected(mmr[i], mmr[j]);
    }
    out[i] = k_factor(ratings[i], kTourneyK) * sum / static_cast<double>(n - 1);
  }
  return out;
}

void update_tourney(std::span<Rating> ratings, std::span<const std::uint64_t> places) {
  if (ratings.size() != places.size() || ratings.size() < 2) return;
  const std::vector<double> deltas = tourney_deltas(places, ratings, ratings_before(ratings));
  for (std::size_t i = 0; i < ratings.size(); ++i) {
    apply(ratings[i], deltas[i]);
    ratings[i].tourneys = plus_one(ratings[i].tourneys);
  }
}

void update_hand(std::span<Rating> ratings, std::span<const double> nets) {
  const std::size_t n = ratings.size();
  if (nets.size() != n || n < 2) return;
  const std::vector<double> mmr = ratings_before(ratings);
  std::vector<double> deltas(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    if (!(nets[j] > 0)) continue;
    const double k_winner = k_factor(ratings[j], kHandK);
    for (std::size_t k = 0; k < n; ++k) {
      if (!(nets[k] < 0)) continue;
      const double weight = std::min(std::min(nets[j], -nets[k]) / kFullPairBigBlinds, 1.0);
      const double surprise = 1.0 - expected(mmr[j], mmr[k]);
      deltas[j] += k_winner * weight * surprise;
      deltas[k] -= k_factor(ratings[k], kHandK) * weight * surprise;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    apply(ratings[i], deltas[i]);
    ratings[i].hands = plus_one(ratings[i].hands);
  }
}

std::string display_name(std::string_view uid, std::string_view name, std::uint8_t level) {
  if (level >= kMemberLevel) return std::string(uid);
  static constexpr auto kLevelWords = wire_names(records::Level{});
  std::string key = "bot:";
  key += kLevelWords[level];
  key += ':';
  key += first_word(name);
  return key;
}

std::string_view first_word(std::string_view name) {
  const std::string_view rest = unicode::trim(name);
  if (rest.empty()) return name;
  return rest.substr(0, unicode::find_white_space(rest));
}

}  // namespace qev::poker::rating
