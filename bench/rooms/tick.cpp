// The casino tick over 1,000 poker tables of nine bots each, as the service
// runs it every 200 ms: everything a table does on its own (commitments,
// deals, the bots' decisions and think times, their chat, settlements) is
// inside the measured ticks. Reported: the milliseconds of one tick over all
// tables (goal: under 10, a twentieth of the cadence) and the microseconds
// per table.
//
// The anchor is the bare hand engine dealing and playing the same number of
// hands with a fixed policy (call or check), with decks shuffled from the
// fair stream: "x_anchor" is its time per hand over the rooms' time per
// hand, so what the room, its clock and its bots cost beside the engine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "poker/os_random.hpp"
#include "poker/room/delivery.hpp"
#include "poker/room/room.hpp"

namespace {

using namespace qev::poker;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kTables = 1000;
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

// Nanoseconds per hand of the bare engine: deal from a shuffled deck and
// call or check every turn to the end.
double engine_ns_per_hand() {
  static const double ns = [] {
    Game game(table_rules());
    for (SeatIndex s = 0; s < 9; ++s) (void)game.sit(s, "p" + std::to_string(s), "P", 1'000'000'000);
    constexpr int kHands = 20'000;
    const auto start = Clock::now();
    for (int h = 1; h <= kHands; ++h) {
      const auto deck = fair::shuffle_deck(fair::deck_seed(fair::test_seed(h), {}, h));
      auto events = game.start_hand(h, std::vector<Card>(deck.begin(), deck.end()));
      while (game.hand() && game.hand()->to_act) {
        benchmark::DoNotOptimize(game.act(*game.hand()->to_act, Act::call));
      }
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kHands;
  }();
  return ns;
}

void BM_TickOfBotTables(benchmark::State& state) {
  SystemRandom random;
  std::uint64_t now = 1'700'000'000'000;
  std::vector<Room> rooms = bot_tables(random, now);
  // A minute of play first, so that the tables are spread over their hands.
  for (int i = 0; i < 300; ++i) {
    now += kTickMs;
    for (Room& room : rooms) benchmark::DoNotOptimize(room.tick(now, random));
  }
  std::uint64_t hands_before = 0;
  for (const Room& room : rooms) hands_before += room.next_hand;

  Clock::duration spent{};
  std::uint64_t messages = 0;
  for (auto _ : state) {
    now += kTickMs;
    const auto t0 = Clock::now();
    for (Room& room : rooms) {
      TickOutput out = room.tick(now, random);
      messages += out.messages.size();
      benchmark::DoNotOptimize(out);
    }
    spent += Clock::now() - t0;
  }
  std::uint64_t hands = 0;
  for (const Room& room : rooms) hands += room.next_hand;
  hands -= hands_before;

  const double ticks = static_cast<double>(state.iterations());
  const double ns = std::chrono::duration<double, std::nano>(spent).count();
  state.counters["ms_per_tick"] = ns / ticks / 1e6;
  state.counters["us_per_table"] = ns / ticks / kTables / 1e3;
  state.counters["hands_per_tick"] = static_cast<double>(hands) / ticks;
  state.counters["msgs_per_tick"] = static_cast<double>(messages) / ticks;
  if (hands > 0) state.counters["x_anchor"] = engine_ns_per_hand() / (ns / static_cast<double>(hands));
}
BENCHMARK(BM_TickOfBotTables)->Name("rooms/tick_1000_tables_of_9_bots")->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_EngineHand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(engine_ns_per_hand());
  state.counters["ns_per_hand"] = engine_ns_per_hand();
}
BENCHMARK(BM_EngineHand)->Name("rooms/anchor_engine_hand")->Iterations(1);

}  // namespace
