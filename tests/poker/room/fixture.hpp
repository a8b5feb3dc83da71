// A poker room driven by a test: the clock is a number the test moves, the
// random source is scripted, and the room's outputs are read back by kind
// of message or result record. The cards of a hand still come from the
// fair stream alone: a test that needs certain cards picks the server seed
// whose deck deals them (seed_where).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poker/card_text.hpp"
#include "poker/msg/table.hpp"
#include "poker/room/delivery.hpp"
#include "poker/room/room.hpp"
#include "poker/table_script.hpp"
#include "proto/requests/poker/action.hpp"
#include "support/scripted_random.hpp"
#include "support/search.hpp"

namespace qev::poker::testing {

inline constexpr std::uint64_t kStart = 1'700'000'000'000;  // a plausible epoch time

inline requests::Action fold() { return requests::Action(requests::action::Fold{}); }
inline requests::Action check() { return requests::Action(requests::action::Check{}); }
inline requests::Action call() { return requests::Action(requests::action::Call{}); }
inline requests::Action raise_to(std::uint64_t to) { return requests::Action(requests::action::Raise{to}); }
inline requests::Action all_in() { return requests::Action(requests::action::AllIn{}); }

// Every message of kind M in `out`, each with its recipient (none: the
// whole table).
template <class M>
std::vector<std::pair<std::optional<std::string>, M>> messages(const TickOutput& out) {
  std::vector<std::pair<std::optional<std::string>, M>> found;
  for (const Delivery& d : out.messages) {
    if (const M* m = qev::get_if<M>(&d.msg)) found.emplace_back(d.to, *m);
  }
  return found;
}

template <class M>
std::size_t count(const TickOutput& out) {
  return messages<M>(out).size();
}

// Every result record of kind R in `out`.
template <class R>
std::vector<R> results(const TickOutput& out) {
  std::vector<R> found;
  for (const TableResult& r : out.results) {
    if (const R* x = qev::get_if<R>(&r)) found.push_back(*x);
  }
  return found;
}

// The events of the "event" messages, to the table or to one name.
inline std::vector<GameEvent> events(const TickOutput& out, std::optional<std::string> to = std::nullopt) {
  std::vector<GameEvent> found;
  for (const auto& [who, m] : messages<msg::Event>(out)) {
    if (who == to) found.push_back(m.event);
  }
  return found;
}

template <class E>
std::vector<E> events_of(const TickOutput& out) {
  std::vector<E> found;
  for (const GameEvent& e : events(out)) {
    if (const E* x = std::get_if<E>(&e)) found.push_back(*x);
  }
  return found;
}

// The snapshot a name received last in `out`.
inline std::optional<TableView> snapshot_for(const TickOutput& out, std::string_view name) {
  std::optional<TableView> found;
  for (const auto& [who, m] : messages<msg::Snapshot>(out)) {
    if (who == name) found = m.table;
  }
  return found;
}

// The cards of hand `hand` dealt from `server` with no players' seeds:
// hole cards per player in dealing order, then the five board cards.
struct DealtCards {
  std::vector<Cards> holes;
  Cards board;
};

inline DealtCards dealt_from(const Seed& server, std::uint64_t hand, std::size_t players, unsigned hole_cards = 2) {
  const std::array<Card, 52> deck = fair::shuffle_deck(fair::deck_seed(server, {}, hand));
  DealtCards d;
  d.holes.resize(players);
  for (unsigned pass = 0; pass < hole_cards; ++pass) {
    for (std::size_t p = 0; p < players; ++p) d.holes[p].push_back(deck[pass * players + p]);
  }
  const std::size_t base = players * hole_cards;
  for (std::size_t at : {base + 1, base + 2, base + 3, base + 5, base + 7}) d.board.push_back(deck[at]);
  return d;
}

// The first server seed (counting up from `from`) whose deck for `hand`
// satisfies `wanted`; the room is dealt that deck when the test pushes the
// seed before the commitment and no player sends a seed.
inline Seed seed_where(std::uint64_t hand, std::size_t players, const std::function<bool(const DealtCards&)>& wanted,
                       std::uint64_t from = 1, unsigned hole_cards = 2) {
  for (std::uint64_t n = from; n - from < test::kMostTries; ++n) {
    Seed s{};
    for (int i = 0; i < 8; ++i) s[i] = static_cast<std::uint8_t>(n >> (8 * i));
    s[31] = 0xa7;
    if (wanted(dealt_from(s, hand, players, hole_cards))) return s;
  }
  test::nothing_found("seeds");
}

// The Hold'em value of a player's hole cards with the whole board.
inline HandValue holdem_value(const Cards& hole, const Cards& board) {
  Cards all = hole;
  all.insert(all.end(), board.begin(), board.end());
  return eval::evaluate_cards(all);
}

// Chips on the table: every seat's stack (a hand's pot is still inside the
// stacks until it is settled).
inline std::uint64_t table_chips(const Room& room) {
  std::uint64_t sum = 0;
  for (const auto& s : room.game.seats()) {
    if (s) sum += s->stack;
  }
  return sum;
}

class RoomTest : public ::testing::Test {
 protected:
  static Room make(const Rules& r = rules(5, 10, 6), std::uint64_t min_bb = 20, std::uint64_t max_bb = 200,
                   std::uint64_t id = 7) {
    Result<Room, std::string> made = Room::create(id, "Test table", "owner", r, min_bb, max_bb);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
    return std::move(*made);
  }

  // Advances the clock to `t` and ticks; the output is also kept in `last`.
  TickOutput& at(std::uint64_t t) {
    now = t;
    last = room.tick(now, random);
    return last;
  }
  TickOutput& after(std::uint64_t ms) { return at(now + ms); }

  TickOutput sit(std::string name, SeatIndex seat, std::uint64_t chips = 1000, std::string display = "") {
    if (display.empty()) display = "Player " + name;
    Result<TickOutput, std::string> r = room.sit(name, display, seat, chips, SeatLook{"back", "frame", 12}, now);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(*r) : TickOutput{};
  }

  TickOutput bot(SeatIndex seat, Level level = Level::regular, std::optional<std::string_view> who = std::nullopt) {
    Result<TickOutput, std::string> r = room.add_bot(seat, level, who, now, random);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(*r) : TickOutput{};
  }

  TickOutput act(std::string_view name, const requests::Action& action) {
    const std::uint64_t hand = room.game.hand() ? room.game.hand()->number : 0;
    Result<TickOutput, std::string> r = room.act(name, hand, action, now);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(*r) : TickOutput{};
  }

  // Ticks every 200 ms until a hand is dealt (within a minute); the
  // outputs of every tick are gathered in the result. The server seed of
  // the commitment is `server` when given.
  TickOutput until_dealt(std::optional<Seed> server = std::nullopt) {
    if (server) random.push_seed(*server);
    TickOutput all;
    for (int i = 0; i < 300 && !room.hand_in_play(); ++i) all.append(std::move(after(200)));
    EXPECT_TRUE(room.hand_in_play()) << "no hand was dealt";
    return all;
  }

  // Ticks every 200 ms until no hand is in play (within ten minutes).
  TickOutput until_settled() {
    TickOutput all;
    for (int i = 0; i < 3000 && room.hand_in_play(); ++i) all.append(std::move(after(200)));
    EXPECT_FALSE(room.hand_in_play()) << "the hand never ended";
    return all;
  }

  // Plays the hand to its end: members check when they may and fold
  // otherwise, at once; bots take their time.
  TickOutput play_out() {
    TickOutput all;
    for (int i = 0; i < 3000 && room.hand_in_play(); ++i) {
      if (to_act() && room.is_human(*to_act())) {
        const bool may_check = room.game.legal(*to_act())->can_check;
        all.append(act(name_to_act(), may_check ? check() : fold()));
      } else {
        all.append(std::move(after(200)));
      }
    }
    EXPECT_FALSE(room.hand_in_play()) << "the hand never ended";
    return all;
  }

  std::optional<SeatIndex> to_act() const {
    return room.game.hand() ? room.game.hand()->to_act : std::nullopt;
  }
  std::string name_to_act() const { return room.game.seat(*to_act())->name; }

  std::uint64_t stack(SeatIndex seat) const { return room.game.seat(seat) ? room.game.seat(seat)->stack : 0; }
  const room::Idle& idle() const { return std::get<room::Idle>(room.phase); }

  qev::testing::ScriptedRandom random;
  std::uint64_t now = kStart;
  Room room = make();
  TickOutput last;
};

}  // namespace qev::poker::testing
