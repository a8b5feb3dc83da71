// Random sessions at every kind of table, played as the request handling
// would play them (it takes each stake the room accepts and pays every
// credit the room returns), never create or lose a chip: at every step what
// members put in equals what came back, plus the house's share of every
// booked round, plus what is still on the table; and once everyone has gone
// and the rounds are over, nothing is left on the table.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "fixture.hpp"
#include "poker/casino/round.hpp"
#include "poker/tables/bacroom.hpp"
#include "poker/tables/bjroom.hpp"
#include "poker/tables/crapsroom.hpp"
#include "poker/tables/domroom.hpp"
#include "poker/tables/rlroom.hpp"

namespace qev::poker::tables {
namespace property_test {

using testing::ScriptedRandom;

const std::array<std::string, 3> kMembers = {"alice", "bob", "carol"};

struct Ledger {
  std::int64_t taken = 0;   // stakes the request handling took from members
  std::int64_t paid = 0;    // credits it paid them
  std::int64_t house = 0;   // the house's share of the booked rounds
  std::int64_t rounds = 0;  // rounds booked

  void settle(const TickOutput& out) {
    for (const testing::Pay& p : testing::credits(out)) paid += static_cast<std::int64_t>(p.chips);
    for (const auto& [name, o] : testing::rounds(out)) {
      std::int64_t share = static_cast<std::int64_t>(casino::wagered(o));
      std::visit([&](const auto& r) { share -= static_cast<std::int64_t>(r.paid); },
                 static_cast<const casino::Outcome::variant&>(o));
      // A place or hardway bet that wins stays up: its stake is still on
      // the table.
      if (const auto* c = std::get_if<casino::outcome::Craps>(&o)) share -= static_cast<std::int64_t>(c->kept);
      house += share;
      ++rounds;
    }
  }
  template <class Room>
  void check(const Room& room) const {
    std::int64_t on_table = 0;
    for (const std::string& m : kMembers) on_table += static_cast<std::int64_t>(room.chips_in_play(m));
    ASSERT_EQ(taken - paid - house, on_table);
  }
};

// The random part of a session: which member, seat, amount, and how long
// until the next call.
struct Dice {
  std::mt19937_64 rng;
  explicit Dice(std::uint64_t seed) : rng(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  const std::string& member() { return kMembers[below(kMembers.size())]; }
  bool one_in(std::size_t n) { return below(n) == 0; }
  std::uint64_t of(std::initializer_list<std::uint64_t> choices) { return choices.begin()[below(choices.size())]; }
};

// What every room shares: sitting, leaving, bots and the clock.
template <class Room>
struct Session {
  ScriptedRandom random;
  std::uint64_t now = testing::kStart;
  Room room;
  Dice dice;
  Ledger ledger;

  template <class... Args>
  explicit Session(std::uint64_t seed, Args&&... args)
      : room(1, "Table", std::forward<Args>(args)..., testing::kStart, random), dice(seed) {}

  void settle(const TickOutput& out) { ledger.settle(out); }
  template <class T>
  bool settle(const Answer<T>& answer) {
    if (!answer.ok()) return false;
    if constexpr (std::is_same_v<T, TickOutput>) settle(*answer);
    return true;
  }

  // One of the calls every room has; false when the dice chose none.
  bool common_step() {
    switch (dice.below(12)) {
      case 0: settle(room.sit(dice.member(), "M", testing::look(), dice.below(room.seats.size() + 1), now)); return true;
      case 1:
        if (dice.one_in(3)) settle(room.leave(dice.member(), now));
        return true;
      case 2: settle(room.add_bot(dice.below(room.seats.size()), now, random)); return true;
      case 3:
        if (dice.one_in(3)) settle(room.remove_bot(dice.below(room.seats.size()), now));
        return true;
      case 4:
      case 5:
      case 6:
      case 7:
        now += dice.below(6'000);
        settle(room.tick(now, random));
        return true;
      default: return false;
    }
  }

  // A member's new layout, as the request handling places it: checked, then
  // placed, then the increase taken.
  template <class Stake>
  void place(const std::string& who, const Stake& stake, int i) {
    const Answer<std::int64_t> change = room.check_bets(who, stake);
    if (change.ok() && settle(room.place_bets(who, stake, fair::test_seed(i), dice.one_in(2), now)) && *change > 0)
      ledger.taken += *change;
  }

  // Everyone goes, and the clock runs until no round is left to finish.
  void everyone_leaves() {
    for (const std::string& m : kMembers) settle(room.leave(m, now));
    for (int i = 0; i < 2'000; ++i) {
      now += 200;
      settle(room.tick(now, random));
    }
  }
};

constexpr int kSessions = 24;
constexpr int kSteps = 800;

// Plays kSessions sessions of kSteps calls, `own(session, step)` making the
// room's own calls when the shared ones do not come up, and checks the
// ledger after every call and once everyone has gone (or, with `closing`,
// every other session is closed instead). Gives the rounds booked.
template <class Room, class Own, class... Args>
std::int64_t play(Own own, bool closing, Args... args) {
  std::int64_t booked = 0;
  for (int n = 0; n < kSessions; ++n) {
    SCOPED_TRACE(n);
    Session<Room> s(n, args...);
    for (int i = 0; i < kSteps; ++i) {
      if (!s.common_step()) own(s, i);
      s.ledger.check(s.room);
      if (::testing::Test::HasFatalFailure()) return booked;
    }
    if constexpr (requires { s.room.close(); }) {
      if (closing && n % 2) s.settle(s.room.close());
    }
    s.everyone_leaves();
    s.ledger.check(s.room);
    EXPECT_EQ(s.ledger.taken - s.ledger.paid - s.ledger.house, 0);
    booked += s.ledger.rounds;
  }
  return booked;
}

TEST(NoChipsAreMade, AtBlackjack) {
  const auto own = [](Session<BjRoom>& s, int i) {
    const std::string& who = s.dice.member();
    if (s.dice.one_in(2)) {
      const std::uint64_t chips = s.dice.of({0, 5, 10, 40, 1000, 1001});
      if (s.settle(s.room.bet(who, chips, fair::test_seed(i), s.now))) s.ledger.taken += chips;
    } else {
      const auto move = static_cast<records::BjAction>(s.dice.below(6));
      const auto stake = s.room.action_stake(who, move);
      if (stake && s.settle(s.room.act(who, move, s.now))) s.ledger.taken += *stake;
    }
  };
  EXPECT_GT(play<BjRoom>(own, true, 10u, 1000u), 100);
}

TEST(NoChipsAreMade, AtDomino) {
  const auto own = [](Session<DomRoom>& s, int i) {
    const std::string& who = s.dice.member();
    if (s.dice.one_in(2)) {
      const std::uint64_t chips = s.dice.of({99, 100, 150, 400, 800, 801});
      if (s.settle(s.room.ready(who, chips, fair::test_seed(i), s.now))) s.ledger.taken += chips;
    } else if (s.room.round) {
      // Any open move, a double now and then, or nonsense.
      std::vector<casino::domino::DomMove> moves = casino::domino::open_moves(s.room.round->hand);
      moves.push_back({.kind = casino::domino::kDouble});
      moves.push_back({.kind = casino::domino::kAccept});
      s.settle(s.room.play_move(who, moves[s.dice.below(moves.size())], s.now));
    }
  };
  const std::int64_t pairs = play<DomRoom>(own, true, Kind::pairs, 100u);
  const std::int64_t solo = play<DomRoom>(own, true, Kind::solo, 100u);
  EXPECT_GT(pairs + solo, 40);
}

TEST(NoChipsAreMade, AtCraps) {
  const auto own = [](Session<CrapsRoom>& s, int i) {
    const std::string& who = s.dice.member();
    if (s.dice.one_in(3)) {
      s.settle(s.room.throw_dice(who, s.now, s.random));
      return;
    }
    // Now and then the same bets again, as a player keeps them up.
    if (s.dice.one_in(3) && s.room.human(who)) {
      s.place(who, s.room.human(who)->bets, i);
      return;
    }
    const auto amount = [&] { return s.dice.one_in(2) ? 0 : s.dice.of({5, 10, 20, 100, 1000}); };
    CrapsBets b{};
    b.pass = amount();
    b.pass_odds = s.dice.one_in(2) ? 0 : s.dice.of({10, 50, 300, 5000});
    b.dont_pass = amount();
    b.field = amount();
    b.any_seven = s.dice.one_in(4) ? amount() : 0;
    b.place[s.dice.below(6)] = amount();
    b.hard[s.dice.below(4)] = amount();
    s.place(who, b, i);
  };
  EXPECT_GT(play<CrapsRoom>(own, false, 10u, 1000u), 100);
}

TEST(NoChipsAreMade, AtRoulette) {
  namespace spot = requests::spot;
  const auto own = [](Session<RlRoom>& s, int i) {
    std::vector<Chip> chips;
    const std::size_t count = s.dice.below(4);
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint64_t amount = s.dice.of({5, 10, 100, 1000});
      const auto n = static_cast<std::uint8_t>(s.dice.below(37));
      switch (s.dice.below(4)) {
        case 0: chips.push_back({requests::Spot(spot::Straight{n}), amount}); break;
        case 1: chips.push_back({requests::Spot(spot::Red{}), amount}); break;
        case 2: chips.push_back({requests::Spot(spot::Dozen{static_cast<std::uint8_t>(n % 3)}), amount}); break;
        default: chips.push_back({requests::Spot(spot::Corner{n}), amount}); break;
      }
    }
    s.place(s.dice.member(), chips, i);
  };
  EXPECT_GT(play<RlRoom>(own, false, 10u, 1000u), 100);
}

TEST(NoChipsAreMade, AtBaccarat) {
  const auto own = [](Session<BacRoom>& s, int i) {
    const auto amount = [&] { return s.dice.one_in(2) ? 0 : s.dice.of({5, 10, 100, 1000}); };
    const Bets bets{
        .player = amount(), .banker = amount(), .tie = amount(), .player_pair = amount(), .banker_pair = amount()};
    s.place(s.dice.member(), bets, i);
  };
  EXPECT_GT(play<BacRoom>(own, false, 10u, 1000u), 100);
}

}  // namespace property_test
}  // namespace qev::poker::tables
