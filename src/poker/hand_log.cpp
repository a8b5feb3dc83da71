/*
 * Answers questions about a hand's events in one pass over the list, visiting each event and
 * copying out the cards of the kinds asked for. The list queries come in pairs, for logged and for
 * bare events, and both go through the same templates. The audience of a logged event is ignored,
 * so private deals are included. The rest defines GameEvent's special members, comparison and tag.
 */
#include "poker/hand_log.hpp"

#include <type_traits>

namespace qev::poker {

GameEvent::GameEvent() = default;
GameEvent::GameEvent(const GameEvent&) = default;
GameEvent::GameEvent(GameEvent&&) noexcept = default;
GameEvent& GameEvent::operator=(const GameEvent&) = default;
GameEvent& GameEvent::operator=(GameEvent&&) noexcept = default;
GameEvent::~GameEvent() = default;

bool GameEvent::operator==(const GameEvent& other) const {
  // The casts select the variant's own comparison; comparing the GameEvents themselves would call
  // this operator again.
  return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
}

std::string_view GameEvent::tag() const {
  // The tag belongs to the type, not the value, so the returned view outlives the event.
  return std::visit([](const auto& e) { return std::remove_cvref_t<decltype(e)>::tag; },
                    static_cast<const variant&>(*this));
}

namespace game {
namespace {

const GameEvent& bare(const LoggedEvent& e) { return e.event; }
const GameEvent& bare(const GameEvent& e) { return e; }

// Calls `fn` with the event of each entry that holds one of the kinds `Ev`,
// in order.
template <class... Ev, class E, class Fn>
void each(std::span<const E> events, Fn&& fn) {
  for (const E& e : events) {
    std::visit(
        [&](const auto& x) {
          // Decided at compile time for each alternative, so fn may use members, such as cards,
          // that the other kinds lack.
          if constexpr ((std::is_same_v<std::remove_cvref_t<decltype(x)>, Ev> || ...)) fn(x);
        },
        static_cast<const GameEvent::variant&>(bare(e)));
  }
}

template <class... Ev, class E>
std::vector<Cards> cards_of(std::span<const E> events) {
  std::vector<Cards> out;
  each<Ev...>(events, [&](const auto& x) { out.push_back(x.cards); });
  return out;
}

template <class... Ev, class E>
std::map<SeatIndex, Cards> cards_by_seat(std::span<const E> events) {
  std::map<SeatIndex, Cards> out;
  // Assignment overwrites; emplace would keep a seat's first cards instead.
  each<Ev...>(events, [&](const auto& x) { out[x.seat] = x.cards; });
  return out;
}

}  // namespace

std::vector<Cards> street_cards(std::span<const LoggedEvent> events) { return cards_of<event::Street>(events); }
std::vector<Cards> street_cards(std::span<const GameEvent> events) { return cards_of<event::Street>(events); }
std::vector<Cards> shown_cards(std::span<const LoggedEvent> events) { return cards_of<event::Shown>(events); }
std::vector<Cards> shown_cards(std::span<const GameEvent> events) { return cards_of<event::Shown>(events); }
std::vector<Cards> dealt_cards(std::span<const LoggedEvent> events) {
  // One entry per event, not per card: two deals and a flop give three entries.
  return cards_of<event::Dealt, event::Street>(events);
}
std::vector<Cards> dealt_cards(std::span<const GameEvent> events) {
  return cards_of<event::Dealt, event::Street>(events);
}

std::vector<std::pair<SeatIndex, std::uint64_t>> won_shares(const event::Won& won) {
  std::vector<std::pair<SeatIndex, std::uint64_t>> out;
  // Stops at the shorter list: seats {2, 5} with amounts {30} give only (2, 30).
  for (std::size_t i = 0; i < won.seats.size() && i < won.amounts.size(); ++i) {
    out.emplace_back(won.seats[i], won.amounts[i]);
  }
  return out;
}

bool is_shown(const GameEvent& event) { return std::holds_alternative<event::Shown>(event); }

std::map<SeatIndex, Cards> held_by_seat(std::span<const LoggedEvent> events) {
  return cards_by_seat<event::Dealt, event::Shown>(events);
}
std::map<SeatIndex, Cards> held_by_seat(std::span<const GameEvent> events) {
  return cards_by_seat<event::Dealt, event::Shown>(events);
}
std::map<SeatIndex, Cards> shown_by_seat(std::span<const LoggedEvent> events) {
  return cards_by_seat<event::Shown>(events);
}
std::map<SeatIndex, Cards> shown_by_seat(std::span<const GameEvent> events) {
  return cards_by_seat<event::Shown>(events);
}

}  // namespace game
}  // namespace qev::poker
