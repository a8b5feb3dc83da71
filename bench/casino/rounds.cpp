// Rounds per second of each casino game, each round keyed as the casino
// service keys it (a fresh round seed per nonce). The anchor is the bare
// SHA-256 of one round seed's message, which every round pays at least once:
// each game reports its cost in those hashes ("x_sha256").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "../short_run.hpp"
#include "poker/casino/baccarat.hpp"
#include "poker/casino/blackjack.hpp"
#include "poker/casino/bonfire.hpp"
#include "poker/casino/craps.hpp"
#include "poker/casino/dice.hpp"
#include "poker/casino/domino.hpp"
#include "poker/casino/dragon.hpp"
#include "poker/casino/keno.hpp"
#include "poker/casino/plinko.hpp"
#include "poker/casino/reelrow.hpp"
#include "poker/casino/reels.hpp"
#include "poker/casino/remaster.hpp"
#include "poker/casino/roulette.hpp"
#include "poker/casino/round.hpp"
#include "poker/casino/slots.hpp"
#include "poker/progress/rounds.hpp"
#include "proto/crypto.hpp"

namespace {

using namespace qev::poker;
using namespace qev::poker::casino;
using Clock = std::chrono::steady_clock;

// Each game benchmark passes a lambda to rounds(), which keys a stream from these two seeds, the
// game and a counting nonce, plays one round on it and divides the mean time by the hash time that
// anchor_ns() keeps. The seeds stay the same throughout, so games that share a CasinoGame value
// also share their streams, nonce for nonce. The record and bonfire benchmarks at the end bypass
// rounds() and report plain times without a ratio.
const Seed kHouse = fair::test_seed(1);
const Seed kClient = fair::test_seed(2);

// Nanoseconds of one bare SHA-256 over the 91 bytes of a round seed's message.
double anchor_ns() {
  // A function-local static: the hashes are timed on the first call only, so all the games in a
  // run are divided by the same figure.
  static const double ns = [] {
    std::array<std::uint8_t, 91> message{};
    const int kRounds = qev::bench::shortened(400'000, 1'000);
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      // Changes the input between calls; the cast wraps, so the byte repeats after 256 rounds.
      message[0] = static_cast<std::uint8_t>(i);
      benchmark::DoNotOptimize(qev::crypto::sha256(message));
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRounds;
  }();
  return ns;
}

// Shows the same hash as a benchmark of its own; x_sha256 divides by anchor_ns(), not by this
// result.
void BM_Anchor_Sha256(benchmark::State& state) {
  std::array<std::uint8_t, 91> message{};
  for (auto _ : state) {
    ++message[0];
    benchmark::DoNotOptimize(qev::crypto::sha256(message));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Anchor_Sha256);

// Times `round(stream)` once per iteration, a new nonce each time.
template <class F>
void rounds(benchmark::State& state, CasinoGame game, F round) {
  // Must come before the clock starts: the first call runs the whole hash measurement, which would
  // otherwise count as the game's time.
  const double anchor = anchor_ns();
  std::uint64_t nonce = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    // Built inside the timed loop, so the cost of keying the stream is part of each game's figure.
    FairStream stream = round_stream(kHouse, kClient, game, nonce++);
    benchmark::DoNotOptimize(round(stream));
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  state.SetItemsProcessed(state.iterations());
  // For example, 2,000,000 ns over 1,000 iterations is 2,000 ns a round; with an anchor of 200 ns
  // that reports 10.
  state.counters["x_sha256"] = ns / static_cast<double>(state.iterations()) / anchor;
}

void BM_Dice(benchmark::State& s) {
  rounds(s, CasinoGame::dice, [](FairStream& f) { return dice::roll(100, 4950, true, f); });
}
void BM_Keno(benchmark::State& s) {
  // Built once outside the timed loop; capturing it by reference is sound because rounds() returns
  // before it goes out of scope.
  const std::vector<std::uint8_t> picks = {3, 14, 15, 22, 38, 41, 59, 60, 71, 80};
  rounds(s, CasinoGame::keno, [&](FairStream& f) { return keno::play(100, picks, f); });
}
void BM_Plinko(benchmark::State& s) {
  rounds(s, CasinoGame::plinko, [](FairStream& f) { return plinko::drop(100, Risk::high, 16, f); });
}
void BM_Roulette(benchmark::State& s) {
  const std::vector<Chip> chips = {{qev::requests::spot::Straight{17}, 10},
                                   {qev::requests::spot::Red{}, 50},
                                   {qev::requests::spot::Corner{13}, 5}};
  rounds(s, CasinoGame::roulette, [&](FairStream& f) { return roulette::spin(chips, f); });
}
void BM_Baccarat(benchmark::State& s) {
  rounds(s, CasinoGame::baccarat, [](FairStream& f) { return baccarat::play(Bets{.banker = 100, .tie = 10}, f); });
}
void BM_Blackjack(benchmark::State& s) {
  rounds(s, CasinoGame::blackjack, [](FairStream& f) {
    using qev::records::BjAction;
    // A simple fixed policy, hit below 17 and otherwise stand, never splits or doubles. The loop
    // ends only once act() has brought the phase to kOver.
    blackjack::BlackjackGame g = blackjack::start(100, f);
    while (g.phase != blackjack::kOver) {
      BjAction move = blackjack::hand_total(g.hands[g.active]).total < 17 ? BjAction::hit : BjAction::stand;
      // The insurance question needs its own answer, so this overrides the move chosen from the
      // hand's total.
      if (g.phase == blackjack::kInsurance) move = BjAction::no_insurance;
      (void)blackjack::act(g, move);
    }
    return blackjack::outcome(g).paid;
  });
}
void BM_Craps(benchmark::State& s) {
  craps::CrapsGame game;
  game.bets.pass = 100;
  game.bets.field = 10;
  // Only the outcome is used: the next state is not assigned back to game, so no point is carried
  // over that way from one iteration to the next.
  rounds(s, CasinoGame::craps, [&](FairStream& f) { return craps::roll(game, f).second.paid; });
}
void BM_Slots(benchmark::State& s) {
  // The last argument is nonzero, which puts a pool in play, unlike the return simulation's 0. The
  // stake of 10 is per line, 200 in total over 20 lines.
  rounds(s, CasinoGame::slots, [](FairStream& f) { return slots::spin(10, f, 1'000'000).paid; });
}
void BM_SlotsBonus(benchmark::State& s) {
  rounds(s, CasinoGame::slots,
         [](FairStream& f) { return slots::spin_feature(10, Feature::bonus, f, 1'000'000).paid; });
}
void BM_Dragon(benchmark::State& s) {
  // Growth and pools start alike in each iteration, as growth_after is not fed back; making the
  // pools is timed too.
  rounds(s, CasinoGame::dragon,
         [](FairStream& f) { return dragon::play_feature(100, 50, dragon::new_pools(), Feature::spin, f).paid; });
}
void BM_Reels(benchmark::State& s) {
  rounds(s, CasinoGame::reels, [](FairStream& f) { return reels::play(4, 100, false, f).paid; });
}
void BM_ReelRow(benchmark::State& s) {
  rounds(s, CasinoGame::reels, [](FairStream& f) { return reelrow::play(7, 100, Feature::spin, f, 0).paid; });
}
void BM_Remaster(benchmark::State& s) {
  // The machine number comes from the Arg values at registration, each of which runs as a separate
  // benchmark.
  const auto machine = static_cast<std::uint8_t>(s.range(0));
  rounds(s, CasinoGame::reels,
         [=](FairStream& f) { return remaster::spin(machine, 100, Feature::spin, false, f, 0).paid; });
}
void BM_RemasterBuild(benchmark::State& s) {
  const auto machine = static_cast<std::uint8_t>(s.range(0));
  rounds(s, CasinoGame::reels,
         [=](FairStream& f) { return remaster::spin(machine, 100, Feature::build, false, f, 0).paid; });
}
void BM_DominoHand(benchmark::State& s) {
  rounds(s, CasinoGame::domino, [](FairStream& f) {
    domino::DomHand h = domino::deal(qev::records::Kind::pairs, {0, 1, 2, 3}, f);
    // Bots play every seat until a side has won, so one iteration is a whole hand, its deal
    // included.
    while (domino::winning_sides(h).empty()) {
      (void)domino::play_tile(h, h.seats[h.turn], domino::bot_move(h, 0.5f, 0.5f));
    }
    return h.log.size();
  });
}

BENCHMARK(BM_Dice);
BENCHMARK(BM_Keno);
BENCHMARK(BM_Plinko);
BENCHMARK(BM_Roulette);
BENCHMARK(BM_Baccarat);
BENCHMARK(BM_Blackjack);
BENCHMARK(BM_Craps);
BENCHMARK(BM_Slots);
BENCHMARK(BM_SlotsBonus);
BENCHMARK(BM_Dragon);
BENCHMARK(BM_Reels);
BENCHMARK(BM_ReelRow);
BENCHMARK(BM_Remaster)->Arg(0)->Arg(1)->Arg(2)->Arg(7)->Arg(10)->Arg(11);
BENCHMARK(BM_RemasterBuild)->Arg(1)->Arg(2);
BENCHMARK(BM_DominoHand);

// Booking a round on a record: statistics, XP, embers, missions.
void BM_RecordRound(benchmark::State& state) {
  // Set up outside the loop, so that only the booking is timed, on this same record each time.
  qev::stored::Record record;
  record.curve = 2;
  const Outcome outcome = outcome::Dice{.chips = 1'000, .chance = 4'950, .won = true, .paid = 2'000};
  for (auto _ : state) benchmark::DoNotOptimize(progress::record_round(record, outcome, 20'800));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordRound);

void BM_BonfireDraw(benchmark::State& state) {
  std::vector<qev::stored::BonfireEntry> entries;
  // The last value cycles from 1 to 97: i = 96 gives 97 and i = 97 gives 1 again.
  for (int i = 0; i < state.range(0); ++i) entries.push_back({"member" + std::to_string(i), "", 1u + i % 97});
  for (auto _ : state) benchmark::DoNotOptimize(bonfire::draw(1, 0, kHouse, 1'000'000, entries));
  state.SetItemsProcessed(state.iterations());
}
// Two sizes a hundredfold apart show how the cost of a draw grows with the number of entries.
BENCHMARK(BM_BonfireDraw)->Arg(100)->Arg(10'000);

}  // namespace
