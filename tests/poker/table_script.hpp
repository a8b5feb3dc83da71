// Scripted hands for the engine's tests: a Game with named seats, a deck
// stacked so that each player gets the hole cards the test names and the
// board comes out as written, and the events of every call rendered as short
// lines ("1 raises to 300: 300 in, 700 behind") so that a test reads as the
// hand it plays.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "poker/card_text.hpp"
#include "poker/game.hpp"

namespace qev::poker::testing {

inline std::string join(const std::vector<SeatIndex>& seats) {
  std::string out;
  for (SeatIndex s : seats) out += (out.empty() ? "" : " ") + std::to_string(s);
  return out;
}

inline std::string line(const GameEvent& e) {
  static constexpr const char* kBlinds[] = {"ante", "small_blind", "big_blind", "straddle"};
  static constexpr const char* kStreets[] = {"preflop", "flop", "turn", "river"};
  using namespace event;
  if (auto* x = std::get_if<HandStarted>(&e)) {
    return "hand " + std::to_string(x->number) + ", button " + std::to_string(x->button) + ", seats " + join(x->seats);
  }
  if (auto* x = std::get_if<Posted>(&e)) {
    return std::to_string(x->seat) + " posts " + kBlinds[static_cast<int>(x->what)] + " " + std::to_string(x->amount);
  }
  if (auto* x = std::get_if<Dealt>(&e)) return std::to_string(x->seat) + " is dealt " + text(x->cards);
  if (auto* x = std::get_if<DealtFaceDown>(&e)) {
    return "face down to " + join(x->seats) + ", " + std::to_string(x->count) + " each";
  }
  if (auto* x = std::get_if<Acted>(&e)) {
    std::string out = std::to_string(x->seat);
    switch (x->action) {
      case ActionKind::fold: return out + " folds";
      case ActionKind::check: return out + " checks";
      case ActionKind::call: out += " calls"; break;
      case ActionKind::raise: out += " raises to " + std::to_string(x->to) + ":"; break;
    }
    return out + " " + std::to_string(x->amount) + " in, " + std::to_string(x->stack) + " behind";
  }
  if (auto* x = std::get_if<Returned>(&e)) return std::to_string(x->amount) + " returned to " + std::to_string(x->seat);
  if (auto* x = std::get_if<event::Street>(&e)) {
    return std::string(kStreets[static_cast<int>(x->street)]) + " " + text(x->cards) + " (" + text(x->board) + ")";
  }
  if (auto* x = std::get_if<Turn>(&e)) {
    const Legal& l = x->legal;
    std::string out = "to act " + std::to_string(x->seat) + ":";
    out += l.can_check ? " check" : " call " + std::to_string(l.call);
    if (l.can_raise) {
      out += std::string(l.is_bet ? ", bet " : ", raise ") + std::to_string(l.min_to) + ".." + std::to_string(l.max_to);
    }
    return out;
  }
  if (auto* x = std::get_if<Shown>(&e)) {
    return std::to_string(x->seat) + " shows " + text(x->cards) + (x->hand.empty() ? "" : ": " + x->hand);
  }
  if (auto* x = std::get_if<Mucked>(&e)) return std::to_string(x->seat) + " mucks";
  if (auto* x = std::get_if<Won>(&e)) {
    std::string out = "pot " + std::to_string(x->pot) + ":";
    for (std::size_t i = 0; i < x->seats.size(); ++i) {
      out += " " + std::to_string(x->seats[i]) + " wins " + std::to_string(x->amounts[i]);
    }
    if (x->hand) out += " with " + *x->hand + " (" + text(x->best) + ")";
    return out;
  }
  auto& x = std::get<HandEnded>(e);
  std::string out = "hand " + std::to_string(x.number) + " ends:";
  for (auto [seat, stack] : x.stacks) out += " " + std::to_string(seat) + "=" + std::to_string(stack);
  if (x.rake) out += ", rake " + std::to_string(x.rake);
  return out;
}

// The lines of the public events; private ones ("dealt") are left out, so
// that a script lists what the whole table saw.
inline std::vector<std::string> public_lines(const EventLog& events) {
  std::vector<std::string> out;
  for (const LoggedEvent& e : events) {
    if (e.is_public()) out.push_back(line(e.event));
  }
  return out;
}

// A deck that deals `holes` (one entry per player, in dealing order) and
// then, after a burn card before each street, `board`. The other positions
// hold the unused cards in ascending order.
inline std::vector<Card> stacked_deck(const std::vector<std::string>& holes, std::string_view board) {
  std::vector<int> at(52, -1);
  std::vector<bool> used(52, false);
  auto place = [&](std::size_t pos, Card c) {
    at[pos] = c.code;
    used[c.code] = true;
  };
  const std::size_t n = holes.size();
  std::size_t per = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<Card> hole = cards(holes[i]);
    per = hole.size();
    for (std::size_t p = 0; p < hole.size(); ++p) place(p * n + i, hole[p]);
  }
  const std::vector<Card> b = cards(board);
  const std::size_t base = n * per;
  const std::size_t slots[] = {base + 1, base + 2, base + 3, base + 5, base + 7};
  for (std::size_t i = 0; i < b.size(); ++i) place(slots[i], b[i]);
  std::vector<Card> deck(52);
  std::uint8_t next = 0;
  for (std::size_t pos = 0; pos < 52; ++pos) {
    if (at[pos] < 0) {
      while (used[next]) ++next;
      used[next] = true;
      at[pos] = next;
    }
    deck[pos] = Card{static_cast<std::uint8_t>(at[pos])};
  }
  return deck;
}

inline Rules rules(std::uint64_t small, std::uint64_t big, std::uint64_t seats, Limit limit = Limit::no_limit,
                   std::uint64_t ante = 0, Variant variant = Variant::holdem) {
  return Rules{variant, limit, small, big, ante, seats};
}

// A table with a player on each listed seat: seat i is "p<i>" with its chips.
class Table {
 public:
  Table(const Rules& r, const std::vector<std::pair<SeatIndex, std::uint64_t>>& players) : game(r) {
    for (auto [seat, chips] : players) {
      EXPECT_TRUE(game.sit(seat, "p" + std::to_string(seat), "P" + std::to_string(seat), chips).ok());
    }
  }

  std::vector<std::string> start(const std::vector<std::string>& holes, std::string_view board,
                                 std::uint64_t number = 1) {
    auto events = game.start_hand(number, stacked_deck(holes, board));
    if (!events) {
      ADD_FAILURE() << events.error();
      return {};
    }
    return public_lines(*events);
  }

  std::vector<std::string> act(SeatIndex seat, Act action, std::uint64_t to = 0) {
    auto events = game.act(seat, action, to);
    if (!events) {
      ADD_FAILURE() << events.error().message();
      return {};
    }
    return public_lines(*events);
  }

  // The refusal text of an action that must be refused.
  std::string refusal(SeatIndex seat, Act action, std::uint64_t to = 0) {
    auto events = game.act(seat, action, to);
    if (events) return "(accepted)";
    return std::string(events.error().message());
  }

  // Checks every remaining street down; the lines of the last call.
  std::vector<std::string> check_down() {
    std::vector<std::string> last;
    for (int n = 0; game.hand() && game.hand()->to_act; ++n) {
      if (n == 1'000) {
        ADD_FAILURE() << "checking never ends the hand";
        break;
      }
      last = act(*game.hand()->to_act, Act::check);
    }
    return last;
  }

  std::uint64_t stack(SeatIndex seat) const { return game.seat(seat) ? game.seat(seat)->stack : 0; }

  Game game;
};

using Lines = std::vector<std::string>;

}  // namespace qev::poker::testing
