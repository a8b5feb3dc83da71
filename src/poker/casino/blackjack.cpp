/*
 * Plays one member's round from the deal to its record, on top of rules that work on a single
 * hand. start deals and either stops for the insurance answer or enters begin_play, which looks
 * for naturals before any hand is played. After that each accepted act changes one hand, and
 * advance finds the next unfinished hand or settles the round. Cards come from the game's own shoe
 * and stream, so the order of the draw calls decides who gets which card.
 */
#include "poker/casino/blackjack.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::blackjack {
namespace {

// The chart, one row per hand class, columns for the up cards 2..10 and A;
// 'd' stands for Ds.
enum Row {
  // The order must match the rows of kChart, which these values index.
  kHard8,
  kHard9,
  kHard10,
  kHard11,
  kHard12,
  kHard13To16,
  kHard17,
  kSoft13To14,
  kSoft15To16,
  kSoft17,
  kSoft18,
  kSoft19,
  kPair2Or3,
  kPair4,
  kPair5,
  kPair6,
  kPair7,
  kPair8,
  kPair9,
  kPairTen,
  kPairAce
};
constexpr const char* kChart[] = {
    "HHHHHHHHHH",  // hard 8 or less
    "HDDDDHHHHH",  // hard 9
    "DDDDDDDDHH",  // hard 10
    "DDDDDDDDDH",  // hard 11
    "HHSSSHHHHH",  // hard 12
    "SSSSSHHHHH",  // hard 13 to 16
    "SSSSSSSSSS",  // hard 17 or more
    "HHHDDHHHHH",  // soft 13, 14 (and two Aces not split: soft 12)
    "HHDDDHHHHH",  // soft 15, 16
    "HDDDDHHHHH",  // soft 17
    "SddddSSHHH",  // soft 18
    "SSSSSSSSSS",  // soft 19 or more
    "PPPPPPHHHH",  // pair of 2s or 3s
    "HHHPPHHHHH",  // pair of 4s
    "DDDDDDDDHH",  // pair of 5s
    "PPPPPHHHHH",  // pair of 6s
    "PPPPPPHHHH",  // pair of 7s
    "PPPPPPPPPP",  // pair of 8s
    "PPPPPSPPSS",  // pair of 9s
    "SSSSSSSSSS",  // pair of ten-value cards
    "PPPPPPPPPP",  // pair of Aces
};

// Values are compared, not ranks, so a Ten and a King are a pair. When splitting is closed a pair
// is read by its total: two 8s as hard 16, two Aces as soft 12, which falls in the first soft row.
Row chart_row(std::span<const Card> cards, bool split_open) {
  if (split_open && cards.size() == 2 && card_value(cards[0]) == card_value(cards[1])) {
    switch (card_value(cards[0])) {
      case 2:
      case 3: return kPair2Or3;
      case 4: return kPair4;
      case 5: return kPair5;
      case 6: return kPair6;
      case 7: return kPair7;
      case 8: return kPair8;
      case 9: return kPair9;
      case 10: return kPairTen;
      default: return kPairAce;
    }
  }
  const Total t = hand_value(cards);
  if (t.soft) {
    if (t.total <= 14) return kSoft13To14;
    if (t.total <= 16) return kSoft15To16;
    if (t.total == 17) return kSoft17;
    if (t.total == 18) return kSoft18;
    return kSoft19;
  }
  if (t.total <= 8) return kHard8;
  // Relies on the rows for 9, 10 and 11 being consecutive: a total of 10 gives kHard9 + 1, which
  // is kHard10.
  if (t.total <= 11) return static_cast<Row>(kHard9 + (t.total - 9));
  if (t.total == 12) return kHard12;
  if (t.total <= 16) return kHard13To16;
  return kHard17;
}

// Advances the turn from the active hand: the first hand not done becomes
// active, or the round is settled.
void advance(BlackjackGame& g);

// When every hand is bust or a natural the dealer's cards can't change a result, so none are
// drawn.
void settle(BlackjackGame& g) {
  g.phase = kOver;
  const bool draw = !g.dealer_blackjack && std::any_of(g.hands.begin(), g.hands.end(), needs_dealer);
  if (draw) dealer_play(g.dealer, g.shoe, g.stream);
  for (BjHand& h : g.hands) settle_hand(h, g.dealer, g.dealer_blackjack);
}

// Runs once a round, and needs the dealer's cards and the first hand in place. The dealer's
// natural is tested first, so that a member's natural against it reaches settle_hand as a push.
void begin_play(BlackjackGame& g) {
  g.phase = kPlaying;
  if (is_ten_or_ace(g.dealer[0]) && hand_value(g.dealer).total == 21) {
    g.dealer_blackjack = true;
    settle(g);
  } else if (hand_is_natural(g.hands[0])) {
    g.hands[0].done = true;
    settle(g);
  }
}

// The search starts at the active hand, so a hand left open by a hit stays active. A split puts
// its second hand right after the active one, where this scan meets it next.
void advance(BlackjackGame& g) {
  for (std::size_t i = g.active; i < g.hands.size(); ++i) {
    if (!g.hands[i].done) {
      g.active = i;
      return;
    }
  }
  settle(g);
}

}  // namespace

// Ranks count from 0 for a 2, so 7 is a Nine, 8 a Ten and 12 an Ace.
unsigned card_value(Card c) {
  if (c.rank() == 12) return 11;
  return c.rank() >= 8 ? 10 : c.rank() + 2;
}

Total hand_value(std::span<const Card> cards) {
  unsigned sum = 0, aces = 0;
  for (Card c : cards) {
    sum += card_value(c);
    if (c.rank() == 12) ++aces;
  }
  // Ace, 9, 5 sums to 25 and becomes a hard 15; two Aces sum to 22 and become 12, still soft
  // because one Ace stays at 11.
  while (sum > 21 && aces > 0) {
    sum -= 10;
    --aces;
  }
  // Clamped before narrowing, or a sum of 256 would wrap to 0.
  return {static_cast<std::uint8_t>(std::min(sum, 255u)), aces > 0};
}

Total hand_total(const BjHand& hand) { return hand_value(hand.cards); }

bool is_natural(std::span<const Card> cards) { return cards.size() == 2 && hand_value(cards).total == 21; }

// A split Ace that draws a ten-value card is therefore an ordinary 21, paid as a win and not at
// 3:2.
bool hand_is_natural(const BjHand& hand) { return !hand.from_split && is_natural(hand.cards); }

bool is_ten_or_ace(Card c) { return card_value(c) >= 10; }

const char* action_name(BjAction a) {
  static constexpr const char* kNames[] = {"Hit", "Stand", "Double", "Split", "Insurance", "No insurance"};
  return kNames[static_cast<int>(a)];
}

std::string not_now(BjAction a) { return fmt::format("{} isn't something you can do now", action_name(a)); }

std::vector<BjAction> hand_moves(const std::vector<BjHand>& hands, std::size_t active) {
  std::vector<BjAction> moves = {BjAction::hit, BjAction::stand};
  const BjHand& h = hands[active];
  // Split hands also hold two cards, so they may be doubled or split again, unless they are split
  // Aces. The limit of three leaves room for the one hand a split adds.
  if (h.cards.size() == 2 && !h.split_aces) {
    moves.push_back(BjAction::double_);
    if (card_value(h.cards[0]) == card_value(h.cards[1]) && hands.size() <= 3) moves.push_back(BjAction::split);
  }
  return moves;
}

void play_hand_move(std::vector<BjHand>& hands, std::size_t active, BjAction a, Shoe& shoe, FairStream& stream) {
  BjHand& h = hands[active];
  switch (a) {
    case BjAction::hit:
      h.cards.push_back(shoe.draw(stream));
      if (hand_total(h).total >= 21) h.done = true;
      break;
    case BjAction::stand: h.done = true; break;
    case BjAction::double_:
      // The bet itself grows, so settling and the wagered sum need no special case for a doubled
      // hand.
      h.bet = sat_mul(h.bet, 2);
      h.doubled = true;
      h.cards.push_back(shoe.draw(stream));
      h.done = true;
      break;
    case BjAction::split: {
      // The first hand draws before the second: 8, 8 with a 3 and then a King drawn becomes 8, 3
      // and 8, King.
      const Card given = h.cards[1];
      h.cards.pop_back();
      h.cards.push_back(shoe.draw(stream));
      BjHand second{.cards = {given, shoe.draw(stream)}, .bet = h.bet};
      const bool aces = h.cards[0].rank() == 12;
      for (BjHand* x : {&h, &second}) {
        x->from_split = true;
        x->split_aces = aces;
        // Split Aces get one card each and are closed; other hands close only on 21.
        x->done = aces || hand_total(*x).total == 21;
      }
      // `h` is a reference into `hands`: insert last.
      hands.insert(hands.begin() + static_cast<std::ptrdiff_t>(active) + 1, std::move(second));
      break;
    }
    case BjAction::insure:
    case BjAction::no_insurance: break;
  }
}

bool needs_dealer(const BjHand& hand) { return hand_total(hand).total <= 21 && !hand_is_natural(hand); }

// A soft hand is judged by its higher total, so Ace, 6 reads as 17 and stops.
void dealer_play(std::vector<Card>& dealer, Shoe& shoe, FairStream& stream) {
  while (hand_value(dealer).total <= 16) dealer.push_back(shoe.draw(stream));
}

void settle_hand(BjHand& h, std::span<const Card> dealer, bool dealer_blackjack) {
  h.done = true;
  const unsigned mine = hand_total(h).total;
  const unsigned theirs = hand_value(dealer).total;
  const bool natural = hand_is_natural(h);
  auto set = [&h](HandResult r, std::uint64_t paid) {
    h.result = r;
    h.paid = paid;
  };
  // The order of the tests matters: a bust loses even if the dealer busts too, and a three-card 21
  // loses to a dealer natural despite equal totals. What is paid includes the stake, so a bet of
  // 100 returns 250 for a natural, 200 for a win and 100 for a push.
  if (mine > 21)
    set(HandResult::bust, 0);
  else if (dealer_blackjack && natural)
    set(HandResult::push, h.bet);
  else if (dealer_blackjack)
    set(HandResult::lose, 0);
  else if (natural)
    set(HandResult::blackjack, sat_add(h.bet, mul_div(h.bet, 3, 2)));
  else if (theirs > 21 || theirs < mine)
    set(HandResult::win, sat_mul(h.bet, 2));
  else if (theirs == mine)
    set(HandResult::push, h.bet);
  else
    set(HandResult::lose, 0);
}

Play basic_strategy(std::span<const Card> cards, Card up, bool split_open) {
  const unsigned v = card_value(up);
  // Up cards 2 to 10 map to columns 0 to 8 and the Ace to 9. Ace, 7 against a 3 reads column 1 of
  // the soft 18 row, 'd', which is Ds.
  const unsigned column = v == 11 ? 9 : v - 2;
  switch (kChart[chart_row(cards, split_open)][column]) {
    case 'H': return Play::H;
    case 'S': return Play::S;
    case 'D': return Play::D;
    case 'd': return Play::Ds;
    default: return Play::P;
  }
}

BlackjackGame start(std::uint64_t chips, FairStream stream) {
  BlackjackGame g{.shoe = Shoe::new_(6), .stream = std::move(stream)};
  const Card first = g.shoe.draw(g.stream);
  g.dealer.push_back(g.shoe.draw(g.stream));
  const Card second = g.shoe.draw(g.stream);
  g.dealer.push_back(g.shoe.draw(g.stream));
  g.hands.push_back(BjHand{.cards = {first, second}, .bet = chips});
  g.base = chips;
  // Behind an Ace, naturals wait for the insurance answer, since ending the round now would give
  // away the hole card.
  if (g.dealer[0].rank() == 12)
    g.phase = kInsurance;
  else
    begin_play(g);
  return g;
}

std::vector<BjAction> allowed_moves(const BlackjackGame& g) {
  switch (g.phase) {
    case kInsurance: return {BjAction::insure, BjAction::no_insurance};
    case kPlaying: return hand_moves(g.hands, g.active);
    default: return {};
  }
}

Check act(BlackjackGame& g, BjAction a) {
  const auto open = allowed_moves(g);
  // Refusing before the first write leaves the game untouched, and also meets the precondition of
  // play_hand_move.
  if (std::find(open.begin(), open.end(), a) == open.end()) return fail(not_now(a));
  g.moves.push_back(a);
  switch (a) {
    case BjAction::insure:
      // Must stay equal to what extra_stake quotes; a base of 25 insures for 12.
      g.insurance = g.base / 2;
      begin_play(g);
      break;
    case BjAction::no_insurance: begin_play(g); break;
    default:
      play_hand_move(g.hands, g.active, a, g.shoe, g.stream);
      advance(g);
      break;
  }
  return {};
}

// Ask before act, because a double changes the active bet and a finished hand moves the turn.
std::uint64_t extra_stake(const BlackjackGame& g, BjAction a) {
  switch (a) {
    case BjAction::double_:
    case BjAction::split: return g.active < g.hands.size() ? g.hands[g.active].bet : 0;
    case BjAction::insure: return g.base / 2;
    default: return 0;
  }
}

namespace {

std::uint64_t wagered_of(const std::vector<BjHand>& hands, std::uint64_t insurance) {
  std::uint64_t sum = insurance;
  for (const BjHand& h : hands) sum = sat_add(sum, h.bet);
  return sum;
}

}  // namespace

View view(const BlackjackGame& g) {
  const bool over = g.phase == kOver;
  View v{.base = g.base,
         .dealer = over ? g.dealer : std::vector<Card>{g.dealer[0]},
         .hole_hidden = !over,
         .hands = g.hands,
         .active = g.active,
         .phase = g.phase,
         .insurance = g.insurance,
         .allowed = allowed_moves(g),
         .wagered = wagered_of(g.hands, g.insurance)};
  return v;
}

outcome::Blackjack outcome(const BlackjackGame& g) {
  outcome::Blackjack o{.base = g.base,
                       .dealer = g.dealer,
                       .hands = g.hands,
                       .insurance = g.insurance,
                       .dealer_blackjack = g.dealer_blackjack,
                       .actions = g.moves,
                       .wagered = wagered_of(g.hands, g.insurance)};
  if (g.phase == kOver) {
    // Insurance of 50 returns 150 on a dealer natural, which evens out a lost bet of 100 plus the
    // 50.
    std::uint64_t paid = g.dealer_blackjack ? sat_mul(g.insurance, 3) : 0;
    for (const BjHand& h : g.hands) paid = sat_add(paid, h.paid);
    o.paid = cap_payout(paid);
  }
  return o;
}

std::string describe(const outcome::Blackjack& o) {
  if (o.hands.size() == 1) {
    const BjHand& h = o.hands[0];
    if (!h.result) return "a hand";
    // Indexed by the value of HandResult, so the order must follow that enum.
    static constexpr const char* kWords[] = {"Blackjack!", "Win", "Push", "Lose", "Bust"};
    if (*h.result == HandResult::blackjack) return kWords[0];
    return fmt::format("{} with {}", kWords[static_cast<int>(*h.result)], hand_total(h).total);
  }
  // Pushes and hands without a result count as not won.
  const auto won = std::count_if(o.hands.begin(), o.hands.end(), [](const BjHand& h) {
    return h.result == HandResult::win || h.result == HandResult::blackjack;
  });
  return fmt::format("won {} of {} hands", won, o.hands.size());
}

}  // namespace qev::poker::casino::blackjack
