// The end of a hand, however it ends: the showdown after the river, the
// uncalled bet returned, the main and side pots, the rake, the awards with
// their odd chips, and the settled stacks.
#include <algorithm>

#include "poker/chips.hpp"
#include "poker/game.hpp"

namespace qev::poker {
namespace {

void push_event(EventLog& events, GameEvent e) { events.push_back({std::nullopt, std::move(e)}); }

std::vector<SeatIndex> contender_seats(const GameHand& h) {
  std::vector<SeatIndex> out;
  for (const HandPlayer& p : h.players) {
    if (!p.folded) out.push_back(p.seat);
  }
  return out;
}

bool eligible_for(const Pot& pot, SeatIndex seat) {
  return std::find(pot.eligible.begin(), pot.eligible.end(), seat) != pot.eligible.end();
}

// The pots of the players' totals, main pot first.
std::vector<Pot> pots_of(std::span<const HandPlayer> players) {
  std::vector<Pot> out;

  // Each all-in player who is still in caps a pot; the largest total caps
  // the last one.
  std::vector<std::uint64_t> levels;
  std::uint64_t highest = 0;
  for (const HandPlayer& p : players) {
    if (p.all_in && !p.folded) levels.push_back(p.total);
    highest = std::max(highest, p.total);
  }
  levels.push_back(highest);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());

  std::uint64_t previous = 0;
  for (const std::uint64_t level : levels) {
    if (level <= previous) continue;
    std::uint64_t amount = 0;
    std::vector<SeatIndex> eligible;
    for (const HandPlayer& p : players) {
      amount = sat_add(amount, sat_sub(std::min(p.total, level), previous));
      if (!p.folded && p.total >= level) eligible.push_back(p.seat);
    }
    previous = level;
    if (amount == 0) continue;
    if (!out.empty() && out.back().eligible == eligible) out.back().amount = sat_add(out.back().amount, amount);
    else out.push_back({std::move(eligible), amount});
  }
  return out;
}

}  // namespace

namespace game {

std::vector<std::pair<SeatIndex, BestHand>> best_hands_of(const Game& game, const GameHand& hand,
                                                          std::span<const SeatIndex> seats) {
  std::vector<std::pair<SeatIndex, BestHand>> out;
  out.reserve(seats.size());
  for (const SeatIndex s : seats) {
    const auto p = std::find_if(hand.players.begin(), hand.players.end(), [s](const HandPlayer& q) { return q.seat == s; });
    out.emplace_back(s, game.player_hand(p->hole, hand.board));
  }
  return out;
}

}  // namespace game

std::vector<Pot> Game::pots() const { return hand_ ? pots_of(hand_->players) : std::vector<Pot>{}; }

void Game::showdown(EventLog& events) {
  const GameHand& h = *hand_;
  const std::vector<SeatIndex> contenders = contender_seats(h);
  const std::uint64_t n = seats_.size();

  // The last aggressor shows first; without one, the first player to the
  // button's left. Then clockwise.
  const HandPlayer* aggressor = h.aggressor ? player_at(*h.aggressor) : nullptr;
  SeatIndex next = aggressor && !aggressor->folded ? aggressor->seat : game::next_seat(n, h.button, contenders);

  const std::vector<Pot> pots = this->pots();
  std::vector<std::optional<HandValue>> best(pots.size());
  for (std::size_t shown = 0; shown < contenders.size(); ++shown, next = game::next_seat(n, next, contenders)) {
    const HandPlayer& p = *player_at(next);
    const HandValue value = player_hand(p.hole, h.board).value;
    bool must_show = false;
    for (std::size_t i = 0; i < pots.size(); ++i) {
      if (eligible_for(pots[i], p.seat) && (!best[i] || value >= *best[i])) must_show = true;
    }
    const Seat* s = seat(p.seat);
    if (!must_show && s && s->muck) {
      push_event(events, event::Mucked{p.seat});
      continue;
    }
    push_event(events, event::Shown{p.seat, p.hole, h.board.size() >= 3 ? eval::describe(value) : std::string()});
    for (std::size_t i = 0; i < pots.size(); ++i) {
      if (eligible_for(pots[i], p.seat) && (!best[i] || value > *best[i])) best[i] = value;
    }
  }
}

void Game::end_hand(EventLog& events) {
  const std::uint64_t n = seats_.size();
  // The game has no hand from here on; the taken hand ends with this call.
  GameHand h = std::move(*hand_);
  hand_.reset();
  std::vector<std::uint64_t> award(n, 0);

  // The part of the largest bet that nobody matched goes back.
  std::uint64_t highest = 0;
  for (const HandPlayer& p : h.players) highest = std::max(highest, p.total);
  if (std::count_if(h.players.begin(), h.players.end(), [&](const HandPlayer& p) { return p.total == highest; }) == 1) {
    HandPlayer& top = *std::find_if(h.players.begin(), h.players.end(),
                                    [&](const HandPlayer& p) { return p.total == highest; });
    const std::uint64_t matched = game::highest_bet(h.players, top.seat);
    if (highest > matched) {
      top.total = matched;
      push_event(events, event::Returned{top.seat, highest - matched});
    }
  }
  // Everyone who put in the most can have folded: folding is always
  // allowed, and blinds all in on their antes still leave the big blind to
  // call though nobody put it in. What went in above the most that a player
  // still in put in, nobody still in can win: it goes back to whoever put it
  // in, like an uncalled bet.
  std::uint64_t most_in = 0;
  for (const HandPlayer& p : h.players) {
    if (!p.folded) most_in = std::max(most_in, p.total);
  }
  for (HandPlayer& p : h.players) {
    if (p.total <= most_in) continue;
    push_event(events, event::Returned{p.seat, p.total - most_in});
    p.total = most_in;
  }

  std::vector<Pot> pots = pots_of(h.players);

  // A hand that ends before the flop is never raked.
  std::uint64_t rake = 0;
  if (rake_ && h.board.size() >= 3) {
    std::uint64_t sum = 0;
    for (const Pot& pot : pots) sum = sat_add(sum, pot.amount);
    rake = std::min(sat_mul(sum, 5) / 100, sat_mul(rules_.big_blind, 3));
    std::uint64_t left = rake;
    for (Pot& pot : pots) {
      const std::uint64_t take = std::min(pot.amount, left);
      pot.amount -= take;
      left -= take;
    }
  }

  for (std::size_t i = 0; i < pots.size(); ++i) {
    const Pot& pot = pots[i];
    if (pot.amount == 0) continue;
    if (pot.eligible.size() == 1) {
      award[pot.eligible[0]] = sat_add(award[pot.eligible[0]], pot.amount);
      push_event(events, event::Won{i, {pot.eligible[0]}, {pot.amount}, std::nullopt, {}});
      continue;
    }
    // The best value wins; tied winners split, the odd chips going one each
    // from the first seat left of the button round to the button itself.
    std::vector<std::pair<SeatIndex, BestHand>> winners;
    for (auto& [s, best] : game::best_hands_of(*this, h, pot.eligible)) {
      if (!winners.empty() && best.value < winners[0].second.value) continue;
      if (!winners.empty() && best.value > winners[0].second.value) winners.clear();
      winners.emplace_back(s, std::move(best));
    }
    const auto order = [&](SeatIndex s) { return (s + n - h.button - 1) % n; };
    std::stable_sort(winners.begin(), winners.end(),
                     [&](const auto& a, const auto& b) { return order(a.first) < order(b.first); });
    const std::uint64_t share = pot.amount / winners.size();
    const std::uint64_t odd = pot.amount % winners.size();
    event::Won won{i, {}, {}, eval::describe(winners[0].second.value), winners[0].second.cards};
    for (std::size_t w = 0; w < winners.size(); ++w) {
      const std::uint64_t amount = share + (w < odd ? 1 : 0);
      award[winners[w].first] = sat_add(award[winners[w].first], amount);
      won.seats.push_back(winners[w].first);
      won.amounts.push_back(amount);
    }
    push_event(events, std::move(won));
  }

  for (const HandPlayer& p : h.players) {
    if (Seat* s = seat(p.seat)) s->stack = sat_sub(sat_add(s->stack, award[p.seat]), p.total);
  }
  event::HandEnded ended{h.number, {}, rake};
  for (SeatIndex i = 0; i < n; ++i) {
    if (seats_[i]) ended.stacks.emplace_back(i, seats_[i]->stack);
  }
  push_event(events, std::move(ended));
}

}  // namespace qev::poker
