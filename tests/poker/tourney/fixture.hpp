// A tournament driven by a test: the clock is a number the test moves, the
// table ids come from the test's counter, the random source is scripted, and
// the outputs are read back by kind of message or result record (the room
// fixture's readers). Busts can be staged without playing the hands: a
// player is taken out of its seat and reported by its table as a poker hand
// would report it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "poker/room/fixture.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::poker::testing {

inline const SeatLook kLook{"back", "frame", 12};

// Rules of a small regular tournament: `seats` a table, 1,000 chips, blinds
// 10/20 then 20/40 ..., 1-minute levels, starting at kStart + 60 s.
inline TourneyRules small_rules(std::uint64_t seats = 9, std::uint64_t most = 180, std::uint64_t buy_in = 100) {
  TourneyRules r;
  r.name = "Test Cup";
  r.variant = Variant::holdem;
  r.limit = Limit::no_limit;
  r.seats = seats;
  r.stack = 1'000;
  r.buy_in = buy_in;
  r.min_players = 2;
  r.max_players = most;
  r.start_ms = kStart + 60'000;
  r.level_ms = 60'000;
  r.levels = {{10, 20, 0}, {20, 40, 0}, {30, 60, 5}, {50, 100, 10}, {100, 200, 20}, {200, 400, 40}};
  r.late_levels = 2;
  return r;
}

class TourneyTest : public ::testing::Test {
 protected:
  static Tourney make(TourneyRules rules = small_rules(), std::string owner = "owner", std::uint64_t id = 7) {
    Result<Tourney, std::string> made = Tourney::create(id, std::move(rules), std::move(owner), "Host");
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
    return std::move(*made);
  }

  // Registers a member that pays the buy-in.
  TickOutput reg(const std::string& uid, std::uint64_t paid = 100) {
    TickOutput out;
    Result<void, std::string> r = t.register_(uid, "Name " + uid, kLook, paid, now, next_table_id, random, out);
    EXPECT_TRUE(r.ok()) << uid << ": " << (r.ok() ? "" : r.error());
    return out;
  }

  // The refusal of a registration ("" when it passes).
  std::string refusal(const std::string& uid) {
    TickOutput out;
    Result<void, std::string> r = t.register_(uid, "Name " + uid, kLook, 100, now, next_table_id, random, out);
    return r.ok() ? std::string() : r.error();
  }

  void bots(std::size_t n, Level level = Level::regular) {
    for (std::size_t i = 0; i < n; ++i) {
      TickOutput out;
      EXPECT_TRUE(t.add_bots(level, out).ok());
    }
  }

  TickOutput& at(std::uint64_t time) {
    now = time;
    last = t.tick(now, next_table_id, random);
    return last;
  }
  TickOutput& after(std::uint64_t ms) { return at(now + ms); }

  // Ticks every 200 ms until `done` holds (at most `ticks` times); the
  // outputs gathered.
  template <class Done>
  TickOutput until(Done done, std::size_t ticks = 200'000) {
    TickOutput all;
    for (std::size_t i = 0; i < ticks && !done(); ++i) all.append(std::move(after(200)));
    EXPECT_TRUE(done()) << "gave up waiting";
    return all;
  }

  // Starts the tournament at its start time.
  TickOutput& start() { return at(std::max(now, t.rules.start_ms)); }

  // A player out of its seat at once, reported by its table to the
  // tournament's next tick as a hand would report it: the chips it began the
  // hand with, and who knocked it out.
  void stage_bust(const std::string& uid, std::uint64_t began_with, const std::string& knocker = "") {
    const std::optional<std::uint64_t> at_table = t.table_of(uid);
    ASSERT_TRUE(at_table) << uid << " sits nowhere";
    Room& room = t.tables.at(*at_table);
    const SeatIndex seat = *room.seat_of(uid);
    ASSERT_TRUE(room.game.take_seat_record(seat));
    room.seat_infos[seat].reset();
    if (!knocker.empty()) room.pending_pairs.emplace_back(uid, knocker);
    room.pending_eliminations.push_back(Elimination{uid, began_with});
    room.pending_cash.emplace_back(uid, 0);
  }

  // Occupied seats per table, in id order.
  std::vector<std::size_t> table_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& [id, room] : t.tables) sizes.push_back(room.seated().size());
    return sizes;
  }

  // Every chip on the tournament's tables.
  std::uint64_t chips_on_tables() const {
    std::uint64_t sum = 0;
    for (const auto& [id, room] : t.tables) sum += table_chips(room);
    return sum;
  }

  qev::testing::ScriptedRandom random;
  std::uint64_t now = kStart;
  std::uint64_t next_table_id = 100;
  Tourney t = make();
  TickOutput last;
};

// The uids in a list of Place records, in order.
inline std::vector<std::string> names_of(const std::vector<result::Place>& places) {
  std::vector<std::string> out;
  for (const result::Place& p : places) out.push_back(p.name);
  return out;
}

// The chips the records pay to `name` in all.
inline std::uint64_t cash_to(const TickOutput& out, std::string_view name) {
  std::uint64_t sum = 0;
  for (const result::Cash& c : results<result::Cash>(out)) {
    if (c.name == name) sum += c.chips;
  }
  return sum;
}

}  // namespace qev::poker::testing
