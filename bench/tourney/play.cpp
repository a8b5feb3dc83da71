// A tournament of 1,000 bots played to the end: the casino tick's work on
// one big tournament, with the clock advanced 200 ms a tick as the service
// does. The rules are the Friday Night's (nine a table, 10,000 chips, its
// blind schedule) with the most players raised to 1,000 and one-minute
// levels, so that a run takes seconds rather than minutes; the seating and
// the bots' choices come from a scripted source, so every run plays the same
// tournament. Reported: the wall time of the whole tournament, its hands
// and hands per second, its ticks and simulated hours.
//
// The anchor is the bare rooms: 112 cash tables of nine bots (as many as
// the tournament opens), ticked until they have been ticked as many times
// in all as the tournament's tables were. "x_anchor" is the anchor's time
// over the tournament's for the same number of table ticks: what the
// tournament (levels, eliminations, moving players, breaking tables, passing
// messages on) costs beside its tables, and what its tables' short stacks
// and all-ins cost beside deep cash tables ("anchor_hands_per_s").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "../short_run.hpp"
#include "poker/room/delivery.hpp"
#include "poker/tourney/tourney.hpp"
#include "support/scripted_random.hpp"

namespace {

using namespace qev::poker;
using Clock = std::chrono::steady_clock;

const std::uint64_t kEntrants = qev::bench::shortened<std::uint64_t>(1'000, 20);  // 20 in a short run (short_run.hpp)
constexpr std::uint64_t kTickMs = 200;
constexpr std::uint64_t kStartMs = 1'700'000'000'000;

struct Run {
  double seconds = 0;
  std::uint64_t hands = 0;
  std::uint64_t ticks = 0;
  std::uint64_t table_ticks = 0;
  std::uint64_t sim_ms = 0;
};

Tourney big_tourney() {
  TourneyRules rules = tourney::friday_rules(kStartMs, 0);
  rules.name = "Bench";
  rules.level_ms = 60'000;
  Tourney t = std::move(*Tourney::create(1, rules, "bench", "Bench"));
  // Past the rules' own most, which stops at 180: what the tournament's
  // code costs grows with its field.
  t.rules.max_players = kEntrants;
  TickOutput ignored;
  for (std::uint64_t i = 0; i < kEntrants; ++i) (void)t.add_bots(static_cast<Level>(i % 3), ignored);
  return t;
}

Run play_tourney() {
  qev::testing::ScriptedRandom random;
  Tourney t = big_tourney();
  std::uint64_t next_table = 1;
  std::uint64_t now = kStartMs;
  std::map<std::uint64_t, std::uint64_t> hands_at;  // table id -> hands dealt there
  Run run;
  Clock::duration spent{};
  while (!(t.phase == TourneyPhase::finished && t.tables.empty()) && run.ticks < 10'000'000) {
    run.table_ticks += t.tables.size();
    const auto t0 = Clock::now();
    TickOutput out = t.tick(now, next_table, random);
    spent += Clock::now() - t0;
    benchmark::DoNotOptimize(out);
    for (const auto& [id, room] : t.tables) hands_at[id] = room.next_hand - 1;
    now += kTickMs;
    ++run.ticks;
  }
  for (const auto& [id, hands] : hands_at) run.hands += hands;
  run.seconds = std::chrono::duration<double>(spent).count();
  run.sim_ms = now - kStartMs;
  return run;
}

struct Anchor {
  double seconds = 0;
  std::uint64_t hands = 0;
};

// The bare rooms' time for `table_ticks` ticks of a table, and their hands.
Anchor bare_rooms(std::uint64_t table_ticks, std::uint64_t tables) {
  qev::testing::ScriptedRandom random;
  std::uint64_t now = kStartMs;
  std::vector<Room> rooms;
  rooms.reserve(tables);
  const Rules rules{Variant::holdem, Limit::no_limit, 75, 150, 0, 9};
  for (std::uint64_t id = 1; id <= tables; ++id) {
    Room room = std::move(*Room::create(id, "Bench", "", rules, 20, 100));
    for (SeatIndex s = 0; s < 9; ++s) (void)room.add_bot(s, static_cast<Level>((id + s) % 3), std::nullopt, now, random);
    rooms.push_back(std::move(room));
  }
  Clock::duration spent{};
  for (std::uint64_t done = 0; done < table_ticks;) {
    now += kTickMs;
    const auto t0 = Clock::now();
    for (Room& room : rooms) {
      if (done++ == table_ticks) break;
      benchmark::DoNotOptimize(room.tick(now, random));
    }
    spent += Clock::now() - t0;
  }
  Anchor a;
  a.seconds = std::chrono::duration<double>(spent).count();
  for (const Room& room : rooms) a.hands += room.next_hand - 1;
  return a;
}

void BM_ThousandBotTourney(benchmark::State& state) {
  Run run;
  for (auto _ : state) run = play_tourney();
  const Anchor anchor = bare_rooms(run.table_ticks, (kEntrants + 8) / 9);
  state.counters["wall_s"] = run.seconds;
  state.counters["hands"] = static_cast<double>(run.hands);
  state.counters["hands_per_s"] = static_cast<double>(run.hands) / run.seconds;
  state.counters["ticks"] = static_cast<double>(run.ticks);
  state.counters["table_ticks"] = static_cast<double>(run.table_ticks);
  state.counters["sim_hours"] = static_cast<double>(run.sim_ms) / 3'600'000.0;
  state.counters["anchor_s"] = anchor.seconds;
  state.counters["anchor_hands_per_s"] = static_cast<double>(anchor.hands) / anchor.seconds;
  state.counters["x_anchor"] = anchor.seconds / run.seconds;
}
BENCHMARK(BM_ThousandBotTourney)->Name("tourney/1000_bots_to_the_end")->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
