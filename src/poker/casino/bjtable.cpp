/*
 * Runs a blackjack round for several seats against one dealer, from the deal through insurance and
 * play to settlement. deal builds the table, act applies one move at a time, and give_turn passes
 * the turn on until no hand is left, when finish plays the dealer and settles. `turn` is an index
 * into `seats`, not a seat number, and equals the size of `seats` once the round is over. The shoe
 * and stream live in the table, so the order of moves decides which cards come. view, results and
 * the move choosers leave the table unchanged.
 */
#include "poker/casino/bjtable.hpp"

#include <algorithm>

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::bjtable {
namespace {

using blackjack::kInsurance;
using blackjack::kOver;
using blackjack::kPlaying;

bool contains(const std::vector<BjAction>& moves, BjAction a) {
  return std::find(moves.begin(), moves.end(), a) != moves.end();
}

// Turn is set past the last seat, so act and allowed_actions refuse further moves. The dealer
// draws only if some hand still needs a dealer total and there is no dealer blackjack, and must do
// so before settlement, which compares against the final cards.
void finish(BjTable& t) {
  t.phase = kOver;
  t.turn = t.seats.size();
  bool draw = false;
  for (const BjSeat& s : t.seats) draw = draw || std::any_of(s.hands.begin(), s.hands.end(), blackjack::needs_dealer);
  if (!t.dealer_blackjack && draw) blackjack::dealer_play(t.dealer, t.shoe, t.stream);
  for (BjSeat& s : t.seats)
    for (BjHand& h : s.hands) blackjack::settle_hand(h, t.dealer, t.dealer_blackjack);
}

// From seat index `from`, starting at each seat's active hand: the first
// hand not done gets the turn; with none left the round is settled.
void give_turn(BjTable& t, std::size_t from) {
  for (std::size_t i = from; i < t.seats.size(); ++i) {
    BjSeat& s = t.seats[i];
    // Starting at the active hand lets hands made by a split play out before the next seat gets
    // the turn.
    for (std::size_t h = s.active; h < s.hands.size(); ++h) {
      if (!s.hands[h].done) {
        s.active = h;
        t.turn = i;
        return;
      }
    }
  }
  finish(t);
}

void begin_play(BjTable& t) {
  t.phase = kPlaying;
  // With an up card of Nine or less, two cards reach 20 at most, so the hole card matters here
  // only under a ten or an Ace.
  if (blackjack::is_ten_or_ace(t.dealer[0]) && blackjack::hand_value(t.dealer).total == 21) {
    t.dealer_blackjack = true;
    finish(t);
    return;
  }
  // A natural takes no moves, so it is marked done before the turn is given. If all seats hold
  // one, give_turn settles the round at once.
  for (BjSeat& s : t.seats)
    if (blackjack::hand_is_natural(s.hands[0])) s.hands[0].done = true;
  give_turn(t, 0);
}

std::optional<BjAction> chart_move(const View& v, const BjSeat& seat) {
  const BjHand& hand = seat.hands[seat.active];
  const bool can_double = contains(v.allowed, BjAction::double_);
  const bool can_split = contains(v.allowed, BjAction::split);
  // When doubling is not allowed, D falls back to a hit and Ds to a stand. Passing can_split in
  // lets the chart choose with that restriction known.
  switch (blackjack::basic_strategy(hand.cards, v.dealer[0], can_split)) {
    case blackjack::Play::H: return BjAction::hit;
    case blackjack::Play::S: return BjAction::stand;
    case blackjack::Play::D: return can_double ? BjAction::double_ : BjAction::hit;
    case blackjack::Play::Ds: return can_double ? BjAction::double_ : BjAction::stand;
    case blackjack::Play::P: return BjAction::split;
  }
  return std::nullopt;
}

// The pointer leads into v.seats and lives no longer than the view.
const BjSeat* seat_in_turn(const View& v) {
  if (!v.to_act) return nullptr;
  for (const BjSeat& s : v.seats)
    if (s.seat == *v.to_act) return &s;
  return nullptr;
}

}  // namespace

// Bettor i takes card start + i of both rounds, so each span must hold at least start plus the
// number of bettors. With start 2, the first bettor gets the third card of each round.
std::vector<BjSeat> opening_hands(std::span<const std::pair<std::uint8_t, std::uint64_t>> bettors,
                                  std::span<const Card> first, std::span<const Card> second, std::size_t start) {
  std::vector<BjSeat> seats;
  seats.reserve(bettors.size());
  for (std::size_t i = 0; i < bettors.size(); ++i) {
    const auto [seat, bet] = bettors[i];
    seats.push_back(BjSeat{
        .seat = seat, .base = bet, .hands = {BjHand{.cards = {first[start + i], second[start + i]}, .bet = bet}}});
  }
  return seats;
}

BjTable deal(std::vector<std::pair<std::uint8_t, std::uint64_t>> bettors, FairStream stream) {
  // Seats are dealt and act in ascending seat number, whatever order the bets came in.
  std::stable_sort(bettors.begin(), bettors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  BjTable t{.shoe = Shoe::new_(6), .stream = std::move(stream)};
  // One card to each seat, the dealer's up card, a second card to each seat, then the hole card.
  // Changing this order changes the cards a given stream produces.
  const std::vector<Card> first = deal_round(t.shoe, t.stream, bettors.size());
  t.dealer.push_back(t.shoe.draw(t.stream));
  const std::vector<Card> second = deal_round(t.shoe, t.stream, bettors.size());
  t.dealer.push_back(t.shoe.draw(t.stream));
  t.seats = opening_hands(bettors, first, second, 0);
  t.turn = 0;
  // Insurance needs a seat to answer; with no bettors begin_play runs straight through to the end
  // of the round.
  if (t.dealer[0].rank() == 12 && !t.seats.empty())
    t.phase = kInsurance;
  else
    begin_play(t);
  return t;
}

std::vector<BjAction> allowed_actions(const BjTable& t) {
  if (t.turn >= t.seats.size()) return {};
  if (t.phase == kInsurance) return {BjAction::insure, BjAction::no_insurance};
  if (t.phase == kPlaying) return blackjack::hand_moves(t.seats[t.turn].hands, t.seats[t.turn].active);
  return {};
}

Check act(BjTable& t, std::uint8_t seat, BjAction a) {
  // Refusals come before the log and the hands are touched, so a failed act leaves the table as it
  // was.
  if (t.phase == kOver || t.turn >= t.seats.size() || t.seats[t.turn].seat != seat)
    return fail(std::string("it isn't that seat's turn"));
  if (!contains(allowed_actions(t), a)) return fail(blackjack::not_now(a));
  t.log.push_back({seat, a});
  BjSeat& s = t.seats[t.turn];
  if (a == BjAction::insure || a == BjAction::no_insurance) {
    if (a == BjAction::insure) s.insurance = s.base / 2;
    s.insured = true;
    // Seats answer in turn. After the last one begin_play either settles a dealer blackjack or
    // hands the turn back to the first seat with a hand to play.
    if (++t.turn == t.seats.size()) begin_play(t);
    return {};
  }
  blackjack::play_hand_move(s.hands, s.active, a, t.shoe, t.stream);
  give_turn(t, t.turn);
  return {};
}

// The extra chips the move would take from the seat in turn. Ask before act, which may pass the
// turn on; whether the move is allowed is not tested here.
std::uint64_t action_cost(const BjTable& t, BjAction a) {
  if (t.turn >= t.seats.size()) return 0;
  const BjSeat& s = t.seats[t.turn];
  switch (a) {
    case BjAction::double_:
    case BjAction::split: return s.hands[s.active].bet;
    case BjAction::insure: return s.base / 2;
    default: return 0;
  }
}

// Until the round is over, the hole card and the dealer blackjack flag are both held back, since
// either would reveal the result.
View view(const BjTable& t) {
  const bool over = t.phase == kOver;
  View v{.dealer = over ? t.dealer : std::vector<Card>{t.dealer[0]},
         .hole_hidden = !over,
         .seats = t.seats,
         .phase = t.phase,
         .allowed = allowed_actions(t),
         .dealer_blackjack = over && t.dealer_blackjack};
  if (!over && t.turn < t.seats.size()) v.to_act = t.seats[t.turn].seat;
  return v;
}

Results results(const BjTable& t) {
  Results r{.dealer = t.dealer, .seats = t.seats, .log = t.log, .dealer_blackjack = t.dealer_blackjack};
  for (const BjSeat& s : t.seats) r.bases.emplace_back(s.seat, s.base);
  return r;
}

std::optional<outcome::Blackjack> seat_hands(const Results& r, std::uint8_t seat) {
  for (const BjSeat& s : r.seats) {
    if (s.seat != seat) continue;
    outcome::Blackjack o{.base = s.base,
                         .dealer = r.dealer,
                         .hands = s.hands,
                         .insurance = s.insurance,
                         .dealer_blackjack = r.dealer_blackjack};
    for (const LogEntry& e : r.log)
      if (e.seat == seat) o.actions.push_back(e.action);
    // Insurance returns its stake plus twice that: a base of 100 insured for 50 gives back 150 on
    // a dealer blackjack, otherwise 0.
    std::uint64_t wagered = s.insurance, paid = r.dealer_blackjack ? sat_mul(s.insurance, 3) : 0;
    for (const BjHand& h : s.hands) {
      wagered = sat_add(wagered, h.bet);
      paid = sat_add(paid, h.paid);
    }
    o.wagered = wagered;
    // The cap applies to the seat's sum over its hands and insurance, not to one hand.
    o.paid = cap_payout(paid);
    return o;
  }
  return std::nullopt;
}

BjAction basic_move(const View& v) {
  if (v.phase == kInsurance) return BjAction::no_insurance;
  const BjSeat* seat = seat_in_turn(v);
  if (!seat) return BjAction::stand;
  const auto move = chart_move(v, *seat);
  // A missing or disallowed chart move becomes a stand.
  return move && contains(v.allowed, *move) ? *move : BjAction::stand;
}

BjAction bot_action(const View& v, std::uint8_t style) {
  if (v.phase == kInsurance)
    return style == 4 && contains(v.allowed, BjAction::insure) ? BjAction::insure : BjAction::no_insurance;
  const BjSeat* seat = seat_in_turn(v);
  if (!seat) return BjAction::stand;
  const BjAction basic = basic_move(v);
  const BjHand& hand = seat->hands[seat->active];
  const blackjack::Total t = blackjack::hand_total(hand);
  BjAction chosen = basic;
  switch (style) {
    case 1:
      // Style 1 stands on hard totals of 12 or more and hits where the chart would double.
      if (t.soft || t.total < 12)
        chosen = basic == BjAction::double_ ? BjAction::hit : basic;
      else
        chosen = BjAction::stand;
      break;
    // Style 2 ignores the dealer's card and whether the total is soft.
    case 2: chosen = t.total <= 16 ? BjAction::hit : BjAction::stand; break;
    case 3: {
      const bool pair =
          hand.cards.size() == 2 && blackjack::card_value(hand.cards[0]) == blackjack::card_value(hand.cards[1]);
      const unsigned first = blackjack::card_value(hand.cards[0]);
      // Style 3 splits pairs by value except tens, then doubles on 9 to 11 or soft 13 to 18;
      // otherwise it keeps the chart's move.
      if (pair && contains(v.allowed, BjAction::split) && first != 10)
        chosen = BjAction::split;
      else if (contains(v.allowed, BjAction::double_) &&
               ((t.total >= 9 && t.total <= 11) || (t.soft && t.total >= 13 && t.total <= 18)))
        chosen = BjAction::double_;
      break;
    }
    case 4:
      if (!t.soft && t.total == 16) chosen = BjAction::stand;
      break;
    default: break;
  }
  // A style may pick a move the table does not offer, so the chart's move is tried next and a
  // stand last.
  if (contains(v.allowed, chosen)) return chosen;
  if (contains(v.allowed, basic)) return basic;
  return BjAction::stand;
}

}  // namespace qev::poker::casino::bjtable
