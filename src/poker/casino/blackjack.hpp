// Blackjack against the house, dealt one decision at a time: six decks
// fresh each round, the dealer stands on every 17, insurance on an Ace up,
// splits up to four hands, double on any first two cards, blackjack pays
// 3:2. The hand rules here (card values, totals, naturals, open moves, the
// split and double, the dealer's rule and the pays) are shared with the
// multi-seat table (bjtable.hpp).
//
// A BlackjackGame is a plain value that the casino service keeps between a
// member's moves; the functions change only the game they are given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/casino/shoe.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::blackjack {

using records::BjAction;

// 0: insurance is being offered; 1: hands are being played; 2: over.
enum Phase : std::uint8_t { kInsurance = 0, kPlaying = 1, kOver = 2 };

// A phase on the wire: "insurance", "playing" or "over" (BjPhase).
struct PhaseName {
  template <class W>
  static void write(W& w, std::uint8_t phase) {
    constexpr std::string_view kNames[] = {"insurance", "playing", "over"};
    w.string(kNames[phase < 3 ? phase : 2]);
  }
};

struct Total {
  std::uint8_t total = 0;  // clamped at 255
  bool soft = false;       // an Ace still counts 11
};

// An Ace 11, Ten to King 10, any other card its pips.
unsigned card_value(Card c);
// The sum with every Ace at 11, then Aces at 1 while above 21.
Total hand_value(std::span<const Card> cards);
Total hand_total(const BjHand& hand);
// Exactly two cards totalling 21.
bool is_natural(std::span<const Card> cards);
// A natural in a hand that did not come from a split.
bool hand_is_natural(const BjHand& hand);
bool is_ten_or_ace(Card c);

// "Hit", "Stand", "Double", "Split", "Insurance", "No insurance".
const char* action_name(BjAction a);
// "{name} isn't something you can do now".
std::string not_now(BjAction a);

// The moves open on hand `active` of `hands` while hands are played, in
// code order: hit and stand; double on a first two cards that are not split
// Aces; split as well when those two have equal values and there are at most
// three hands.
std::vector<BjAction> hand_moves(const std::vector<BjHand>& hands, std::size_t active);

// Applies hit, stand, double or split to hand `active`, drawing from the
// shoe with the stream. REQUIRES: the move is one of hand_moves.
void play_hand_move(std::vector<BjHand>& hands, std::size_t active, BjAction a, Shoe& shoe, FairStream& stream);

// The dealer plays only for a hand that is neither bust nor a natural.
bool needs_dealer(const BjHand& hand);
// Draws while the dealer's total is 16 or less (stands on every 17).
void dealer_play(std::vector<Card>& dealer, Shoe& shoe, FairStream& stream);
// Marks the hand done and gives it its result and its return.
void settle_hand(BjHand& hand, std::span<const Card> dealer, bool dealer_blackjack);

// The basic-strategy chart: H hit, S stand, D double when open else hit, Ds
// double when open else stand, P split.
enum class Play : std::uint8_t { H, S, D, Ds, P };
// The chart's play for these cards against the up card; pairs are judged
// as pairs only when `split_open`.
Play basic_strategy(std::span<const Card> cards, Card up, bool split_open);

struct BlackjackGame {
  Shoe shoe{};
  FairStream stream;
  std::vector<Card> dealer{};  // the first is the up card
  std::vector<BjHand> hands{};
  std::vector<BjAction> moves{};  // every accepted move, in order
  std::uint64_t base = 0;
  std::size_t active = 0;
  std::uint64_t insurance = 0;
  bool dealer_blackjack = false;
  std::uint8_t phase = kInsurance;
};

// The hand as the member may see it; on the wire the BjHandView of the
// casino's blackjack reply.
struct View {
  std::uint64_t base = 0;
  std::vector<Card> dealer{};  // the up card alone until the round is over
  bool hole_hidden = true;
  std::vector<BjHand> hands{};
  std::size_t active = 0;
  std::uint8_t phase = 0;
  std::uint64_t insurance = 0;
  std::vector<BjAction> allowed{};
  std::uint64_t wagered = 0;  // the hands' bets plus the insurance
  bool operator==(const View&) const = default;
  static constexpr auto schema = json::record("BjHandView",
      json::field<&View::base>("base"),
      json::field<&View::dealer>("dealer"),
      json::field<&View::hole_hidden>("hole_hidden"),
      json::field<&View::hands>("hands"),
      json::field<&View::active>("active"),
      json::field<&View::phase, PhaseName>("phase"),
      json::field<&View::insurance>("insurance"),
      json::field<&View::allowed>("allowed"),
      json::field<&View::wagered>("wagered"));
};

// Deals the member, the dealer's up card, the member, the hole card. With an
// Ace up the insurance offer comes first; otherwise play begins, and the
// round is over at once on a dealer natural or a member natural.
BlackjackGame start(std::uint64_t chips, FairStream stream);

// The moves open now, in code order.
std::vector<BjAction> allowed_moves(const BlackjackGame& game);

// Applies one move of the member; a move that is not open is refused with
// "{name} isn't something you can do now" and changes nothing.
Check act(BlackjackGame& game, BjAction a);

// The extra chips the move costs, which the caller checks against the bank
// before act and takes once it is accepted: double and split the active
// hand's bet, insurance half the base (rounded down), the rest nothing.
std::uint64_t extra_stake(const BlackjackGame& game, BjAction a);

View view(const BlackjackGame& game);

// The round's record; `paid` is 0 until the round is over, then the hands'
// returns plus 3 x insurance on a dealer natural, capped at MAX_PAYOUT.
outcome::Blackjack outcome(const BlackjackGame& game);

// "Blackjack!", "Win with 20", "a hand"; with several hands "won 2 of 3
// hands".
std::string describe(const outcome::Blackjack& o);

}  // namespace qev::poker::casino::blackjack
