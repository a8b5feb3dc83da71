/*
 * Takes a snapshot of a hand for one seat, answers simple questions about it, and turns a finished
 * hand's actions into running counts of how a player plays. view_for_seat copies the engine's
 * state into a BotView, and me, pot, others_in and acts_last work from that copy without going
 * back to the game. note_action needs no view; it adds to the ActionStats it is given.
 */
#include "poker/bots/view.hpp"

#include <algorithm>

#include "poker/chips.hpp"

namespace qev::poker {

ViewPlayer BotView::me() const {
  for (const ViewPlayer& p : players) {
    if (p.seat == seat) return p;
  }
  return ViewPlayer{.seat = seat, .folded = true};
}

std::optional<ActionStats> BotView::stats_of(SeatIndex s) const {
  for (const auto& [at, stats] : opponents) {
    if (at == s) return stats;
  }
  return std::nullopt;
}

std::uint64_t BotView::pot() const {
  std::uint64_t sum = 0;
  for (const ViewPlayer& p : players) sum = sat_add(sum, p.total);
  return sum;
}

std::uint64_t BotView::others_in() const {
  return static_cast<std::uint64_t>(
      std::count_if(players.begin(), players.end(), [&](const ViewPlayer& p) { return p.seat != seat && !p.folded; }));
}

namespace bots {

std::optional<BotView> view_for_seat(const Game& game, SeatIndex seat) {
  const std::optional<Legal> legal = game.legal(seat);
  const HandPlayer* own = game.player_at(seat);
  // The hand is dereferenced below, so a seat that may not act or is not in the hand must leave
  // here.
  if (!legal || !own) return std::nullopt;
  const GameHand& h = *game.hand();
  BotView v;
  v.board = h.board;
  for (const HandPlayer& p : h.players) {
    const Seat* s = game.seat(p.seat);
    v.players.push_back({p.seat, s ? sat_sub(s->stack, p.total) : 0, p.bet, p.total, p.folded, p.all_in});
  }
  v.actions = h.actions;
  v.legal = *legal;
  v.seat = seat;
  v.big_blind = game.rules().big_blind;
  v.seats = game.rules().seats;
  v.button = h.button;
  v.variant = game.rules().variant;
  v.limit = game.rules().limit;
  v.street = h.street;
  v.hole = own->hole;
  return v;
}

bool acts_last(const BotView& view) {
  const std::uint64_t n = view.seats == 0 ? 1 : view.seats;
  for (std::uint64_t step = 0; step < n; ++step) {
    // Adding n before subtracting keeps the unsigned value from wrapping below 0: with 6 seats and
    // button 1, steps 0 to 2 look at seats 1, 0 and 5.
    const SeatIndex s = (view.button % n + n - step) % n;
    const bool in = std::any_of(view.players.begin(), view.players.end(),
                                [s](const ViewPlayer& p) { return p.seat == s && !p.folded; });
    if (in) return s == view.seat;
  }
  return false;
}

void note_action(ActionStats& stats, SeatIndex seat, std::span<const ActionRecord> actions) {
  ++stats.hands;
  // The flags make several calls or raises before the flop count as one hand, while later streets
  // add one per action.
  bool voluntary = false, raised = false;
  for (const ActionRecord& a : actions) {
    if (a.seat != seat) continue;
    const bool preflop = a.street == Street::preflop;
    if (a.kind == ActionKind::call) {
      if (preflop) voluntary = true;
      else ++stats.postflop_calls;
    } else if (a.kind == ActionKind::raise) {
      if (preflop) voluntary = raised = true;
      else ++stats.postflop_raises;
    }
  }
  if (voluntary) ++stats.voluntary;
  if (raised) ++stats.preflop_raised;
}

}  // namespace bots
}  // namespace qev::poker
