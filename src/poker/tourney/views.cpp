// What a tournament shows: one viewer's view, its listing row, who sees it,
// and its prize money.
#include <algorithm>
#include <numeric>

#include "poker/chips.hpp"
#include "poker/tourney/entrant_rows.hpp"
#include "poker/tourney/payouts.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::poker {
namespace {

// The view every viewer shares; only `my_table` differs between viewers.
TourneyView shared_view(const Tourney& t) {
  TourneyView v;
  v.id = t.id;
  v.rules = t.rules;
  v.phase = t.phase;
  v.host = t.host;

  v.entrants = tourney::entrant_rows(t);
  // Alive players by chips, most first, then the placed ones by place;
  // equal rows keep the order of registration.
  std::stable_sort(v.entrants.begin(), v.entrants.end(), [](const EntrantView& a, const EntrantView& b) {
    // A row without a place comes before a row with one. Rows with equal keys answer false in both
    // directions, the strict order that stable_sort requires.
    if (a.place.has_value() != b.place.has_value()) return !a.place.has_value();
    if (!a.place) return a.chips > b.chips;
    return *a.place < *b.place;
  });

  v.level = t.level;
  if (t.phase == TourneyPhase::registering) {
    // Until play starts, the next level time is the start itself.
    v.next_level_ms = t.rules.start_ms;
  } else if (t.phase == TourneyPhase::running && t.clock_ms && t.level + 1 < t.rules.levels.size()) {
    // The due time is counted from clock_ms, not from the previous level change. At level 2 with
    // level_ms 600,000 and clock_ms 1,000,000 it is 1,000,000 + 3 * 600,000 = 2,800,000. On the
    // last level nothing is assigned, since no level follows.
    v.next_level_ms = sat_add(*t.clock_ms, sat_mul(t.level + 1, t.rules.level_ms));
  }
  v.prize_pool = t.prize_pool();
  v.payouts = t.prizes();
  for (const auto& [id, room] : t.tables) v.tables.push_back(id);
  if (t.rules.bomb) {
    BombState b{.fuse_ms = t.rules.bomb->fuse_ms,
                .multiplier = t.multiplier,
                .spun_ms = t.spun_ms,
                .goes_off_ms = std::nullopt,
                .exploded = t.exploded};
    // The fuse is counted from clock_ms, as the levels are. The value stays filled after the bomb
    // has exploded while the phase is running, so a reader needs `exploded` as well.
    if (t.phase == TourneyPhase::running && t.clock_ms) b.goes_off_ms = sat_add(*t.clock_ms, t.rules.bomb->fuse_ms);
    v.bomb = b;
  }
  return v;
}

}  // namespace

TourneyView Tourney::view_for(std::string_view name) const {
  TourneyView v = shared_view(*this);
  // Looked up per name, which is why shared_view leaves it out.
  v.my_table = table_of(name);
  return v;
}

// Carries counts in place of the entrant rows, so nothing is sorted here. Of all the fields, only
// `registered` depends on `name`.
TourneySummary Tourney::summary(std::string_view name) const {
  return TourneySummary{.id = id,
                        .rules = rules,
                        .phase = phase,
                        .entrants = entrants.size(),
                        .players_left = alive(),
                        .prize_pool = prize_pool(),
                        .level = level,
                        .registered = is_registered(name),
                        .host = host,
                        .multiplier = multiplier};
}

std::set<std::string> Tourney::audience() const {
  std::set<std::string> out = watchers;
  for (const Entrant& e : entrants) {
    // An entrant who is out of play stays in the audience only as a watcher. The set keeps someone
    // who both watches and plays from being sent the view twice.
    if (e.alive() && e.member()) out.insert(e.uid);
  }
  return out;
}

void Tourney::broadcast_view(TickOutput& out) const {
  const std::set<std::string> names = audience();
  if (names.empty()) return;
  // The rows are sorted and the prizes worked out once for the whole audience. Each recipient then
  // gets a copy, because the message takes its view by move.
  const TourneyView shared = shared_view(*this);
  for (const std::string& name : names) {
    TourneyView v = shared;
    v.my_table = table_of(name);
    Deliveries::to_player(out, name, msg::Tourney{std::move(v)});
  }
}

std::uint64_t Tourney::prize_pool() const {
  // The start value must be a 64-bit zero: accumulate keeps its sum in that type, and a plain 0
  // would make it an int. Entrants who are out still count with what they paid.
  const std::uint64_t paid = std::accumulate(entrants.begin(), entrants.end(), std::uint64_t{0},
                                             [](std::uint64_t sum, const Entrant& e) { return sat_add(sum, e.paid); });
  return tourney::prize_pool(rules, multiplier, paid);
}

std::vector<std::uint64_t> Tourney::prizes() const {
  return tourney::prizes(rules, prize_pool(), entrants.size());
}

}  // namespace qev::poker
