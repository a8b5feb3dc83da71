#include "poker/progress/hands.hpp"

#include <algorithm>

#include "poker/casino/chips.hpp"
#include "poker/casino/overload.hpp"
#include "poker/progress/claims.hpp"

namespace qev::poker::progress {
namespace {

using casino::Overload;
using casino::sat_add;
namespace hl = hand_log;

constexpr std::uint8_t kRiver = 3;
constexpr std::uint8_t kStraightFlush = 8;
constexpr std::uint32_t kAce = 12;

}  // namespace

HandSummary summarize_hand(std::span<const hl::HandEvent> events, std::uint8_t seat, const BestHandOf& best_hand) {
  HandSummary s;
  std::uint8_t street = 0;
  bool folded = false, shown_down = false, reached_river = false;
  std::optional<std::uint8_t> last_river_bettor;
  std::uint64_t rake = 0, awarded = 0;
  for (const hl::HandEvent& event : events) {
    std::visit(Overload{
                   [&](const hl::Dealt& e) {
                     s.dealt_in = s.dealt_in || std::find(e.seats.begin(), e.seats.end(), seat) != e.seats.end();
                   },
                   [&](const hl::Posted& e) {
                     if (e.seat == seat) s.committed = sat_add(s.committed, e.chips);
                   },
                   [&](const hl::Acted& e) {
                     if (street == kRiver && e.kind == hl::ActionKind::raise) last_river_bettor = e.seat;
                     if (e.seat != seat) return;
                     s.committed = sat_add(s.committed, e.chips);
                     if (e.kind == hl::ActionKind::fold) folded = true;
                     if (e.chips > 0 && e.stack == 0) s.all_in = true;
                     if (street == 0 && e.kind == hl::ActionKind::call) s.vpip = true;
                     if (street == 0 && (e.kind == hl::ActionKind::raise || e.kind == hl::ActionKind::all_in))
                       s.vpip = s.pfr = true;
                   },
                   [&](const hl::Returned& e) {
                     if (e.seat == seat) s.committed = e.chips > s.committed ? 0 : s.committed - e.chips;
                   },
                   [&](const hl::Street& e) {
                     street = e.street;
                     reached_river = reached_river || e.street == kRiver;
                   },
                   [&](const hl::Shown& e) {
                     shown_down = true;
                     if (e.seat != seat) return;
                     s.showdown = true;
                     s.best_hand = best_hand(seat);
                   },
                   [&](const hl::Awarded& e) {
                     for (const auto& [winner, chips] : e.winners) {
                       awarded = sat_add(awarded, chips);
                       if (winner == seat) s.won = sat_add(s.won, chips);
                     }
                   },
                   [&](const hl::Raked& e) { rake = sat_add(rake, e.chips); },
                   [](const hl::Other&) {},
               },
               event);
  }
  if (s.won > 0 && rake > 0 && awarded > 0) s.rake_share = casino::mul_div(rake, s.won, awarded);
  if (s.dealt_in && !folded && !s.showdown && reached_river) s.best_hand = best_hand(seat);
  s.bluff = s.won > 0 && !shown_down && last_river_bettor == seat;
  return s;
}

ProgressTally record_hand(Record& r, const HandSummary& s, std::uint64_t big_blind, bool shark, std::uint64_t day) {
  ProgressTally tally;
  if (!s.dealt_in) return tally;
  r.hands = sat_add(r.hands, 1);
  migrate_curve(r);
  const std::uint64_t factor = levels::TIERS[levels::tier(level_of(r))].ember_factor;
  add_embers(r, casino::mul_div(s.rake_share, factor, 100), day);
  if (s.vpip) r.vpip = sat_add(r.vpip, 1);
  if (s.pfr) r.pfr = sat_add(r.pfr, 1);

  std::uint64_t xp = 8;
  if (s.won > 0) {
    r.hands_won = sat_add(r.hands_won, 1);
    r.biggest_pot = std::max(r.biggest_pot, s.won);
    xp = 12;
    if (s.showdown) {
      r.showdowns = sat_add(r.showdowns, 1);
      r.showdowns_won = sat_add(r.showdowns_won, 1);
      xp = 16;
    }
  } else if (s.showdown) {
    r.showdowns = sat_add(r.showdowns, 1);
  }
  if (s.best_hand && s.best_hand->value > r.best_hand) {
    r.best_hand = s.best_hand->value;
    r.best_hand_name = s.best_hand->name;
  }

  const auto grant = [&](bool condition, std::string_view id) {
    if (condition) grant_achievement(id, r, tally);
  };
  grant(s.won > 0, "first_win");
  grant(r.showdowns_won >= 10, "showdown_10");
  if (s.best_hand && s.won > 0) {
    switch (s.best_hand->category) {
      case 4: grant(true, "straight"); break;
      case 5: grant(true, "flush"); break;
      case 6: grant(true, "full_house"); break;
      case 7: grant(true, "quads"); break;
      case kStraightFlush: grant(true, (s.best_hand->value >> 16 & 0xF) == kAce ? "royal" : "straight_flush"); break;
      default: break;
    }
  }
  grant(s.won >= casino::sat_mul(100, big_blind) && s.won > s.committed, "big_pot");
  grant(s.bluff, "bluff");
  grant(s.won > s.committed && s.all_in, "all_in_win");
  grant(r.hands >= 100, "hands_100");
  grant(r.hands >= 1'000, "hands_1000");
  grant(shark && s.showdown && s.won > 0, "shark_hunter");

  award_xp(r, casino::sat_mul(sat_add(xp, tally.pending_xp), 10), tally, day);
  tally.pending_xp = 0;
  count_missions(
      r,
      levels::MissionEvent{
          .casino = false, .game = static_cast<std::uint8_t>(s.won > 0 ? 1 : 0), .won = s.won > 0 && s.showdown},
      tally, day);
  return tally;
}

ProgressTally tourney_reward(Record& r, std::uint32_t place, std::uint32_t entrants, std::uint64_t day) {
  const std::int64_t n = std::max<std::int64_t>(entrants, 2);
  const std::int64_t p = std::max<std::int64_t>(place, 1);
  std::int64_t xp = std::min<std::int64_t>(500, (n - p) * 10 + 50);
  xp = std::max<std::int64_t>(xp, 50);
  if (place <= 1) xp += 100;
  ProgressTally tally;
  award_xp(r, static_cast<std::uint64_t>(xp) * 10, tally, day);
  return tally;
}

}  // namespace qev::poker::progress
