// A running tournament's tick: the Bomb Pot's pause and fuse, the blind
// levels, the tables' own clocks, the players they knock out with their
// places, prizes and bounties, and the end.
#include <algorithm>

#include "poker/chips.hpp"
#include "poker/rating/rating.hpp"
#include "poker/room/delivery.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::poker {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A table's output as the tournament passes it on: messages to one name
// unchanged, each message to the whole table once per name of the table's
// audience as it stands after the tick, the hand records unchanged. Its
// eliminations and name pairs are gathered for the tournament to settle;
// its chip movements are not bank chips and go no further.
void pass_on(const Room& table, TickOutput&& from, TickOutput& out, std::vector<Elimination>& knocked,
             Pairs& pairs) {
  std::optional<std::set<std::string>> audience;
  for (Delivery& d : from.messages) {
    if (d.to) {
      out.messages.push_back(std::move(d));
      continue;
    }
    if (!audience) audience = table.audience();
    for (const std::string& name : *audience) out.messages.push_back(Delivery{name, d.msg});
  }
  for (TableResult& r : from.results) out.results.push_back(std::move(r));
  for (Elimination& e : from.eliminations) knocked.push_back(std::move(e));
  for (auto& p : from.pairs) pairs.push_back(std::move(p));
}

// Busts settled during the table's own tick wait in the table for its next
// tick; taking them now places them in the tick in which they happened, and
// means no table that is broken or closed later in this tick takes a bust
// with it.
TickOutput drain_pending(Room& table) {
  TickOutput out;
  out.cash = std::exchange(table.pending_cash, {});
  out.pairs = std::exchange(table.pending_pairs, {});
  out.eliminations = std::exchange(table.pending_eliminations, {});
  return out;
}

}  // namespace

void Tourney::tick_running(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random, TickOutput& out) {
  bool changed = false;

  // 1. The Bomb Pot's pause, then its fuse.
  if (rules.bomb) {
    if (clock_ms && now_ms < *clock_ms) return;
    for (auto& [table_id, table] : tables) table.held = false;
    if (!exploded && now_ms >= sat_add(clock_ms.value_or(0), rules.bomb->fuse_ms)) {
      exploded = true;
      changed = true;
    }
  }

  // 2. The blind level.
  const std::uint64_t elapsed = clock_ms && now_ms > *clock_ms ? now_ms - *clock_ms : 0;
  const std::uint64_t due = std::min<std::uint64_t>(elapsed / rules.level_ms, rules.levels.size() - 1);
  if (due != level) {
    set_level(due);
    changed = true;
  }

  // 3. The tables, in id order.
  std::vector<Elimination> knocked;
  Pairs pairs;
  for (auto& [table_id, table] : tables) {
    if (exploded && !table.bomb_live && !table.bomb_pending) {
      if (table.hand_in_play()) {
        table.bomb_pending = true;
      } else {
        table.bomb_live = true;
        table.broadcast_views(out);
      }
    }
    pass_on(table, table.tick(now_ms, random), out, knocked, pairs);
    pass_on(table, drain_pending(table), out, knocked, pairs);
  }

  // 4. Eliminations.
  if (!knocked.empty()) {
    eliminate(std::move(knocked), pairs, now_ms, out);
    if (phase == TourneyPhase::finished || rules.bomb) {
      broadcast_view(out);
      return;
    }
    changed = true;
  }

  // 5. Moving players and breaking tables.
  if (!rules.bomb && balance(next_table_id, out)) return;

  // 6. Views.
  if (changed) broadcast_view(out);
}

void Tourney::set_level(std::uint64_t due) {
  level = due;
  const BlindLevel& blinds = rules.levels[level];
  for (auto& [table_id, table] : tables) {
    // A hand under way finishes at the blinds it began with.
    const bool between_hands = std::holds_alternative<room::Idle>(table.phase) && !table.game.hand();
    Rules next = between_hands ? table.game.rules() : table.staged_rules.value_or(table.game.rules());
    next.small_blind = blinds.small;
    next.big_blind = blinds.big;
    next.ante = blinds.ante;
    if (between_hands) {
      (void)table.game.set_rules(next);
      table.staged_rules.reset();
    } else {
      table.staged_rules = next;
    }
  }
}

void Tourney::eliminate(std::vector<Elimination> knocked, const Pairs& pairs, std::uint64_t now_ms, TickOutput& out) {
  // Whoever began the hand with fewer chips went out first, and so places
  // worse; equals keep the order of the tables.
  std::stable_sort(knocked.begin(), knocked.end(),
                   [](const Elimination& a, const Elimination& b) { return a.chips < b.chips; });
  const std::vector<std::uint64_t> paid_places = prizes();

  for (const Elimination& k : knocked) {
    Entrant* out_now = entrant(k.name);
    if (!out_now || !out_now->alive()) continue;

    if (rules.bounty && out_now->bounty > 0) {
      const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == k.name; });
      Entrant* winner = pair == pairs.end() ? nullptr : entrant(pair->second);
      if (winner && winner->alive()) {
        // Half is paid at once, the rest rides on the winner's own head.
        const std::uint64_t half = out_now->bounty / 2;
        winner->bounties_won = sat_add(winner->bounties_won, half);
        winner->bounty = sat_add(winner->bounty, out_now->bounty - half);
        if (winner->member() && half > 0) out.results.push_back(result::Cash{winner->uid, half});
        out_now->bounty = 0;
      }
    }

    const std::uint64_t place = alive();
    out_now->place = place;
    out_now->prize = place <= paid_places.size() ? paid_places[place - 1] : 0;
    if (out_now->member()) {
      out.results.push_back(result::Place{out_now->uid, place, entrants.size(), out_now->prize, id});
      if (out_now->prize > 0) out.results.push_back(result::Cash{out_now->uid, out_now->prize});
    }
  }

  if (alive() < 2) finish(now_ms, paid_places, out);
}

void Tourney::finish(std::uint64_t now_ms, const std::vector<std::uint64_t>& paid_places, TickOutput& out) {
  const auto last = std::find_if(entrants.begin(), entrants.end(), [](const Entrant& e) { return e.alive(); });
  if (last != entrants.end()) {
    Entrant& winner = *last;
    winner.place = 1;
    winner.prize = paid_places.empty() ? 0 : paid_places.front();
    if (rules.bounty) {
      // The winner also collects the price on its own head.
      winner.bounties_won = sat_add(winner.bounties_won, winner.bounty);
      winner.prize = sat_add(winner.prize, winner.bounty);
      winner.bounty = 0;
    }
    if (winner.member()) {
      out.results.push_back(result::Place{winner.uid, 1, entrants.size(), winner.prize, id});
      if (winner.prize > 0) out.results.push_back(result::Cash{winner.uid, winner.prize});
    }
  }

  result::TourneyRatings ranking;
  for (const Entrant& e : entrants) {
    if (!e.place) continue;
    const std::uint8_t seat_level = e.seat_level();
    ranking.entries.push_back(
        RatingEntry<std::uint64_t>{rating::display_name(e.uid, e.name, seat_level), e.name, seat_level, *e.place});
  }
  if (ranking.entries.size() >= 2) out.results.push_back(std::move(ranking));

  phase = TourneyPhase::finished;
  ended_ms = now_ms;
  close_tables_ms = sat_add(now_ms, kCloseTablesMs);
}

}  // namespace qev::poker
