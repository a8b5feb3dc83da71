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
  return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
}

std::string_view GameEvent::tag() const {
  return std::visit([](const auto& e) { return std::remove_cvref_t<decltype(e)>::tag; },
                    static_cast<const variant&>(*this));
}

namespace game {
namespace {

const GameEvent& bare(const LoggedEvent& e) { return e.event; }
const GameEvent& bare(const GameEvent& e) { return e; }

template <class E>
std::vector<Cards> street_cards_of(std::span<const E> events) {
  std::vector<Cards> out;
  for (const E& e : events) {
    if (auto* s = std::get_if<event::Street>(&bare(e))) out.push_back(s->cards);
  }
  return out;
}

template <class E>
std::vector<Cards> shown_cards_of(std::span<const E> events) {
  std::vector<Cards> out;
  for (const E& e : events) {
    if (auto* s = std::get_if<event::Shown>(&bare(e))) out.push_back(s->cards);
  }
  return out;
}

template <class E>
std::vector<Cards> dealt_cards_of(std::span<const E> events) {
  std::vector<Cards> out;
  for (const E& e : events) {
    if (auto* d = std::get_if<event::Dealt>(&bare(e))) out.push_back(d->cards);
    else if (auto* s = std::get_if<event::Street>(&bare(e))) out.push_back(s->cards);
  }
  return out;
}

template <class E>
std::map<SeatIndex, Cards> held_by_seat_of(std::span<const E> events) {
  std::map<SeatIndex, Cards> out;
  for (const E& e : events) {
    if (auto* d = std::get_if<event::Dealt>(&bare(e))) out[d->seat] = d->cards;
    else if (auto* s = std::get_if<event::Shown>(&bare(e))) out[s->seat] = s->cards;
  }
  return out;
}

template <class E>
std::map<SeatIndex, Cards> shown_by_seat_of(std::span<const E> events) {
  std::map<SeatIndex, Cards> out;
  for (const E& e : events) {
    if (auto* s = std::get_if<event::Shown>(&bare(e))) out[s->seat] = s->cards;
  }
  return out;
}

}  // namespace

std::vector<Cards> street_cards(std::span<const LoggedEvent> events) { return street_cards_of(events); }
std::vector<Cards> street_cards(std::span<const GameEvent> events) { return street_cards_of(events); }
std::vector<Cards> shown_cards(std::span<const LoggedEvent> events) { return shown_cards_of(events); }
std::vector<Cards> shown_cards(std::span<const GameEvent> events) { return shown_cards_of(events); }
std::vector<Cards> dealt_cards(std::span<const LoggedEvent> events) { return dealt_cards_of(events); }
std::vector<Cards> dealt_cards(std::span<const GameEvent> events) { return dealt_cards_of(events); }

std::vector<std::pair<SeatIndex, std::uint64_t>> won_shares(const event::Won& won) {
  std::vector<std::pair<SeatIndex, std::uint64_t>> out;
  for (std::size_t i = 0; i < won.seats.size() && i < won.amounts.size(); ++i) {
    out.emplace_back(won.seats[i], won.amounts[i]);
  }
  return out;
}

bool is_shown(const GameEvent& event) { return std::holds_alternative<event::Shown>(event); }

std::map<SeatIndex, Cards> held_by_seat(std::span<const LoggedEvent> events) { return held_by_seat_of(events); }
std::map<SeatIndex, Cards> held_by_seat(std::span<const GameEvent> events) { return held_by_seat_of(events); }
std::map<SeatIndex, Cards> shown_by_seat(std::span<const LoggedEvent> events) { return shown_by_seat_of(events); }
std::map<SeatIndex, Cards> shown_by_seat(std::span<const GameEvent> events) { return shown_by_seat_of(events); }

}  // namespace game
}  // namespace qev::poker
