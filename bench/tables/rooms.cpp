// The casino table rooms: rounds per second of each room with one member
// and every other seat a bot, the clock jumping from event to event; and the
// cost of one 200 ms casino tick over 100 such tables of a kind. The anchor
// is the bare game rules playing the same round for the same seats (the
// deal, the bots' moves, the settlement) with none of the room around it;
// beside a tick, as many such rounds as the tick finished.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "../anchor.hpp"
#include "poker/casino/baccarat.hpp"
#include "poker/casino/bjtable.hpp"
#include "poker/casino/craps.hpp"
#include "poker/casino/domino.hpp"
#include "poker/casino/roulette.hpp"
#include "poker/tables/bacroom.hpp"
#include "poker/tables/bjroom.hpp"
#include "poker/tables/crapsroom.hpp"
#include "poker/tables/domroom.hpp"
#include "poker/tables/rlroom.hpp"
#include "support/scripted_random.hpp"

namespace {

using namespace qev::poker;
using namespace qev::poker::tables;
using qev::testing::ScriptedRandom;

constexpr std::uint64_t kStart = 1'700'000'000'000;
constexpr std::string_view kMember = "alice";

// ---- what the member does, and when the room next acts ----

std::uint64_t earliest_bet(const auto& room, std::uint64_t t, auto pending) {
  for (const auto& s : room.seats)
    if (s && s->bot && pending(*s)) t = std::min(t, s->bet_at);
  return t;
}

struct Bj {
  using Room = BjRoom;
  static Room make(std::uint64_t id, OsRandom& r) { return Room(id, "Hearth", 10, 1000, kStart, r); }
  static std::uint64_t counter(const Room& room) { return room.round_no; }
  static void member(Room& room, std::uint64_t now) {
    const BjSeat* me = room.human(kMember);
    if (room.stage != Stage::round && room.stage != Stage::results && me && !me->decided)
      (void)room.bet(kMember, 10, fair::test_seed(room.round_no), now).ok();
    if (room.round) {
      const auto& t = room.round->table;
      if (t.phase != casino::blackjack::kOver && t.turn < t.seats.size() && t.seats[t.turn].seat == *room.seat_of(kMember))
        (void)room.act(kMember, BjRoom::bot_move(t, 0), now).ok();
    }
  }
  static std::uint64_t next(const Room& room) {
    if (room.round) return room.round->step_at;
    if (room.stage == Stage::betting) return earliest_bet(room, room.deadline, [](const BjSeat& s) { return !s.decided; });
    return room.deadline;
  }
  // The same round with the rules alone: every seat a bot.
  static void bare(std::uint64_t k) {
    std::vector<std::pair<std::uint8_t, std::uint64_t>> bettors;
    for (std::uint8_t s = 0; s < 7; ++s) bettors.emplace_back(s, 10);
    auto t = casino::bjtable::deal(std::move(bettors), FairStream(fair::test_seed(k)));
    for (;;) {
      const auto v = casino::bjtable::view(t);
      if (!v.to_act) break;
      (void)casino::bjtable::act(t, *v.to_act, casino::bjtable::bot_action(v, *v.to_act % 5)).ok();
    }
    benchmark::DoNotOptimize(casino::bjtable::results(t));
  }
};

struct Dom {
  using Room = DomRoom;
  static Room make(std::uint64_t id, OsRandom& r) { return Room(id, "Café Habana", Kind::pairs, 100, kStart, r); }
  static std::uint64_t counter(const Room& room) { return room.round_no; }
  static void member(Room& room, std::uint64_t now) {
    const DomSeat* me = room.human(kMember);
    if (!room.round && me && !me->ready) (void)room.ready(kMember, 800, fair::test_seed(room.round_no), now).ok();
    if (room.round && casino::domino::seat_to_act(room.round->hand) == room.seat_of(kMember)) {
      const auto moves = casino::domino::open_moves(room.round->hand);
      if (!moves.empty()) (void)room.play_move(kMember, moves.front(), now).ok();
    }
  }
  static std::uint64_t next(const Room& room) { return room.round ? room.round->turn_at : room.deadline; }
  static void bare(std::uint64_t k) {
    FairStream stream(fair::test_seed(k));
    auto hand = casino::domino::deal(Kind::pairs, {0, 1, 2, 3}, stream);
    while (const auto seat = casino::domino::seat_to_act(hand)) {
      const float chance = static_cast<float>(stream.below(1000)) / 1000.0f;
      (void)casino::domino::play_tile(hand, *seat, casino::domino::bot_move(hand, 0.5f, chance)).ok();
    }
    benchmark::DoNotOptimize(casino::domino::winning_sides(hand));
  }
};

struct Craps {
  using Room = CrapsRoom;
  static Room make(std::uint64_t id, OsRandom& r) { return Room(id, "Lucky Sevens", 10, 1000, kStart, r); }
  static std::uint64_t counter(const Room& room) { return room.roll_no; }
  static void member(Room& room, std::uint64_t now) {
    const CrapsSeat* me = room.human(kMember);
    if (room.stage == Stage::betting && me && !me->ready) {
      CrapsBets bets = me->bets;
      if (!room.point) bets.pass = 10;
      (void)room.place_bets(kMember, bets, fair::test_seed(room.roll_no), true, now).ok();
    }
  }
  static std::uint64_t next(const Room& room) {
    if (room.stage != Stage::betting) return room.deadline;
    const std::uint64_t t = room.throw_at ? std::min(room.deadline, *room.throw_at) : room.deadline;
    return earliest_bet(room, t, [](const CrapsSeat& s) { return !s.ready; });
  }
  static void bare(std::uint64_t k) {
    FairStream stream(fair::test_seed(k));
    const auto dice = casino::craps::roll_dice(stream);
    for (int s = 0; s < 5; ++s) {
      casino::craps::CrapsGame game{.point = 6};
      game.bets.pass = 10;
      game.bets.pass_odds = 50;
      game.bets.place[2] = 12;
      benchmark::DoNotOptimize(casino::craps::settle(game, dice[0], dice[1]));
    }
  }
};

struct Rl {
  using Room = RlRoom;
  static Room make(std::uint64_t id, OsRandom& r) { return Room(id, "Monte Carlo", 10, 1000, kStart, r); }
  static std::uint64_t counter(const Room& room) { return room.spin_no; }
  static void member(Room& room, std::uint64_t now) {
    const RlSeat* me = room.human(kMember);
    if (room.stage == Stage::betting && me && !me->ready)
      (void)room.place_bets(kMember, {Chip{qev::requests::Spot(qev::requests::spot::Red{}), 10}}, fair::test_seed(room.spin_no),
                            true, now)
          .ok();
  }
  static std::uint64_t next(const Room& room) {
    if (room.stage != Stage::betting) return room.deadline;
    return earliest_bet(room, room.deadline, [](const RlSeat& s) { return !s.ready; });
  }
  static void bare(std::uint64_t k) {
    FairStream stream(fair::test_seed(k));
    std::vector<Chip> chips;
    for (std::uint8_t n = 0; n < 15; ++n) chips.push_back(Chip{qev::requests::Spot(qev::requests::spot::Straight{n}), 10});
    benchmark::DoNotOptimize(casino::roulette::spin(chips, stream));
  }
};

struct Bac {
  using Room = BacRoom;
  static Room make(std::uint64_t id, OsRandom& r) { return Room(id, "Salon Privé", 10, 1000, kStart, r); }
  static std::uint64_t counter(const Room& room) { return room.coup_no; }
  static void member(Room& room, std::uint64_t now) {
    const BacSeat* me = room.human(kMember);
    if (room.stage == Stage::betting && me && !me->ready)
      (void)room.place_bets(kMember, Bets{.banker = 10}, fair::test_seed(room.coup_no), true, now).ok();
  }
  static std::uint64_t next(const Room& room) {
    if (room.stage != Stage::betting) return room.deadline;
    return earliest_bet(room, room.deadline, [](const BacSeat& s) { return !s.ready; });
  }
  static void bare(std::uint64_t k) {
    FairStream stream(fair::test_seed(k));
    const auto coup = casino::baccarat::deal_coup(stream);
    for (int s = 0; s < 5; ++s)
      benchmark::DoNotOptimize(casino::baccarat::settle(Bets{.banker = 10, .tie = 10}, coup.player, coup.banker));
  }
};

// A table of the kind with the member in the last seat and bots in the rest.
template <class G>
struct Busy {
  ScriptedRandom random;
  std::uint64_t now = kStart;
  typename G::Room room;

  explicit Busy(std::uint64_t id) : room(G::make(id, random)) {
    const std::size_t last = room.seats.size() - 1;
    (void)room.sit(kMember, "Alice", SeatLook{}, last, now).ok();
    for (std::size_t s = 0; s < last; ++s) (void)room.add_bot(s, now, random).ok();
    (void)room.tick(now, random);
  }
  // One round, the clock jumping to each next event.
  void round() {
    const std::uint64_t start = G::counter(room);
    while (G::counter(room) == start) {
      G::member(room, now);
      now = std::max(now, G::next(room));
      benchmark::DoNotOptimize(room.tick(now, random));
    }
  }
  // One casino tick.
  void tick() {
    G::member(room, now);
    now += 200;
    benchmark::DoNotOptimize(room.tick(now, random));
  }
};

template <class G>
void BM_Rounds(benchmark::State& state) {
  Busy<G> table(1);
  std::uint64_t k = 0;
  qev::bench::versus_anchor(
      state, [&] { table.round(); return 0; }, [&] { G::bare(k++); return 0; });
  state.counters["rounds_per_s"] = 1e9 / state.counters["ours_ns"];
}

// One casino tick over 100 tables of a kind, beside the bare rounds those
// ticks finished: a tick mostly finds nothing due at most tables, so the
// anchor plays as many bare rounds as the tables have played since it last
// caught up (the rooms' own round rate), and "x_anchor" compares the same
// amount of due work.
template <class G>
void BM_Tick100(benchmark::State& state) {
  std::vector<std::unique_ptr<Busy<G>>> tables;
  for (std::uint64_t id = 1; id <= 100; ++id) {
    tables.push_back(std::make_unique<Busy<G>>(id));
    for (std::uint64_t warm = 0; warm < id * 7; ++warm) tables.back()->tick();  // tables at different points
  }
  std::uint64_t k = 0, played = 0, bare_played = 0;
  qev::bench::versus_anchor(
      state,
      [&] {
        for (auto& t : tables) {
          const std::uint64_t before = G::counter(t->room);
          t->tick();
          played += G::counter(t->room) - before;
        }
        return 0;
      },
      [&] {
        for (; bare_played < played; ++bare_played) G::bare(k++);
        return 0;
      });
  state.counters["rounds_per_tick"] =
      static_cast<double>(played) / (static_cast<double>(state.iterations()) * qev::bench::kVersusBlock);
}

BENCHMARK(BM_Rounds<Bj>)->Name("BM_Rounds/blackjack");
BENCHMARK(BM_Rounds<Dom>)->Name("BM_Rounds/domino");
BENCHMARK(BM_Rounds<Craps>)->Name("BM_Rounds/craps");
BENCHMARK(BM_Rounds<Rl>)->Name("BM_Rounds/roulette");
BENCHMARK(BM_Rounds<Bac>)->Name("BM_Rounds/baccarat");
BENCHMARK(BM_Tick100<Bj>)->Name("BM_Tick100/blackjack");
BENCHMARK(BM_Tick100<Dom>)->Name("BM_Tick100/domino");
BENCHMARK(BM_Tick100<Craps>)->Name("BM_Tick100/craps");
BENCHMARK(BM_Tick100<Rl>)->Name("BM_Tick100/roulette");
BENCHMARK(BM_Tick100<Bac>)->Name("BM_Tick100/baccarat");

}  // namespace
