/*
 * Turns a finished hand's event log into one seat's summary, then books that summary on a Record.
 * summarize_hand walks the log once in order, tracking the street and the last river bettor, and
 * settles whatever needs the whole hand after the loop. record_hand updates the statistics and
 * embers first, since some achievements read the new counts, then awards hand and achievement XP
 * in one sum and counts missions. tourney_reward books tournament XP on its own.
 */
#include "poker/progress/hands.hpp"

#include <algorithm>

#include "poker/casino/chips.hpp"
#include "poker/casino/overload.hpp"
#include "poker/progress/claims.hpp"

namespace qev::poker::progress {
namespace {

using casino::Overload;
using casino::sat_add;
// Compared with the top rank in bits 16..19 of a hand value to tell a royal flush from a lower
// straight flush.
constexpr unsigned kAce = 12;

}  // namespace

HandSummary summarize_hand(std::span<const LoggedEvent> log, SeatIndex seat, const SeatHandOf& best_hand) {
  HandSummary s;
  Street street = Street::preflop;
  bool folded = false, shown_down = false, reached_river = false;
  std::optional<SeatIndex> last_river_bettor;
  std::uint64_t rake = 0, awarded = 0;
  for (const LoggedEvent& logged : log) {
    // The catch-all lambda at the end ignores every event type not named here. A `return` inside a
    // lambda ends only that event, not the walk.
    std::visit(Overload{
                   [&](const event::HandStarted& e) {
                     s.dealt_in = s.dealt_in || std::find(e.seats.begin(), e.seats.end(), seat) != e.seats.end();
                   },
                   [&](const event::Posted& e) {
                     if (e.seat == seat) s.committed = sat_add(s.committed, e.amount);
                   },
                   [&](const event::Acted& e) {
                     // The amount must be above zero, so an action that puts nothing in is never
                     // an all-in.
                     const bool all_in = e.amount > 0 && e.stack == 0;
                     // Every river bet but an all-in marks its maker as the last to bet.
                     if (street == Street::river && e.action == ActionKind::raise && !all_in)
                       last_river_bettor = e.seat;
                     // The river bettor is noted above this test because bets by other seats
                     // matter to the bluff check too.
                     if (e.seat != seat) return;
                     s.committed = sat_add(s.committed, e.amount);
                     if (e.action == ActionKind::fold) folded = true;
                     if (all_in) s.all_in = true;
                     // Blinds and antes arrive as Posted events, so a big blind that merely checks
                     // doesn't set vpip.
                     if (street == Street::preflop && e.action == ActionKind::call) s.vpip = true;
                     if (street == Street::preflop && (e.action == ActionKind::raise || all_in))
                       s.vpip = s.pfr = true;
                   },
                   [&](const event::Returned& e) {
                     // Stops at zero, since an unsigned subtraction would wrap if more came back
                     // than was counted.
                     if (e.seat == seat) s.committed = e.amount > s.committed ? 0 : s.committed - e.amount;
                   },
                   [&](const event::Street& e) {
                     street = e.street;
                     reached_river = reached_river || e.street == Street::river;
                   },
                   [&](const event::Shown& e) {
                     shown_down = true;
                     if (e.seat != seat) return;
                     s.showdown = true;
                     s.best_hand = best_hand(seat);
                   },
                   [&](const event::Won& e) {
                     for (const auto& [winner, chips] : game::won_shares(e)) {
                       // Sums the winnings of all seats over all pots, as the base for sharing out
                       // the rake.
                       awarded = sat_add(awarded, chips);
                       if (winner == seat) s.won = sat_add(s.won, chips);
                     }
                   },
                   [&](const event::HandEnded& e) { rake = sat_add(rake, e.rake); },
                   [](const auto&) {},
               },
               static_cast<const GameEvent::variant&>(logged.event));
  }
  // Shares the rake in proportion to chips won: with a rake of 30, a seat that won 400 of 600
  // awarded gets 20.
  if (s.won > 0 && rake > 0 && awarded > 0) s.rake_share = casino::mul_div(rake, s.won, awarded);
  // A hand that stayed in to the river without being shown is still evaluated, so it can count as
  // the record's best.
  if (s.dealt_in && !folded && !s.showdown && reached_river) s.best_hand = best_hand(seat);
  // An empty last_river_bettor never equals a seat, so a hand without a river bet is no bluff.
  s.bluff = s.won > 0 && !shown_down && last_river_bettor == seat;
  return s;
}

ProgressTally record_hand(Record& r, const HandSummary& s, std::uint64_t big_blind, bool shark, std::uint64_t day) {
  ProgressTally tally;
  if (!s.dealt_in) return tally;
  r.hands = sat_add(r.hands, 1);
  migrate_curve(r);
  const std::uint64_t factor = levels::TIERS[levels::tier(level_of(r))].ember_factor;
  // The share counts as hundredths of an ember: 20 at a factor of 150 would add 30.
  add_embers(r, casino::mul_div(s.rake_share, factor, 100), day);
  if (s.vpip) r.vpip = sat_add(r.vpip, 1);
  if (s.pfr) r.pfr = sat_add(r.pfr, 1);

  // 8 XP for being dealt in, 12 for winning unseen and 16 for winning at showdown; a lost showdown
  // stays at 8.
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
  // Lost hands count here as well, and an equal value keeps the name already stored.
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
      case eval::straight: grant(true, "straight"); break;
      case eval::flush: grant(true, "flush"); break;
      case eval::full_house: grant(true, "full_house"); break;
      case eval::four_of_a_kind: grant(true, "quads"); break;
      case eval::straight_flush:
        // An Ace at the top of a straight flush makes it royal.
        grant(true, (s.best_hand->value >> 16 & 0xF) == kAce ? "royal" : "straight_flush");
        break;
      default: break;
    }
  }
  // At a big blind of 50 this needs 5,000 chips won, and more than the seat itself put in.
  grant(s.won >= casino::sat_mul(100, big_blind) && s.won > s.committed, "big_pot");
  grant(s.bluff, "bluff");
  grant(s.won > s.committed && s.all_in, "all_in_win");
  grant(r.hands >= 100, "hands_100");
  grant(r.hands >= 1'000, "hands_1000");
  grant(shark && s.showdown && s.won > 0, "shark_hunter");

  // Runs after all grants so that their XP is included: a first showdown win with no other
  // achievement gives 16 + 100, passed as 1,160.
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
  // Signed arithmetic lets a place beyond the entrants go negative and then be lifted to 50. Third
  // of 20 earns 220 XP; the winner of 100 is capped at 500 and gets 600 with the bonus.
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
