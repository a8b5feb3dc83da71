// Over thousands of random sessions at a cash table (members sitting,
// acting, standing mid-hand, topping up, sitting out, bots coming and
// going, prize boxes, the clock running), no chip is made or lost: the
// chips on the table, plus those credited out, plus the house's rake,
// always equal what was brought in.
#include <random>

#include "poker/room/fixture.hpp"

namespace qev::poker::testing {
namespace {

// Chips that entered the table and chips that left it.
struct Ledger {
  std::uint64_t in = 0;   // buy-ins, top-ups, bots' stacks (made from nothing), prize boxes
  std::uint64_t out = 0;  // returned stacks, prizes won, rake, bots' chips taken away
};

// Chips that a hand in play still holds for players who left it: what they
// put in stays in the pot until the settlement. Only the bots' when
// `bots_only`.
std::uint64_t orphaned(const Room& room, bool bots_only = false) {
  std::uint64_t sum = 0;
  if (!room.game.hand()) return 0;
  for (const HandPlayer& p : room.game.hand()->players) {
    if (room.game.seat(p.seat)) continue;
    if (bots_only && !room.hand_in_play()->start_seats[p.seat]->name.starts_with("bot:")) continue;
    sum += p.total;
  }
  return sum;
}

class Session {
 public:
  explicit Session(std::uint64_t seed) : rng_(seed) {
    const std::uint64_t seats = 2 + pick(8);
    const std::uint64_t big = 2 + pick(50) * 2;
    const Limit limit = static_cast<Limit>(pick(3));
    const Variant variant = pick(4) == 0 ? Variant::omaha : Variant::holdem;
    const std::uint64_t ante = pick(3) == 0 ? big / 4 : 0;
    room_.emplace(std::move(*Room::create(seed, "Property", "owner", rules(big / 2, big, seats, limit, ante, variant),
                                          1 + pick(30), 40 + pick(200))));
  }

  void run(int steps) {
    for (int i = 0; i < steps && !::testing::Test::HasFailure(); ++i) {
      step();
      verify();
    }
    // The table closes: the members' chips go home, the bots' go nowhere.
    Room& room = *room_;
    // A void hand gives members back what they put in; the bots' share of
    // the pot goes nowhere with the rest of their chips.
    std::uint64_t bots = orphaned(room, true);
    for (SeatIndex s = 0; s < room.game.seats().size(); ++s) {
      if (room.game.seat(s) && room.is_bot(s)) bots += room.game.seat(s)->stack;
    }
    const TickOutput closed = room.close();
    book(closed);
    const std::uint64_t prize = room.prize_box ? room.prize_box->chips : 0;
    EXPECT_EQ(ledger_.out + bots + prize, ledger_.in) << "after closing";
  }

 private:
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }

  std::string member(std::uint64_t i) { return "m" + std::to_string(i); }

  void book(const TickOutput& out) {
    for (const auto& r : results<result::Cash>(out)) ledger_.out += r.chips;
    for (const auto& r : results<result::PrizeBox>(out)) ledger_.out += r.chips;
    for (const auto& r : results<result::Rake>(out)) ledger_.out += r.chips;
  }

  // The bots seated now, by seat, with their chips behind (what they put
  // into a hand in play stays in its pot even when they go).
  std::map<SeatIndex, std::pair<std::string, std::uint64_t>> bots() const {
    std::map<SeatIndex, std::pair<std::string, std::uint64_t>> out;
    for (SeatIndex s = 0; s < room_->game.seats().size(); ++s) {
      if (room_->game.seat(s) && room_->is_bot(s)) out[s] = {room_->game.seat(s)->name, room_->game.chips_behind(s)};
    }
    return out;
  }

  // Bots' chips come from nothing and go nowhere: count what the step gave
  // them or took away, from what it reported.
  void book_bots(const std::map<SeatIndex, std::pair<std::string, std::uint64_t>>& before, const TickOutput& out) {
    std::optional<event::HandEnded> ended;
    for (const auto& e : events_of<event::HandEnded>(out)) ended = e;
    std::map<SeatIndex, std::uint64_t> final_stacks;
    if (ended) {
      for (auto [seat, stack] : ended->stacks) final_stacks[seat] = stack;
    }
    std::optional<SeatIndex> prize_seat;
    for (const auto& [to, won] : messages<msg::PrizeWon>(out)) prize_seat = won.seat;
    const auto after = bots();
    for (const auto& [seat, was] : before) {
      const auto now = after.find(seat);
      const bool same = now != after.end() && now->second.first == was.first;
      if (!ended) {
        if (!same) ledger_.out += was.second;  // taken away between hands
        continue;
      }
      const std::uint64_t final = final_stacks.contains(seat) ? final_stacks[seat] : was.second;
      const std::uint64_t prize = prize_seat == seat ? last_prize_ : 0;
      if (!same) {
        ledger_.out += final + prize;  // freed by the settlement
      } else if (final == 0 && prize == 0) {
        ledger_.in += now->second.second;  // broke: bought in again
      }
    }
  }

  void step() {
    Room& room = *room_;
    const auto bots_before = bots();
    TickOutput out;
    const std::uint64_t what = pick(100);
    const std::string who = member(pick(6));
    const SeatIndex seat = pick(room.game.seats().size());
    if (what < 12) {
      const std::uint64_t chips = room.min_chips() + pick(room.max_chips() - room.min_chips() + 1);
      auto r = room.sit(who, who, seat, chips, SeatLook{}, now_);
      if (r) {
        ledger_.in += chips;
        out = std::move(*r);
      }
    } else if (what < 17) {
      if (auto r = room.stand(who, now_)) out = std::move(*r);
    } else if (what < 21) {
      const std::uint64_t chips = 1 + pick(room.max_chips());
      if (auto r = room.top_up(who, chips)) {
        ledger_.in += chips;
        out = std::move(*r);
      }
    } else if (what < 24) {
      if (auto r = room.sit_out(who, pick(3) == 0)) out = std::move(*r);
    } else if (what < 28) {
      auto r = room.add_bot(seat, static_cast<Level>(pick(5)), std::nullopt, now_, random_);
      if (r) {
        ledger_.in += room.game.seat(seat)->stack;
        out = std::move(*r);
        book(out);
        return;  // a new bot: nothing else moved
      }
    } else if (what < 31) {
      if (auto r = room.remove_bot(seat)) out = std::move(*r);
    } else if (what < 33) {
      const std::uint64_t chips = pick(1000);
      TickOutput dropped;
      if (room.drop_prize(Prize{chips, std::nullopt, "gm"}, dropped).ok()) {
        ledger_.in += chips;
        last_prize_ = chips;
      }
    } else if (what < 60 && room.game.hand() && room.game.hand()->to_act && room.is_human(*room.game.hand()->to_act)) {
      out = act_randomly();
    } else {
      now_ += pick(6000);
      out = room.tick(now_, random_);
    }
    book(out);
    book_bots(bots_before, out);
  }

  TickOutput act_randomly() {
    Room& room = *room_;
    const SeatIndex seat = *room.game.hand()->to_act;
    const Legal legal = *room.game.legal(seat);
    requests::Action action = fold();
    switch (pick(5)) {
      case 0: action = fold(); break;
      case 1: action = check(); break;
      case 2: action = call(); break;
      case 3: action = raise_to(legal.min_to + pick(legal.max_to - legal.min_to + 1)); break;
      default: action = all_in(); break;
    }
    auto r = room.act(room.game.seat(seat)->name, room.game.hand()->number, action, now_);
    return r ? std::move(*r) : TickOutput{};
  }

  void verify() {
    const std::uint64_t prize = room_->prize_box ? room_->prize_box->chips : 0;
    const std::uint64_t held = table_chips(*room_) + orphaned(*room_) + prize;
    ASSERT_EQ(held + ledger_.out, ledger_.in) << "table " << held << ", out " << ledger_.out;
  }

  std::mt19937_64 rng_;
  qev::testing::ScriptedRandom random_;
  std::optional<Room> room_;
  Ledger ledger_;
  std::uint64_t now_ = kStart;
  std::uint64_t last_prize_ = 0;
};

TEST(ChipsProperty, RandomSessionsNeitherMakeNorLoseChips) {
  for (std::uint64_t seed = 1; seed <= 2000 && !::testing::Test::HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    Session(seed).run(150);
  }
}

}  // namespace
}  // namespace qev::poker::testing
