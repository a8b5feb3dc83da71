// What the table room tests share: a test clock, scripted seeds, and readers
// of a room's output (the chips it pays, the rounds it books, who it shows
// the table to).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"
#include "poker/room/delivery.hpp"
#include "poker/tables/frame.hpp"
#include "support/scripted_random.hpp"

namespace qev::poker::tables::testing {

using qev::testing::ScriptedRandom;

// Some time in 2023; rooms never read a clock of their own.
inline constexpr std::uint64_t kStart = 1'700'000'000'000;

inline Seed filled(std::uint8_t b) {
  Seed s;
  s.fill(b);
  return s;
}

inline SeatLook look() { return SeatLook{.level = 7, .card_back = "ember", .frame = "gold"}; }

struct Pay {
  std::string name;
  std::uint64_t chips = 0;
  bool operator==(const Pay&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Pay& p) { return os << p.name << " +" << p.chips; }
};

// The credits of an output, in order.
inline std::vector<Pay> credits(const TickOutput& out) {
  std::vector<Pay> pays;
  for (const TableResult& r : out.results)
    if (const auto* c = get_if<result::Cash>(&r)) pays.push_back({c->name, c->chips});
  return pays;
}

inline std::uint64_t credited(const TickOutput& out, std::string_view who) {
  std::uint64_t sum = 0;
  for (const Pay& p : credits(out))
    if (p.name == who) sum += p.chips;
  return sum;
}

// The rounds an output books, in order.
inline std::vector<std::pair<std::string, casino::Outcome>> rounds(const TickOutput& out) {
  std::vector<std::pair<std::string, casino::Outcome>> booked;
  for (const TableResult& r : out.results) {
    if (const auto* b = get_if<result::Blackjack>(&r)) booked.emplace_back(b->member, b->round);
    if (const auto* b = get_if<result::Baccarat>(&r)) booked.emplace_back(b->member, b->coup);
    if (const auto* b = get_if<result::Roulette>(&r)) booked.emplace_back(b->member, b->spin);
    if (const auto* b = get_if<result::Domino>(&r)) booked.emplace_back(b->member, b->hand);
    if (const auto* b = get_if<result::Craps>(&r)) booked.emplace_back(b->member, b->outcome);
  }
  return booked;
}

// Everyone the output shows the table to, in order; every message of a
// room names its receiver.
inline std::vector<std::string> viewers(const TickOutput& out) {
  std::vector<std::string> names;
  for (const Delivery& d : out.messages) names.push_back(d.to.value_or("(the table)"));
  return names;
}

// The messages of kind M an output sends to `who`, in order.
template <class M>
std::vector<M> messages_to(const TickOutput& out, std::string_view who) {
  std::vector<M> found;
  for (const Delivery& d : out.messages)
    if (const M* m = get_if<M>(&d.msg); m && d.to == who) found.push_back(*m);
  return found;
}

inline void add(TickOutput& into, TickOutput&& more) { into.append(std::move(more)); }

// The house seed a table is made with.
struct House {
  Seed seed;
};

// A room made at kStart with a scripted random source (its first seed the
// house's, when one is given), and the test's clock.
template <class Room>
struct Table {
  ScriptedRandom random;
  std::uint64_t now = kStart;
  Room room;

  template <class... Args>
  explicit Table(House house, Args... args) : random(scripted(house.seed)), room(1, "Table", args..., kStart, random) {}
  template <class... Args>
  explicit Table(Args... args) : room(1, "Table", args..., kStart, random) {}

  TickOutput tick_at(std::uint64_t t) {
    now = t;
    return room.tick(now, random);
  }

 private:
  static ScriptedRandom scripted(const Seed& house) {
    ScriptedRandom r;
    r.push_seed(house);
    return r;
  }
};

// The value of an accepted call; a refusal fails the test.
template <class T>
T accepted(Answer<T> answer) {
  EXPECT_TRUE(answer.ok()) << answer.error();
  if (!answer.ok()) return T{};
  return std::move(answer).value();
}

template <class T>
std::string refusal(const Answer<T>& answer) {
  return answer.ok() ? std::string("(accepted)") : answer.error();
}

}  // namespace qev::poker::tables::testing
