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

TEST(NoChipsAreMade, AtBlackjack) {
  std::int64_t booked = 0;
  for (int n = 0; n < kSessions; ++n) {
    SCOPED_TRACE(n);
    Session<BjRoom> s(n, 10u, 1000u);
    for (int i = 0; i < kSteps; ++i) {
      if (!s.common_step()) {
        const std::string& who = s.dice.member();
        if (s.dice.one_in(2)) {
          const std::uint64_t chips = s.dice.of({0, 5, 10, 40, 1000, 1001});
          if (s.settle(s.room.bet(who, chips, fair::test_seed(i), s.now))) s.ledger.taken += chips;
        } else {
          const auto move = static_cast<records::BjAction>(s.dice.below(6));
          const auto stake = s.room.action_stake(who, move);
          if (stake && s.settle(s.room.act(who, move, s.now))) s.ledger.taken += *stake;
        }
      }
      s.ledger.check(s.room);
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (n % 2) {
      s.settle(s.room.close());
    } else {
      s.everyone_leaves();
    }
    s.ledger.check(s.room);
    EXPECT_EQ(s.ledger.taken - s.ledger.paid - s.ledger.house, 0);
    booked += s.ledger.rounds;
  }
  EXPECT_GT(booked, 100);
}

TEST(NoChipsAreMade, AtDomino) {
  std::int64_t hands = 0;
  for (int n = 0; n < kSessions; ++n) {
    SCOPED_TRACE(n);
    Session<DomRoom> s(n, n % 3 ? Kind::pairs : Kind::solo, 100u);
    for (int i = 0; i < kSteps; ++i) {
      if (!s.common_step()) {
        const std::string& who = s.dice.member();
        if (s.dice.one_in(2)) {
          const std::uint64_t chips = s.dice.of({99, 100, 150, 400, 800, 801});
          if (s.settle(s.room.ready(who, chips, fair::test_seed(i), s.now))) s.ledger.taken += chips;
        } else if (s.room.round) {
          // Any open move, a double now and then, or nonsense.
          const auto& hand = s.room.round->hand;
          std::vector<casino::domino::DomMove> moves = casino::domino::open_moves(hand);
          moves.push_back({.kind = casino::domino::kDouble});
          moves.push_back({.kind = casino::domino::kAccept});
          s.settle(s.room.play_move(who, moves[s.dice.below(moves.size())], s.now));
        }
      }
      s.ledger.check(s.room);
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (n % 2) {
      s.settle(s.room.close());
    } else {
      s.everyone_leaves();
    }
    s.ledger.check(s.room);
    EXPECT_EQ(s.ledger.taken - s.ledger.paid - s.ledger.house, 0);
    hands += s.ledger.rounds;
  }
  EXPECT_GT(hands, 40);
}

CrapsBets random_layout(Dice& dice) {
  CrapsBets b{};
  const auto amount = [&] { return dice.one_in(2) ? 0 : dice.of({5, 10, 20, 100, 1000}); };
  b.pass = amount();
  b.pass_odds = dice.one_in(2) ? 0 : dice.of({10, 50, 300, 5000});
  b.dont_pass = amount();
  b.field = amount();
  b.any_seven = dice.one_in(4) ? amount() : 0;
  b.place[dice.below(6)] = amount();
  b.hard[dice.below(4)] = amount();
  return b;
}

TEST(NoChipsAreMade, AtCraps) {
  std::int64_t booked = 0;
  for (int n = 0; n < kSessions; ++n) {
    SCOPED_TRACE(n);
    Session<CrapsRoom> s(n, 10u, 1000u);
    for (int i = 0; i < kSteps; ++i) {
      if (!s.common_step()) {
        const std::string& who = s.dice.member();
        if (s.dice.one_in(3)) {
          s.settle(s.room.throw_dice(who, s.now, s.random));
        } else {
          // Keep the bets up now and then, as a player would.
          CrapsBets next = s.dice.one_in(3) && s.room.human(who) ? s.room.human(who)->bets : random_layout(s.dice);
          const auto change = s.room.check_bets(who, next);
          if (change.ok() && s.settle(s.room.place_bets(who, next, fair::test_seed(i), s.dice.one_in(2), s.now)) &&
              *change > 0)
            s.ledger.taken += *change;
        }
      }
      s.ledger.check(s.room);
      if (::testing::Test::HasFatalFailure()) return;
    }
    s.everyone_leaves();
    s.ledger.check(s.room);
    EXPECT_EQ(s.ledger.taken - s.ledger.paid - s.ledger.house, 0);
    EXPECT_TRUE(s.room.left_bets.empty());
    booked += s.ledger.rounds;
  }
  EXPECT_GT(booked, 100);
}

TEST(NoChipsAreMade, AtRoulette) {
  std::int64_t booked = 0;
  namespace spot = requests::spot;
  for (int n = 0; n < kSessions; ++n) {
    SCOPED_TRACE(n);
    Session<RlRoom> s(n, 10u, 1000u);
    for (int i = 0; i < kSteps; ++i) {
      if (!s.common_step()) {
        const std::string& who = s.dice.member();
        std::vector<Chip> chips;
        const std::size_t count = s.dice.below(4);
        for (std::size_t k = 0; k < count; ++k) {
          const std::uint64_t amount = s.dice.of({5, 10, 100, 1000});
          switch (s.dice.below(4)) {
            case 0: chips.push_back({requests::Spot(spot::Straight{static_cast<std::uint8_t>(s.dice.below(37))}), amount}); break;
            case 1: chips.push_back({requests::Spot(spot::Red{}), amount}); break;
            case 2: chips.push_back({requests::Spot(spot::Dozen{static_cast<std::uint8_t>(s.dice.below(3))}), amount}); break;
            default: chips.push_back({requests::Spot(spot::Corner{static_cast<std::uint8_t>(s.dice.below(33))}), amount}); break;
          }
        }
        const auto change = s.room.check_bets(who, chips);
        if (change.ok() && s.settle(s.room.place_bets(who, chips, fair::test_seed(i), s.dice.one_in(2), s.now)) &&
            *change > 0)
          s.ledger.taken += *change;
      }
      s.ledger.check(s.room);
      if (::testing::Test::HasFatalFailure()) return;
    }
    s.everyone_leaves();
    s.ledger.check(s.room);
    EXPECT_EQ(s.ledger.taken - s.ledger.paid - s.ledger.house, 0);
    booked += s.ledger.rounds;
  }
  EXPECT_GT(booked, 100);
}

TEST(NoChipsAreMade, AtBaccarat) {
  std::int64_t booked = 0;
  for (int n = 0; n < kSessions; ++n) {
    SCOPED_TRACE(n);
    Session<BacRoom> s(n, 10u, 1000u);
    for (int i = 0; i < kSteps; ++i) {
      if (!s.common_step()) {
        const std::string& who = s.dice.member();
        const auto amount = [&] { return s.dice.one_in(2) ? 0 : s.dice.of({5, 10, 100, 1000}); };
        const Bets bets{.player = amount(), .banker = amount(), .tie = amount(), .player_pair = amount(), .banker_pair = amount()};
        const auto change = s.room.check_bets(who, bets);
        if (change.ok() && s.settle(s.room.place_bets(who, bets, fair::test_seed(i), s.dice.one_in(2), s.now)) &&
            *change > 0)
          s.ledger.taken += *change;
      }
      s.ledger.check(s.room);
      if (::testing::Test::HasFatalFailure()) return;
    }
    s.everyone_leaves();
    s.ledger.check(s.room);
    EXPECT_EQ(s.ledger.taken - s.ledger.paid - s.ledger.house, 0);
    booked += s.ledger.rounds;
  }
  EXPECT_GT(booked, 100);
}

}  // namespace property_test
}  // namespace qev::poker::tables
