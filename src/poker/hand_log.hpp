// The event log of one poker hand: what the hand engine (poker/game.hpp)
// returns from every call, in the order things happened. The room appends
// each call's events to its log of the hand, sends them to the players
// (`dealt` only to its own seat), and settles, summarises and replays the
// hand from them afterwards; nothing else records what happened in a hand.
//
// On the wire (the poker message "event" and a hand's history) an event is an
// object tagged by "event", its fields in the order of its table below;
// write_json writes it.
//
// Plain values; the queries at the end are pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "poker/card.hpp"
#include "proto/json/schema.hpp"

namespace qev::poker {

// The betting rounds of a hand, in the order they come.
enum class Street : std::uint8_t { preflop, flop, turn, river };
constexpr auto wire_names(Street) {
  using enum Street;
  return json::names<Street>({{preflop, "preflop"}, {flop, "flop"}, {turn, "turn"}, {river, "river"}});
}

// A forced bet.
enum class BlindKind : std::uint8_t { ante, small_blind, big_blind, straddle };
constexpr auto wire_names(BlindKind) {
  using enum BlindKind;
  return json::names<BlindKind>(
      {{ante, "ante"}, {small_blind, "small_blind"}, {big_blind, "big_blind"}, {straddle, "straddle"}});
}

// What a player's action amounted to. An all-in is recorded as the raise or
// the call it was, so there are only these four.
enum class ActionKind : std::uint8_t { fold, check, call, raise };

// The options of the seat to act. Both `to` amounts are street totals
// ("raise to"), not increments.
struct Legal {
  bool can_check = false;
  std::uint64_t call = 0;  // chips a call puts in, at most the chips behind
  bool can_raise = false;
  std::uint64_t min_to = 0;
  std::uint64_t max_to = 0;
  bool is_bet = false;  // nobody has bet on this street yet: a raise is a bet
  bool operator==(const Legal&) const = default;
  static constexpr auto schema = json::record("Legal",
      json::field<&Legal::can_check>("can_check"),
      json::field<&Legal::call>("call"),
      json::field<&Legal::can_raise>("can_raise"),
      json::field<&Legal::min_to>("min_to"),
      json::field<&Legal::max_to>("max_to"),
      json::field<&Legal::is_bet>("is_bet"));
};

using SeatIndex = std::uint64_t;
using Cards = std::vector<Card>;

// One struct per kind of event; `tag` is the kind's name on the wire.
namespace event {

struct HandStarted {
  static constexpr std::string_view tag = "hand_started";
  std::uint64_t number = 0;
  SeatIndex button = 0;
  std::vector<SeatIndex> seats;  // dealing order: small blind first
  bool operator==(const HandStarted&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&HandStarted::number>("number"),
      json::field<&HandStarted::button>("button"),
      json::field<&HandStarted::seats>("seats"));
};

struct Posted {
  static constexpr std::string_view tag = "posted";
  SeatIndex seat = 0;
  BlindKind what{};
  std::uint64_t amount = 0;
  bool operator==(const Posted&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&Posted::seat>("seat"),
      json::field<&Posted::what>("what"),
      json::field<&Posted::amount>("amount"));
};

// A seat's hole cards; private to that seat.
struct Dealt {
  static constexpr std::string_view tag = "dealt";
  SeatIndex seat = 0;
  Cards cards;
  bool operator==(const Dealt&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&Dealt::seat>("seat"),
      json::field<&Dealt::cards>("cards"));
};

// What everyone else sees of the deal.
struct DealtFaceDown {
  static constexpr std::string_view tag = "dealt_face_down";
  std::vector<SeatIndex> seats;  // dealing order
  std::uint64_t count = 0;       // hole cards each
  bool operator==(const DealtFaceDown&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&DealtFaceDown::seats>("seats"),
      json::field<&DealtFaceDown::count>("count"));
};

// On the wire "action" is the Action a client sends ({"do": "raise", "to": n}),
// made from `action` and `to` by write_json.
struct Acted {
  static constexpr std::string_view tag = "acted";
  SeatIndex seat = 0;
  ActionKind action{};
  std::uint64_t to = 0;      // the raise-to amount; 0 unless `action` is raise
  std::uint64_t amount = 0;  // chips the action put in
  std::uint64_t stack = 0;   // chips behind afterwards
  bool operator==(const Acted&) const = default;
};

// The uncalled part of a bet, given back at the end of the hand.
struct Returned {
  static constexpr std::string_view tag = "returned";
  SeatIndex seat = 0;
  std::uint64_t amount = 0;
  bool operator==(const Returned&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&Returned::seat>("seat"),
      json::field<&Returned::amount>("amount"));
};

// A new street: its new cards and the whole board.
struct Street {
  static constexpr std::string_view tag = "street";
  poker::Street street{};
  Cards cards;
  Cards board;
  bool operator==(const Street&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&Street::street>("street"),
      json::field<&Street::cards>("cards"),
      json::field<&Street::board>("board"));
};

struct Turn {
  static constexpr std::string_view tag = "turn";
  SeatIndex seat = 0;
  Legal legal;
  bool operator==(const Turn&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&Turn::seat>("seat"),
      json::field<&Turn::legal>("legal"));
};

struct Shown {
  static constexpr std::string_view tag = "shown";
  SeatIndex seat = 0;
  Cards cards;       // the hole cards
  std::string hand;  // the hand's description; empty before the flop
  bool operator==(const Shown&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&Shown::seat>("seat"),
      json::field<&Shown::cards>("cards"),
      json::field<&Shown::hand>("hand"));
};

struct Mucked {
  static constexpr std::string_view tag = "mucked";
  SeatIndex seat = 0;
  bool operator==(const Mucked&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&Mucked::seat>("seat"));
};

// One pot awarded. `hand` is absent and `best` empty when the pot was not
// contested.
struct Won {
  static constexpr std::string_view tag = "won";
  std::uint64_t pot = 0;  // position in the pot list, 0 = the main pot
  std::vector<SeatIndex> seats;       // winners, in award order
  std::vector<std::uint64_t> amounts;  // each winner's share, same order
  std::optional<std::string> hand;    // description of the winning value
  Cards best;                          // the first winner's five cards
  bool operator==(const Won&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&Won::pot>("pot"),
      json::field<&Won::seats>("seats"),
      json::field<&Won::amounts>("amounts"),
      json::field<&Won::hand>("hand"),
      json::field<&Won::best>("best"));
};

struct HandEnded {
  static constexpr std::string_view tag = "hand_ended";
  std::uint64_t number = 0;
  // (seat, stack) of every occupied seat, in seat order, after settlement.
  std::vector<std::pair<SeatIndex, std::uint64_t>> stacks;
  std::uint64_t rake = 0;  // chips taken by the house
  bool operator==(const HandEnded&) const = default;
  static constexpr auto schema = json::struct_variant(tag,
      json::field<&HandEnded::number>("number"),
      json::field<&HandEnded::stacks>("stacks"),
      json::field<&HandEnded::rake>("rake", json::omit_default));
};

}  // namespace event

// One event of a hand, in the order of the wire's tags.
struct GameEvent
    : std::variant<event::HandStarted, event::Posted, event::Dealt, event::DealtFaceDown, event::Acted,
                   event::Returned, event::Street, event::Turn, event::Shown, event::Mucked, event::Won,
                   event::HandEnded> {
  using variant::variant;
  // Outlined so that files handling events do not each compile them.
  GameEvent();
  GameEvent(const GameEvent&);
  GameEvent(GameEvent&&) noexcept;
  GameEvent& operator=(const GameEvent&);
  GameEvent& operator=(GameEvent&&) noexcept;
  ~GameEvent();
  bool operator==(const GameEvent&) const;

  // The kind's wire name ("hand_started", "posted", ...).
  std::string_view tag() const;
};

// Writes the event tagged by "event": {"event": tag, then its fields}
// (poker/msg/hand.cpp). Never fails.
void write_json(json::Writer& w, const GameEvent& event);

// An event with its audience: public, or private to one seat.
struct LoggedEvent {
  std::optional<SeatIndex> only_seat;  // none: everyone may see it
  GameEvent event;
  bool is_public() const { return !only_seat; }
  bool operator==(const LoggedEvent&) const = default;
};

using EventLog = std::vector<LoggedEvent>;

// Queries over a hand's events, in order. Each takes the logged events or the
// bare ones.
namespace game {

// The new cards of each "street" event.
std::vector<Cards> street_cards(std::span<const LoggedEvent> events);
std::vector<Cards> street_cards(std::span<const GameEvent> events);

// The cards of each "shown" event.
std::vector<Cards> shown_cards(std::span<const LoggedEvent> events);
std::vector<Cards> shown_cards(std::span<const GameEvent> events);

// The cards of each "dealt" and "street" event: everything dealt, in
// dealing order.
std::vector<Cards> dealt_cards(std::span<const LoggedEvent> events);
std::vector<Cards> dealt_cards(std::span<const GameEvent> events);

// The (seat, amount) pairs of one "won" event, in award order.
std::vector<std::pair<SeatIndex, std::uint64_t>> won_shares(const event::Won& won);

bool is_shown(const GameEvent& event);

// seat -> cards from "dealt" and "shown" events; a later event of the same
// seat replaces an earlier one.
std::map<SeatIndex, Cards> held_by_seat(std::span<const LoggedEvent> events);
std::map<SeatIndex, Cards> held_by_seat(std::span<const GameEvent> events);

// seat -> cards from "shown" events.
std::map<SeatIndex, Cards> shown_by_seat(std::span<const LoggedEvent> events);
std::map<SeatIndex, Cards> shown_by_seat(std::span<const GameEvent> events);

}  // namespace game
}  // namespace qev::poker
