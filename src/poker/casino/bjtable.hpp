// One round at the multi-seat blackjack table: the seats play their hands in
// seat order against one dealer, all cards from one six-deck shoe drawn with
// the round's stream. The hand rules are one-player blackjack's
// (blackjack.hpp); this adds the seats, the dealing order, the per-seat
// insurance offer, the turn order, the per-seat results and the bots' moves.
//
// A BjTable is a plain value owned by the blackjack room while a round is
// played; the functions change only the table they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "poker/casino/blackjack.hpp"

namespace qev::poker::casino::bjtable {

using records::BjAction;

struct BjSeat {
  std::uint8_t seat = 0;
  std::uint64_t base = 0;
  std::vector<BjHand> hands{};  // one at first, at most 4 after splits
  std::size_t active = 0;
  std::uint64_t insurance = 0;
  bool insured = false;  // answered the insurance offer
  bool operator==(const BjSeat&) const = default;
  // On the wire a BjTableSeat.
  static constexpr auto schema = json::record("BjTableSeat",
      json::field<&BjSeat::seat>("seat"),
      json::field<&BjSeat::base>("base"),
      json::field<&BjSeat::hands>("hands"),
      json::field<&BjSeat::active>("active"),
      json::field<&BjSeat::insurance>("insurance"),
      json::field<&BjSeat::insured>("insured"));
};

struct LogEntry {
  std::uint8_t seat = 0;
  BjAction action = BjAction::hit;
  bool operator==(const LogEntry&) const = default;
};

struct BjTable {
  Shoe shoe{};
  std::vector<Card> dealer{};   // the first is the up card
  std::vector<BjSeat> seats{};  // ascending by seat number
  std::vector<LogEntry> log{};
  FairStream stream;
  std::size_t turn = 0;  // index into seats; seats.size() when nobody is in turn
  bool dealer_blackjack = false;
  std::uint8_t phase = blackjack::kInsurance;
};

// The round as every seat may see it; on the wire the BjTableRound of a
// blackjack table's view.
struct View {
  std::vector<Card> dealer{};  // the up card alone until the round is over
  bool hole_hidden = true;
  std::vector<BjSeat> seats{};
  std::uint8_t phase = 0;
  std::optional<std::uint8_t> to_act{};  // the seat number in turn
  std::vector<BjAction> allowed{};
  bool dealer_blackjack = false;  // false until the round is over
  bool operator==(const View&) const = default;
  static constexpr auto schema = json::record("BjTableRound",
      json::field<&View::dealer>("dealer"),
      json::field<&View::hole_hidden>("hole_hidden"),
      json::field<&View::seats>("seats"),
      json::field<&View::phase, blackjack::PhaseName>("phase"),
      json::field<&View::to_act>("to_act"),
      json::field<&View::allowed>("allowed"),
      json::field<&View::dealer_blackjack>("dealer_blackjack"));
};

struct Results {
  std::vector<std::pair<std::uint8_t, std::uint64_t>> bases{};  // (seat, base) of every seat
  std::vector<Card> dealer{};
  std::vector<BjSeat> seats{};
  std::vector<LogEntry> log{};
  bool dealer_blackjack = false;
};

// The opening hands of the betting seats (seat, stake), in order: each
// seat's card of the first pass then its card of the second pass, from
// position `start` of each pass on, holding the stake, not doubled, not
// split. REQUIRES: both passes hold a card for every seat from `start`.
std::vector<BjSeat> opening_hands(std::span<const std::pair<std::uint8_t, std::uint64_t>> bettors,
                                  std::span<const Card> first, std::span<const Card> second, std::size_t start);

// Deals the bettors (seat, bet) with bets above 0: a card to each in seat
// order, the up card, a second card to each, the hole card. An Ace up opens
// the insurance offer, which every seat answers in turn; otherwise play
// begins at once. The round may be over when it is returned.
BjTable deal(std::vector<std::pair<std::uint8_t, std::uint64_t>> bettors, FairStream stream);

// One move of seat `seat`: "it isn't that seat's turn" when the round is
// over, nobody is in turn or another seat is; "{name} isn't something you
// can do now" for a move that is not open. A refused move changes nothing.
Check act(BjTable& table, std::uint8_t seat, BjAction a);

// The moves open to the seat in turn, in code order; none when nobody is.
std::vector<BjAction> allowed_actions(const BjTable& table);

// The extra chips the move costs the seat in turn: double and split the
// active hand's bet, insure half the seat's base (rounded down).
std::uint64_t action_cost(const BjTable& table, BjAction a);

View view(const BjTable& table);

// REQUIRES: the round is over.
Results results(const BjTable& table);

// The seat's round record; none when the seat was not dealt in.
std::optional<outcome::Blackjack> seat_hands(const Results& results, std::uint8_t seat);

// The basic-strategy move of the seat in turn (no_insurance during the
// offer, stand when nobody is in turn or the chart's move is not open).
BjAction basic_move(const View& view);

// A bot's move by its table style 0..4; always a move open to the seat.
BjAction bot_action(const View& view, std::uint8_t style);

}  // namespace qev::poker::casino::bjtable
