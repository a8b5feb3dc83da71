/*
 * Plays one poker hand at a time over a fixed row of seats. start_hand takes the forced bets and
 * deals, act applies one player's choice, and both then run advance, which deals streets until
 * somebody has a turn or the hand ends; the events come back in the order they happened. Stacks
 * stay untouched while the betting goes on: chips put in are counted in each player's total, and
 * what a player has left is the stack less that total. Seating, rule changes and added chips
 * therefore depend on whether a hand is in play.
 */
#include "poker/game.hpp"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "poker/chips.hpp"

namespace qev::poker {
namespace {

void emit(EventLog& events, GameEvent e) { events.push_back({std::nullopt, std::move(e)}); }

// Looks only at the events of the current call. That is enough for advance, because once hands are
// shown with betting over it runs on to the end of the hand in the same call.
bool has_shown(const EventLog& events) {
  return std::any_of(events.begin(), events.end(), [](const LoggedEvent& e) { return game::is_shown(e.event); });
}

// The seats of the players who can still bet: neither folded nor all in.
std::vector<SeatIndex> able_seats(const GameHand& h) {
  std::vector<SeatIndex> out;
  for (const HandPlayer& p : h.players) {
    if (!p.folded && !p.all_in) out.push_back(p.seat);
  }
  return out;
}

GameError refused(std::string text) { return {GameError::Kind::refused, std::move(text)}; }

}  // namespace

// A refusal carries its own words in text, so the view then points into this error and must not
// outlive it.
std::string_view GameError::message() const {
  switch (kind) {
    case Kind::no_hand: return "no hand is being played";
    case Kind::not_your_turn: return "it isn't your turn";
    case Kind::refused: break;
  }
  return text;
}

// The order of the checks matters for the bounds: once the small blind is at least 1 and no bigger
// than the big one, the big blind is at least 1 too, and the ante shares the big blind's upper
// limit.
Result<void, std::string> validate(const Rules& rules) {
  if (rules.seats < 2 || rules.seats > 9) return fail(std::string("a table has 2 to 9 seats"));
  if (rules.small_blind < 1 || rules.small_blind > rules.big_blind) {
    return fail(std::string("the blinds have to be more than nothing, and the small one no bigger than the big one"));
  }
  if (rules.ante > rules.big_blind) return fail(std::string("the ante can't be more than the big blind"));
  if (rules.big_blind > kMaxTableChips) {
    return fail(fmt::format("the big blind can't be more than {} chips", kMaxTableChips));
  }
  return {};
}

namespace game {

// Walks the ring from the seat after a and gives the first one listed in among. With n = 6, a = 4
// and among {1, 4} it tries 5, 0 and 1, and returns 1. When no other seat is listed the result is
// a itself, listed or not, so callers check for an empty list first.
SeatIndex next_seat(std::uint64_t n, SeatIndex a, std::span<const SeatIndex> among) {
  for (std::uint64_t i = 1; i < n; ++i) {
    const SeatIndex s = (a + i) % n;
    if (std::find(among.begin(), among.end(), s) != among.end()) return s;
  }
  return a;
}

// Compares what players put in over the whole hand, not on one street, and counts folded players
// as well. With totals of 300, 120 (folded) and 80, leaving out the first gives 120.
std::uint64_t highest_bet(std::span<const HandPlayer> players, SeatIndex except) {
  std::uint64_t best = 0;
  for (const HandPlayer& p : players) {
    if (p.seat != except) best = std::max(best, p.total);
  }
  return best;
}

}  // namespace game

// REQUIRES: rules that pass validate. The number of seats is settled here for good; set_rules
// refuses to change it.
Game::Game(const Rules& rules) : seats_(rules.seats), rules_(rules) { assert(validate(rules).ok()); }

Result<void, std::string> Game::set_rules(const Rules& rules) {
  if (hand_) return fail(std::string("a hand is already being played"));
  if (auto valid = validate(rules); !valid) return valid;
  if (rules.seats != seats_.size()) return fail(std::string("a table's number of seats can't change"));
  rules_ = rules;
  return {};
}

Seat* Game::seat(SeatIndex index) {
  return index < seats_.size() && seats_[index] ? &*seats_[index] : nullptr;
}

const Seat* Game::seat(SeatIndex index) const {
  return index < seats_.size() && seats_[index] ? &*seats_[index] : nullptr;
}

// Bets do not change this sum during a hand, since they stay in the stacks until then.
std::uint64_t Game::total_chips() const {
  std::uint64_t sum = 0;
  for (const auto& s : seats_) {
    if (s) sum = sat_add(sum, s->stack);
  }
  return sum;
}

Result<void, std::string> Game::sit(SeatIndex index, std::string name, std::string display, std::uint64_t chips) {
  if (index >= seats_.size()) return fail(std::string("there's no such seat"));
  // A seat left during a hand stays closed until the hand is settled, so that
  // the settlement never charges a newcomer for the chips its last player put in.
  if (seats_[index] || player_at(index)) return fail(std::string("that seat is taken"));
  if (seat_of_name(name)) return fail(std::string("you're already at this table"));
  if (sat_add(total_chips(), chips) > kMaxTableChips) return fail(std::string("that's more chips than a table can hold"));
  seats_[index] = Seat{std::move(name), std::move(display), chips};
  return {};
}

Result<void, std::string> Game::add_chips(SeatIndex index, std::uint64_t chips) {
  Seat* s = seat(index);
  if (!s) return fail(std::string("there's no such seat"));
  // Chips behind are counted from the stack: a hand in play can't grow.
  if (player_at(index)) return fail(std::string("you can add chips between hands"));
  if (sat_add(total_chips(), chips) > kMaxTableChips) return fail(std::string("that's more chips than a table can hold"));
  s->stack += chips;
  return {};
}

// A player still in the hand cannot leave, but one who has folded can. The HandPlayer entry stays
// behind, so those chips still count in the pot, and the stack in the returned record still
// includes them.
std::optional<Seat> Game::take_seat_record(SeatIndex index) {
  if (const HandPlayer* p = player_at(index); p && !p->folded) return std::nullopt;
  if (index >= seats_.size()) return std::nullopt;
  std::optional<Seat> out = std::move(seats_[index]);
  // Moving from an optional leaves it engaged, so without the reset the seat would still look
  // taken.
  seats_[index].reset();
  return out;
}

// For a stack of 500 with 120 put into the hand this gives 380; outside a hand it is the whole
// stack.
std::uint64_t Game::chips_behind(SeatIndex index) const {
  const Seat* s = seat(index);
  if (!s) return 0;
  const HandPlayer* p = player_at(index);
  return p ? sat_sub(s->stack, p->total) : s->stack;
}

std::optional<SeatIndex> Game::seat_of_name(std::string_view name) const {
  for (SeatIndex i = 0; i < seats_.size(); ++i) {
    if (seats_[i] && seats_[i]->name == name) return i;
  }
  return std::nullopt;
}

// Seats come out in ascending order, which makes the front one the lowest: start_hand gives it the
// first button.
std::vector<SeatIndex> Game::playable_seats() const {
  std::vector<SeatIndex> out;
  for (SeatIndex i = 0; i < seats_.size(); ++i) {
    if (seats_[i] && !seats_[i]->sitting_out && seats_[i]->stack > 0) out.push_back(i);
  }
  return out;
}

const HandPlayer* Game::player_at(SeatIndex seat) const {
  if (!hand_) return nullptr;
  for (const HandPlayer& p : hand_->players) {
    if (p.seat == seat) return &p;
  }
  return nullptr;
}

HandPlayer* Game::player_mut(SeatIndex seat) { return const_cast<HandPlayer*>(player_at(seat)); }

std::uint64_t Game::behind(const HandPlayer& p) const {
  const Seat* s = seat(p.seat);
  return s ? sat_sub(s->stack, p.total) : 0;
}

std::uint64_t Game::pot_total() const {
  std::uint64_t sum = 0;
  if (hand_) {
    for (const HandPlayer& p : hand_->players) sum = sat_add(sum, p.total);
  }
  return sum;
}

BestHand Game::player_hand(std::span<const Card> hole, std::span<const Card> board) const {
  if (rules_.variant == Variant::omaha) return eval::best_omaha(hole, board);
  Cards all(hole.begin(), hole.end());
  all.insert(all.end(), board.begin(), board.end());
  return eval::best_holdem(all);
}

// Has no bounds check and relies on start_hand's 52 cards. Even with four hole cards each, nine
// players use 36, and five board cards and three burns bring that to 44.
Card Game::next_card() {
  GameHand& h = *hand_;
  return h.deck[h.deck_pos++];
}

// Every refusal comes before button_ moves, so a failed start changes nothing. The hand is built
// in a local h and becomes hand_ only when blinds and cards are in place, since advance and legal
// work on hand_.
Result<EventLog, std::string> Game::start_hand(std::uint64_t number, std::vector<Card> deck) {
  if (hand_) return fail(std::string("a hand is already being played"));
  const std::vector<SeatIndex> dealt = playable_seats();
  if (dealt.size() < 2) return fail(std::string("it takes two players"));
  if (deck.size() != 52) return fail(std::string("that isn't a deck"));

  const std::uint64_t n = seats_.size();
  const SeatIndex button = button_ ? game::next_seat(n, *button_, dealt) : dealt.front();
  button_ = button;
  // Heads-up the button is the small blind.
  const SeatIndex small = dealt.size() == 2 ? button : game::next_seat(n, button, dealt);
  const SeatIndex big = game::next_seat(n, small, dealt);

  GameHand h;
  h.deck = std::move(deck);
  h.number = number;
  h.button = button;
  std::vector<SeatIndex> order;
  // Players are stored in dealing order from the small blind round the table, and the later loops
  // over h.players for antes and cards rely on that.
  for (SeatIndex s = small; order.size() < dealt.size(); s = game::next_seat(n, s, dealt)) {
    order.push_back(s);
    h.players.emplace_back().seat = s;
  }

  EventLog events;
  emit(events, event::HandStarted{number, button, order});

  auto player = [&h](SeatIndex s) -> HandPlayer& {
    return *std::find_if(h.players.begin(), h.players.end(), [s](const HandPlayer& p) { return p.seat == s; });
  };
  // A forced bet of `due`, or all the player's chips when that is less.
  auto post = [&](HandPlayer& p, std::uint64_t due, BlindKind what) {
    const std::uint64_t left = sat_sub(seats_[p.seat]->stack, p.total);
    const std::uint64_t amount = std::min(due, left);
    if (what != BlindKind::ante) p.bet += amount;  // an ante is no part of the street bet
    p.total += amount;
    // Paying exactly the last chip also counts as all in. A player whose ante took everything then
    // posts a blind of 0 and stays all in.
    if (due >= left) p.all_in = true;
    emit(events, event::Posted{p.seat, what, amount});
  };

  if (rules_.ante > 0) {
    for (HandPlayer& p : h.players) post(p, rules_.ante, BlindKind::ante);
  }
  post(player(small), rules_.small_blind, BlindKind::small_blind);
  post(player(big), rules_.big_blind, BlindKind::big_blind);
  SeatIndex last_forced = big;
  h.min_raise = rules_.big_blind;
  h.raises = 1;
  if (dealt.size() >= 3) {
    const SeatIndex s = game::next_seat(n, big, dealt);
    const std::uint64_t straddle = 2 * rules_.big_blind;
    if (seats_[s] && seats_[s]->straddle && seats_[s]->stack > straddle) {
      // The straddle acts as a raise over the big blind: the smallest raise doubles with it, and
      // last_forced moves on, so that the straddler speaks last before the flop.
      post(player(s), straddle, BlindKind::straddle);
      h.min_raise = straddle;
      h.raises = 2;
      last_forced = s;
    }
  }
  // The bet to match is the full big blind even when its poster is short: at 5/10 a big blind with
  // 4 chips still leaves 10 to call. The loop after this lifts it to a straddle.
  h.bet = rules_.big_blind;
  for (const HandPlayer& p : h.players) h.bet = std::max(h.bet, p.bet);

  // One card at a time, a pass per hole card, in dealing order.
  const unsigned holes = hole_count(rules_.variant);
  for (unsigned pass = 0; pass < holes; ++pass) {
    for (HandPlayer& p : h.players) p.hole.push_back(h.deck[h.deck_pos++]);
  }
  // Each player's cards go into an entry tagged with that seat, while the untagged event that
  // follows gives only who was dealt and how many cards.
  for (const HandPlayer& p : h.players) events.push_back({p.seat, event::Dealt{p.seat, p.hole}});
  emit(events, event::DealtFaceDown{order, holes});

  const std::vector<SeatIndex> able = able_seats(h);
  if (!able.empty()) h.to_act = game::next_seat(n, last_forced, able);

  hand_ = std::move(h);
  ++hands_;
  advance(events);
  return events;
}

// Gives nothing unless it is this seat's turn, which is how act recognises a player out of turn.
std::optional<Legal> Game::legal(SeatIndex seat) const {
  if (!hand_ || hand_->to_act != seat) return std::nullopt;
  const HandPlayer* p = player_at(seat);
  if (!p) return std::nullopt;
  const GameHand& h = *hand_;
  const std::uint64_t left = behind(*p);
  const std::uint64_t owed = sat_sub(h.bet, p->bet);
  const std::uint64_t all_in_to = left + p->bet;
  const std::uint64_t bb = rules_.big_blind;
  // Raising needs somebody who could answer it; against opponents who are all in, only a call or a
  // fold makes sense.
  const bool others_can_act = std::any_of(h.players.begin(), h.players.end(), [seat](const HandPlayer& q) {
    return q.seat != seat && !q.folded && !q.all_in;
  });

  Legal l;
  l.call = std::min(left, owed);
  l.can_check = p->bet >= h.bet;
  l.is_bet = h.bet == 0;
  // An incomplete all-in raise does not reopen the betting for a player who
  // has acted since the last full raise.
  l.can_raise = left > owed && others_can_act && (!p->acted || p->raise_mark < h.raises);
  // At 5/10, after a raise to 30 the last raise was 20, so the next has to be to 50. A player who
  // can reach only 40 gets 40 as the minimum.
  l.min_to = std::min(all_in_to, h.bet + std::max(h.min_raise, bb));
  switch (rules_.limit) {
    case Limit::no_limit:
      l.max_to = all_in_to;
      break;
    case Limit::pot_limit:
      // A pot-size raise is the call plus the pot as it stands after that call. First to act at
      // 5/10: the pot is 15, the bet 10 and the amount owed 10, so the limit is 35.
      l.max_to = std::min(all_in_to, std::max(l.min_to, pot_total() + h.bet + owed));
      break;
    case Limit::fixed_limit: {
      const std::uint64_t size = h.street <= Street::flop ? bb : 2 * bb;
      l.min_to = l.max_to = std::min(all_in_to, h.bet + size);
      if (h.raises >= 4) l.can_raise = false;  // a bet and three raises
      break;
    }
  }
  return l;
}

Result<EventLog, GameError> Game::act(SeatIndex seat, Act action, std::uint64_t to) {
  if (!hand_) return fail(GameError{GameError::Kind::no_hand, {}});
  const std::optional<Legal> legal = this->legal(seat);
  if (!legal) return fail(GameError{GameError::Kind::not_your_turn, {}});
  GameHand& h = *hand_;
  HandPlayer& p = *player_mut(seat);
  // Taken before p changes: both figures describe the chips before this action, and the all-in
  // test further down compares against them.
  const std::uint64_t left = behind(p);
  const std::uint64_t all_in_to = left + p.bet;

  ActionKind kind = ActionKind::fold;
  std::uint64_t amount = 0, raise_to = 0;
  switch (action) {
    case Act::fold:
      break;
    case Act::check:
      if (!legal->can_check) return fail(refused("there's a bet to call"));
      kind = ActionKind::check;
      break;
    case Act::call:
      // A call with nothing to pay is recorded as a check, so it is not refused.
      kind = legal->can_check ? ActionKind::check : ActionKind::call;
      amount = legal->can_check ? 0 : legal->call;
      break;
    case Act::raise:
      if (!legal->can_raise) return fail(refused("you can't raise now"));
      if (to > legal->max_to) return fail(refused(fmt::format("you can raise to {} at most", legal->max_to)));
      // Going all in for less than a full raise is allowed, if it raises at all.
      if (to != all_in_to && to < legal->min_to) {
        return fail(refused(fmt::format("a raise has to be to {} at least", legal->min_to)));
      }
      if (to <= h.bet) return fail(refused("that's not a raise"));
      kind = ActionKind::raise;
      raise_to = to;
      // The raise is given as the new street total, so only the difference is paid: from a bet of
      // 20, a raise to 60 costs 40.
      amount = to - p.bet;
      break;
    case Act::all_in:
      if (legal->can_raise && all_in_to > h.bet) {
        kind = ActionKind::raise;
        raise_to = all_in_to;
        amount = left;
      } else {
        kind = ActionKind::call;
        amount = legal->call;
      }
      break;
  }

  p.acted = true;
  p.raise_mark = h.raises;
  if (kind == ActionKind::fold) {
    p.folded = true;
  } else {
    p.bet += amount;
    p.total += amount;
    if (amount == left && amount != 0) p.all_in = true;
  }
  if (kind == ActionKind::raise) {
    // Only a full raise counts in raises. Say the big blind is 20 and A raises to 100, making
    // min_raise 80. If B goes all in to 130, the extra 30 is too little: the bet becomes 130, but
    // raises stays equal to A's raise_mark, and A may call or fold but not raise again.
    if (raise_to - h.bet >= h.min_raise) {
      h.min_raise = raise_to - h.bet;
      ++h.raises;
      p.raise_mark = h.raises;
    }
    h.bet = raise_to;
    h.aggressor = seat;
  }
  h.actions.push_back({kind, raise_to, seat, amount, h.street});

  EventLog events;
  emit(events, event::Acted{seat, kind, raise_to, amount, behind(p)});
  const std::vector<SeatIndex> able = able_seats(h);
  // Must be set before advance, which offers the turn to this seat if the round is still open. If
  // the acting player is the only one able to bet, next_seat gives that same seat back.
  h.to_act = able.empty() ? std::nullopt : std::optional(game::next_seat(seats_.size(), seat, able));
  advance(events);
  return events;
}

// Each pass either stops at a turn, ends the hand or deals one street, so a single call can run
// from an all in before the flop to the river.
void Game::advance(EventLog& events) {
  while (hand_) {
    GameHand& h = *hand_;
    const auto in_hand = std::count_if(h.players.begin(), h.players.end(), [](const HandPlayer& p) { return !p.folded; });
    // Comes before the betting test, so that a fold leaving one player gives neither another turn
    // nor another street.
    if (in_hand < 2) return end_hand(events);

    // The betting round is complete when nobody can bet, when the one player
    // who can has matched the bet, or when several have all acted on this
    // street and matched it.
    std::size_t able = 0;
    bool all_acted = true, all_matched = true;
    for (const HandPlayer& p : h.players) {
      if (p.folded || p.all_in) continue;
      ++able;
      all_acted = all_acted && p.acted;
      all_matched = all_matched && p.bet >= h.bet;
    }
    // Matching alone is not enough with several players: when everyone just calls, the big blind
    // has matched but not acted, and still gets a turn. A lone player who has matched needs no
    // turn, as with a big blind facing a small blind that is all in for less.
    const bool complete = able == 0 || (able == 1 ? all_matched : all_acted && all_matched);
    if (!complete && h.to_act) {
      if (std::optional<Legal> l = legal(*h.to_act)) {
        emit(events, event::Turn{*h.to_act, *l});
        return;
      }
    }
    if (h.street == Street::river) {
      // Hands already turned over in this call, when the betting ended early, are not shown a
      // second time.
      if (!has_shown(events)) showdown(events);
      return end_hand(events);
    }

    deal_street(events);
    // With two or more able to bet, the next pass finds that none of them has acted on the new
    // street and emits a turn.
    if (able_seats(*hand_).size() >= 2) continue;

    // Nobody can bet any more: every hand still in is shown once, and the
    // remaining streets are dealt.
    hand_->to_act.reset();
    if (!has_shown(events)) {
      const bool described = hand_->board.size() >= 3;
      for (const HandPlayer& p : hand_->players) {
        if (p.folded) continue;
        std::string text = described ? eval::describe(player_hand(p.hole, hand_->board).value) : std::string();
        emit(events, event::Shown{p.seat, p.hole, std::move(text)});
      }
    }
  }
}

// REQUIRES: a street before the river, which advance checks first. The next street comes from
// adding one to the enum value, so the streets must stay in playing order there.
void Game::deal_street(EventLog& events) {
  GameHand& h = *hand_;
  h.street = static_cast<Street>(static_cast<unsigned>(h.street) + 1);
  // With two players and two hole cards each, positions 0 to 3 are dealt, 4 is burnt, 5 to 7 are
  // the flop, 8 is burnt and 9 is the turn.
  ++h.deck_pos;  // the burn card
  Cards fresh;
  for (int i = h.street == Street::flop ? 3 : 1; i > 0; --i) fresh.push_back(next_card());
  h.board.insert(h.board.end(), fresh.begin(), fresh.end());
  for (HandPlayer& p : h.players) {
    p.bet = 0;
    p.acted = false;
    p.raise_mark = 0;
  }
  // Bets start again from nothing, while each player's total carries on and keeps the pot. No
  // forced bet opens this street, so raises starts at 0 rather than 1.
  h.bet = 0;
  h.raises = 0;
  h.min_raise = rules_.big_blind;
  emit(events, event::Street{h.street, std::move(fresh), h.board});
  const std::vector<SeatIndex> able = able_seats(h);
  // After the flop the first able player past the button starts. Heads-up that is the big blind,
  // although the button acted first before the flop.
  h.to_act = able.empty() ? std::nullopt : std::optional(game::next_seat(seats_.size(), h.button, able));
}

}  // namespace qev::poker
