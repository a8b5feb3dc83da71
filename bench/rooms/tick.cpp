// The casino tick over 1,000 poker tables of nine bots each, as the service
// runs it every 200 ms: everything a table does on its own (commitments,
// deals, the bots' decisions and think times, their chat, settlements) is
// inside the measured ticks. Reported: the milliseconds of one tick over all
// tables (goal: under 10, a twentieth of the cadence) and the microseconds
// per table.
//
// The anchor is the bare hand engine dealing and playing the hands the
// tables began, tick by tick (the rooms' own rate), with a fixed policy (call
// or check) and decks shuffled from the fair stream, after each tick:
// "x_anchor" is its time over the ticks' time, so what the room, its clock
// and its bots cost beside the engine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "../short_run.hpp"
#include "poker/os_random.hpp"
#include "poker/room/delivery.hpp"
#include "poker/room/room.hpp"

namespace {

using namespace qev::poker;
using Clock = std::chrono::steady_clock;

// A short run (short_run.hpp): a few tables, a few ticks of warm-up, one tick.
const std::uint64_t kTables = qev::bench::shortened<std::uint64_t>(1000, 20);
const int kWarmUpTicks = qev::bench::shortened(300, 10);
constexpr std::uint64_t kTickMs = 200;

Rules table_rules() { return Rules{Variant::holdem, Limit::no_limit, 5, 10, 0, 9}; }

std::vector<Room> bot_tables(OsRandom& random, std::uint64_t now) {
  std::vector<Room> rooms;
  rooms.reserve(kTables);
  for (std::uint64_t id = 1; id <= kTables; ++id) {
    Room room = std::move(*Room::create(id, "Bench", "", table_rules(), 20, 100));
    for (SeatIndex s = 0; s < 9; ++s) (void)room.add_bot(s, static_cast<Level>((id + s) % 5), std::nullopt, now, random);
    rooms.push_back(std::move(room));
  }
  return rooms;
}

// The bare engine, dealing from a shuffled deck and calling or checking
// every turn to the end.
class Engine {
 public:
  Engine() : game_(table_rules()) {
    for (SeatIndex s = 0; s < 9; ++s) (void)game_.sit(s, "p" + std::to_string(s), "P", 1'000'000'000);
  }
  void play(std::uint64_t hands) {
    for (std::uint64_t i = 0; i < hands; ++i) {
      ++hand_;
      const auto deck = fair::shuffle_deck(fair::deck_seed(fair::test_seed(hand_), {}, hand_));
      auto events = game_.start_hand(hand_, std::vector<Card>(deck.begin(), deck.end()));
      benchmark::DoNotOptimize(events);
      while (game_.hand() && game_.hand()->to_act) {
        benchmark::DoNotOptimize(game_.act(*game_.hand()->to_act, Act::call));
      }
    }
  }

 private:
  Game game_;
  std::uint64_t hand_ = 0;
};

std::uint64_t hands_begun(const std::vector<Room>& rooms) {
  std::uint64_t n = 0;
  for (const Room& room : rooms) n += room.next_hand;
  return n;
}

// Each tick, then the bare engine playing the hands that tick began: the
// two alternate, so a change in the machine's load weighs on both alike.
void BM_TickOfBotTables(benchmark::State& state) {
  SystemRandom random;
  std::uint64_t now = 1'700'000'000'000;
  std::vector<Room> rooms = bot_tables(random, now);
  // A minute of play first, so that the tables are spread over their hands.
  for (int i = 0; i < kWarmUpTicks; ++i) {
    now += kTickMs;
    for (Room& room : rooms) benchmark::DoNotOptimize(room.tick(now, random));
  }
  Engine engine;
  Clock::duration spent{}, engine_spent{};
  std::uint64_t messages = 0, hands = 0;
  for (auto _ : state) {
    now += kTickMs;
    const std::uint64_t before = hands_begun(rooms);
    const auto t0 = Clock::now();
    for (Room& room : rooms) {
      TickOutput out = room.tick(now, random);
      messages += out.messages.size();
      benchmark::DoNotOptimize(out);
    }
    const auto t1 = Clock::now();
    const std::uint64_t begun = hands_begun(rooms) - before;
    const auto t2 = Clock::now();
    engine.play(begun);
    engine_spent += Clock::now() - t2;
    spent += t1 - t0;
    hands += begun;
  }

  const double ticks = static_cast<double>(state.iterations());
  const double ns = std::chrono::duration<double, std::nano>(spent).count();
  const double engine_ns = std::chrono::duration<double, std::nano>(engine_spent).count();
  state.counters["ms_per_tick"] = ns / ticks / 1e6;
  state.counters["us_per_table"] = ns / ticks / kTables / 1e3;
  state.counters["hands_per_tick"] = static_cast<double>(hands) / ticks;
  state.counters["msgs_per_tick"] = static_cast<double>(messages) / ticks;
  state.counters["anchor_ms_per_tick"] = engine_ns / ticks / 1e6;
  if (hands > 0) {
    state.counters["anchor_ns_per_hand"] = engine_ns / static_cast<double>(hands);
    state.counters["x_anchor"] = engine_ns / ns;
  }
}
BENCHMARK(BM_TickOfBotTables)
    ->Name("rooms/tick_1000_tables_of_9_bots")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qev::bench::shortened(500, 1));

}  // namespace
