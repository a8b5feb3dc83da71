// Game: the rules engine of one poker table. It holds the seats, the button,
// the table's Rules and the hand in play, and knows nothing of time,
// networks, bots or fairness: the room that owns it hands it a shuffled deck
// and a hand number to start a hand, passes on each player's action, and gets
// back every call's events (poker/hand_log.hpp), which it logs, sends and
// settles from. Seating, the deal with antes, blinds and straddle, the
// betting options of the seat to act, the actions, the streets and all-in
// run-outs are here; the showdown, pots, rake and the end of the hand are in
// showdown.cpp.
//
// Refusals are values and change nothing. Chip arithmetic cannot wrap:
// validate() caps the blinds and sit() caps the chips a table holds at
// kMaxTableChips.
//
// Thread safety: none; one caller at a time (the room, under the poker state
// lock).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "poker/eval.hpp"
#include "poker/hand_log.hpp"
#include "poker/rules.hpp"

namespace qev::poker {

struct Seat {
  std::string name;     // the member's id, or "bot:..."; unique at the table
  std::string display;  // the text shown for the player
  std::uint64_t stack = 0;  // changed only at the end of a hand and by top-ups
  bool sitting_out = false;  // not dealt in
  bool muck = false;      // at the showdown, does not show a hand that cannot win or tie
  bool straddle = false;  // posts a straddle when first to act after the big blind
};

// One player dealt into the hand. Chips behind are the seat's stack minus
// `total`; stacks are not touched until the hand ends.
struct HandPlayer {
  Cards hole;
  SeatIndex seat = 0;
  std::uint64_t bet = 0;    // put in on this street
  std::uint64_t total = 0;  // put in during the hand, antes included
  // The hand's `raises` at the player's last action; after the player's own
  // full raise, the new count.
  std::uint32_t raise_mark = 0;
  bool folded = false;
  bool all_in = false;
  bool acted = false;  // on this street
};

// One action applied in the hand; the bots read them.
struct ActionRecord {
  ActionKind kind{};
  std::uint64_t to = 0;  // the raise-to amount, for a raise only
  SeatIndex seat = 0;
  std::uint64_t amount = 0;  // chips the action put in
  Street street{};
};

struct GameHand {
  std::optional<SeatIndex> to_act;     // none while nobody can act
  std::optional<SeatIndex> aggressor;  // the last seat that bet or raised in the hand
  Cards board;
  std::vector<HandPlayer> players;  // dealing order: small blind first
  std::vector<Card> deck;           // the 52 cards given at the start
  std::uint64_t deck_pos = 0;
  std::vector<ActionRecord> actions;
  std::uint64_t number = 0;
  SeatIndex button = 0;
  std::uint64_t bet = 0;        // the street bet every player must match
  std::uint64_t min_raise = 0;  // the size of the last full raise on this street
  std::uint32_t raises = 0;     // full bets and raises on this street; the big blind counts
  Street street = Street::preflop;
};

// A main pot or a side pot.
struct Pot {
  std::vector<SeatIndex> eligible;  // who can win it, in dealing order
  std::uint64_t amount = 0;
  bool operator==(const Pot&) const = default;
};

// What a player asks Game::act to do.
enum class Act : std::uint8_t { fold, check, call, raise, all_in };

// Why Game::act refused.
struct GameError {
  enum class Kind : std::uint8_t { no_hand, not_your_turn, refused };
  Kind kind = Kind::refused;
  std::string text;  // the refusal's text, for `refused`

  // "no hand is being played", "it isn't your turn", or the refusal's text.
  std::string_view message() const;
  bool operator==(const GameError&) const = default;
};

class Game {
 public:
  // A table with `rules.seats` empty seats, no button and no hand.
  // REQUIRES: validate(rules) succeeds.
  explicit Game(const Rules& rules);

  const Rules& rules() const { return rules_; }
  // Replaces the rules between hands (a tournament's next blind level).
  // Refused during a hand, for rules that fail validate(), and for another
  // number of seats.
  [[nodiscard]] Result<void, std::string> set_rules(const Rules& rules);

  const std::vector<std::optional<Seat>>& seats() const { return seats_; }
  // The seat at `index`, or null when it is empty or beyond the table.
  // Flags may be changed at any time; a stack should grow only through
  // add_chips, which keeps the table under its chip ceiling.
  Seat* seat(SeatIndex index);
  const Seat* seat(SeatIndex index) const;

  const std::optional<GameHand>& hand() const { return hand_; }
  std::optional<SeatIndex> button() const { return button_; }
  std::uint64_t hands() const { return hands_; }  // hands started

  // Whether the hand that starts next is raked; the room sets it before each
  // start.
  bool rake() const { return rake_; }
  void set_rake(bool rake) { rake_ = rake; }

  // Seats a player with `chips` (0 is accepted; such a seat is not dealt
  // in). Refusals, first failure first: "there's no such seat", "that seat is
  // taken" (also while a player of the hand in play still holds it), "you're
  // already at this table", "that's more chips than a table can hold".
  [[nodiscard]] Result<void, std::string> sit(SeatIndex index, std::string name, std::string display,
                                              std::uint64_t chips);

  // Adds chips to a seated player's stack (a top-up). Refused with "there's
  // no such seat" for an empty seat, "you can add chips between hands" for a
  // seat dealt into the hand in play, and "that's more chips than a table
  // can hold" past the ceiling.
  [[nodiscard]] Result<void, std::string> add_chips(SeatIndex index, std::uint64_t chips);

  // Takes the seat's record out of its slot. Nothing happens while the seat
  // has a player in the hand in play who has not folded. The stack returned
  // is the stored one: during a hand it still counts what the player put in
  // (chips_behind gives what is left, and is what a leaving player keeps).
  std::optional<Seat> take_seat_record(SeatIndex index);

  // The stack less what the seat has put into the hand in play; the stack
  // when there is no hand; 0 for an empty seat.
  std::uint64_t chips_behind(SeatIndex index) const;

  std::optional<SeatIndex> seat_of_name(std::string_view name) const;

  // Occupied seats, not sitting out, with chips; ascending.
  std::vector<SeatIndex> playable_seats() const;

  // Starts hand `number` with `deck` (consumed in every case). Refusals:
  // "a hand is already being played", "it takes two players", "that isn't a
  // deck" (not 52 cards).
  [[nodiscard]] Result<EventLog, std::string> start_hand(std::uint64_t number, std::vector<Card> deck);

  // The options of `seat`; none unless a hand is in play and it is that
  // seat's turn.
  std::optional<Legal> legal(SeatIndex seat) const;

  // Applies the action of `seat`; `to` is the raise-to amount of Act::raise.
  // Returns the events it produced, or why it was refused.
  [[nodiscard]] Result<EventLog, GameError> act(SeatIndex seat, Act action, std::uint64_t to = 0);

  // The pots of the hand in play, main pot first; empty without a hand.
  std::vector<Pot> pots() const;

  // The hand's entry of `seat`, if it was dealt in.
  const HandPlayer* player_at(SeatIndex seat) const;

  // All chips put into the hand in play, folded players' included.
  std::uint64_t pot_total() const;

  // The best hand of `hole` with `board` under the table's variant.
  BestHand player_hand(std::span<const Card> hole, std::span<const Card> board) const;

 private:
  HandPlayer* player_mut(SeatIndex seat);
  std::uint64_t behind(const HandPlayer& p) const;
  std::uint64_t total_chips() const;
  // Deals the next street, or ends the hand, until someone must act.
  void advance(EventLog& events);
  void deal_street(EventLog& events);
  void showdown(EventLog& events);
  void end_hand(EventLog& events);
  Card next_card();

  std::optional<SeatIndex> button_;
  std::optional<GameHand> hand_;
  std::vector<std::optional<Seat>> seats_;
  Rules rules_;
  std::uint64_t hands_ = 0;
  bool rake_ = false;
};

namespace game {

// Clockwise from seat a at a table of n seats: the first of (a + 1) mod n,
// (a + 2) mod n, ... that is in `among`; a itself when none is.
SeatIndex next_seat(std::uint64_t n, SeatIndex a, std::span<const SeatIndex> among);

// The highest `total` among the players other than `except` (0 when none).
std::uint64_t highest_bet(std::span<const HandPlayer> players, SeatIndex except);

// (seat, the best hand of its hole cards with the board) for each listed
// seat, in order. REQUIRES: every listed seat has a player in `hand`.
std::vector<std::pair<SeatIndex, BestHand>> best_hands_of(const Game& game, const GameHand& hand,
                                                          std::span<const SeatIndex> seats);

}  // namespace game
}  // namespace qev::poker
