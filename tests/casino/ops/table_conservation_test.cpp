// Chips conservation at the casino's table rooms under database failures:
// random sequences of members sitting down, betting, changing and taking
// off their layouts, putting up dominó stakes, leaving, going away and the
// server restarting, with SQLite failing statements at random points. No
// round is dealt (the clock stands still), so no chip is won or lost: after
// every step each member's bank plus chips on tables (and owed) is what the
// member started with, and so is what a restart would give the member back
// from the database alone (bank plus held).
#include <random>

#include "casino/ledger/chips_in_play.hpp"
#include "casino/ops/apply.hpp"
#include "casino/ops/tourneys.hpp"
#include "casino/ops/stakes.hpp"
#include "casino/payouts.hpp"
#include "casino/rounds.hpp"
#include "db/members.hpp"
#include "db/poker.hpp"
#include "poker/tourney/friday.hpp"
#include "tables_fixture.hpp"

namespace qev::casino::testing {
namespace {

using requests::ToServer;
namespace pt = poker::tables;

class TableConservation : public TablesTest, public ::testing::WithParamInterface<std::uint64_t> {
 protected:
  static constexpr std::uint64_t kStart = 50'000;
  // Per check SQLite makes: about one step in three meets a failure.
  static constexpr double kFailureChance = 0.006;

  ToServer random_ask(std::mt19937_64& rng) {
    const std::uint64_t table = 1 + rng() % 2;
    const auto seat = static_cast<std::uint8_t>(rng() % 5);
    const poker::Seed seed = poker::fair::test_seed(rng() % 1'000);
    switch (rng() % 14) {
      case 0: return ToServer(ts::BjSit{table, seat});
      case 1: return ToServer(ts::BjLeave{table});
      case 2: return ToServer(ts::BjBet{table, rng() % 3 == 0 ? 0 : 10 + rng() % 991, seed});
      case 3: return ToServer(ts::DomSit{1, static_cast<std::uint8_t>(seat % 4)});
      case 4: return ToServer(ts::DomReady{1, 100 * (1 + rng() % 8), seed});
      case 5: return ToServer(ts::DomLeave{1});
      case 6: return ToServer(ts::CrapsSit{table, seat});
      case 7: {
        requests::CrapsBets bets{};
        bets.pass = 10 * (rng() % 50);
        bets.field = 10 * (rng() % 20);
        bets.place[rng() % 6] = 6 * (rng() % 20);
        return ToServer(ts::CrapsBets{table, 1, bets, seed, rng() % 2 == 0});
      }
      case 8: return ToServer(ts::BacSit{table, seat});
      case 9: {
        const requests::Bets bets{.player = 10 * (rng() % 60), .banker = 10 * (rng() % 60), .tie = 10 * (rng() % 3)};
        return ToServer(ts::BacBets{table, 1, bets, seed, rng() % 2 == 0});
      }
      case 10: return ToServer(ts::RlSit{table, seat});
      case 11: {
        std::vector<requests::Chip> chips;
        for (std::uint64_t n = rng() % 4, k = 0; k < n; ++k) {
          chips.push_back({requests::Spot(requests::spot::Straight{static_cast<std::uint8_t>(k * 9)}), 10 + rng() % 90});
        }
        return ToServer(ts::RlBets{table, 1, chips, seed, false});
      }
      case 12: return ToServer(ts::CrapsLeave{table});
      default: return ToServer(ts::BacLeave{table});
    }
  }
};

TEST_P(TableConservation, NoChipIsMadeOrLostAtTheTablesThroughFailuresAndRestarts) {
  const std::string members[] = {kAnn, kBob, kCat};
  for (const std::string& uid : members) give(uid, kStart);
  auto fresh = [&] { return std::make_unique<Casino>(Env{db, clock, random, sender, staff}); };
  std::unique_ptr<Casino> c = fresh();
  std::mt19937_64 rng(GetParam());
  FaultInjector faults(db);
  int refused = 0, owed = 0;
  std::string last;
  for (int i = 0; i < 1'500; ++i) {
    SCOPED_TRACE(i);
    const std::string& uid = members[rng() % 3];
    faults.fail_randomly(kFailureChance, static_cast<std::uint32_t>(rng()));
    const std::uint64_t roll = rng() % 100;
    if (roll < 2) {
      // A restart: the tables and what is owed are gone; start-up gives
      // back every held chip.
      faults.off();
      c = fresh();
      (void)db::refund_held_chips(db);
      last = "restart";
    } else if (roll < 6) {
      leave_casino_tables(*c, uid, service_ms());
      last = "gone";
    } else if (roll < 9) {
      pay_owed(*c);
      last = "pay owed";
    } else {
      const ToServer req = random_ask(rng);
      const Reply reply = handle(*c, Asker{uid, false, 15, service_ms()}, req);
      last = "op " + std::to_string(req.index()) + ": " + said(reply);
      if (std::holds_alternative<Refusal>(reply) && std::get<Refusal>(reply).message == "interrupted") ++refused;
    }
    faults.off();
    expect_cached_as_stored(*c, db);
    if (!c->state.owed.empty()) ++owed;
    for (const std::string& m : members) {
      auto stored = db::poker_record(db, m);
      ASSERT_TRUE(stored) << m;
      ASSERT_EQ(stored->record.chips + stored->held, kStart) << m << " after " << last;
      ASSERT_EQ(stored->record.chips + chips_in_play(c->state, m), kStart) << m << " after " << last;
    }
  }
  // The failures met the stakes and the payouts both.
  EXPECT_GT(refused, 0);
  EXPECT_GT(owed, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TableConservation, ::testing::Values(20'261'216, 11, 987'654));


// The same with the clock running and the tournaments in play: rounds
// dealt at all five games with bots beside the members, members leaving in
// the middle of a round (their seats played on, their craps line left on
// the layout), the shooter throwing, Bomb Pot and Bounty sit-and-gos, a
// tournament members set up with late registration and calling off, the
// Friday Night with its added prize, cash poker tables with bots, top-ups
// and prize boxes, and drinks between members; restarts and database
// failures at random points throughout.
//
// What a step may change is known apart from the books under test: the
// chips every room, table and tournament holds for a member (before the
// casino settles what it reports) and the chips its report pays the
// member, the gains of progress the member is told of, and a drink. Two
// things are checked after every step:
//  - in memory, each member's bank plus chips in play is the start plus
//    all those changes;
//  - in the database, bank plus held is that same figure, unless a failure
//    left a save of the member's record undone; such a record catches up
//    at its next save, and a restart before then gives back what it holds
//    (the rounds since its last save are lost with the memory).
class PlayConservation : public TablesTest, public ::testing::WithParamInterface<std::uint64_t> {
 protected:
  static constexpr std::uint64_t kStart = 1'000'000;
  // Per check SQLite makes: about one step in six meets a failure.
  static constexpr double kFailureChance = 0.003;
  static constexpr std::uint64_t kDrink = 5'000;

  std::unique_ptr<Casino> c;
  std::vector<std::string> members{kAnn, kBob, kCat, kDan};
  std::map<std::string, std::int64_t> expected;  // bank plus chips in play, as it should be
  std::set<std::string> behind;                  // records a failure left behind memory
  std::uint64_t cheer_key = 500;
  std::uint64_t regular = 0;  // the tournament Ann set up, once she has
  std::string last;
  int reported = 0;  // rounds, hands and places the rooms and tables reported

  // What a member has on tables and in tournaments, as each of them counts
  // it (the casino's own count is what is under test).
  std::uint64_t held_by_tables(const std::string& uid) {
    const Tables& t = *c->state.tables;
    std::uint64_t sum = 0;
    const auto add = [&](const auto& rooms) {
      for (const auto& [id, room] : rooms) sum += room.chips_in_play(uid);
    };
    add(t.tables);
    add(t.bj_rooms);
    add(t.craps_rooms);
    add(t.bac_rooms);
    add(t.rl_rooms);
    add(t.dom_rooms);
    for (const auto& [id, tourney] : t.tourneys) sum += tourney.chips_at_stake(uid);
    return sum;
  }
  std::map<std::string, std::uint64_t> held_by_tables() {
    std::map<std::string, std::uint64_t> out;
    for (const std::string& m : members) out[m] = held_by_tables(m);
    return out;
  }

  // A report of a room, table or tournament, made by `call` and carried out
  // by `apply`: what it changes for each member is known before it is
  // applied.
  template <class Call, class Apply>
  void observed(Call call, Apply apply) {
    const auto before = held_by_tables();
    poker::TickOutput out = call();
    for (const std::string& m : members) {
      std::int64_t change = static_cast<std::int64_t>(held_by_tables(m)) - static_cast<std::int64_t>(before.at(m));
      for (const poker::TableResult& r : out.results) {
        if (const auto* cash = get_if<poker::result::Cash>(&r); cash && cash->name == m) change += cash->chips;
        if (const auto* box = get_if<poker::result::PrizeBox>(&r); box && box->name == m) change += box->chips;
      }
      expected[m] += change;
    }
    for (const poker::TableResult& r : out.results) {
      if (!get_if<poker::result::Cash>(&r) && !get_if<poker::result::PrizeBox>(&r)) ++reported;
    }
    apply(std::move(out));
  }

  template <class Rooms>
  void tick_each(Rooms& rooms, std::uint64_t now) {
    for (auto& [id, room] : rooms) {
      observed([&] { return room.tick(now, c->env.random); }, [&](poker::TickOutput out) { rooms::settle(*c, std::move(out)); });
    }
  }

  // The casino's clock for the rooms, the tournaments and the poker tables,
  // as its tick runs them (no table is closed here: the members' own stay).
  void tick_all() {
    Tables& t = *c->state.tables;
    const std::uint64_t wall = c->wall_ms(), now = c->service_ms();
    for (auto& [id, tourney] : t.tourneys) {
      observed([&] { return tourney.tick(wall, t.next_table_id, c->env.random); },
               [&](poker::TickOutput out) { apply_outcomes(*c, 0, std::move(out)); });
    }
    pay_owed(*c);
    tick_each(t.bj_rooms, now);
    tick_each(t.craps_rooms, now);
    tick_each(t.bac_rooms, now);
    tick_each(t.rl_rooms, now);
    tick_each(t.dom_rooms, now);
    for (auto& [id, table] : t.tables) {
      observed([&] { return table.tick(now, c->env.random); },
               [&, id = id](poker::TickOutput out) { apply_outcomes(*c, id, std::move(out)); });
    }
  }

  // A member's departure from every table room, as when the last
  // connection ends: seats left in the middle of a round are played on.
  template <class Rooms>
  void leave_each(Rooms& rooms, const std::string& uid) {
    for (auto& [id, room] : rooms) {
      room.unwatch(uid);
      if (!room.seat_of(uid)) continue;
      observed([&] { return room.leave(uid, c->service_ms()); }, [&](poker::TickOutput out) { rooms::settle(*c, std::move(out)); });
    }
  }
  void gone(const std::string& uid) {
    Tables& t = *c->state.tables;
    leave_each(t.bj_rooms, uid);
    leave_each(t.craps_rooms, uid);
    leave_each(t.bac_rooms, uid);
    leave_each(t.rl_rooms, uid);
    leave_each(t.dom_rooms, uid);
  }

  // The Friday Night, listed as the tick lists it, with its added prize.
  void list_friday() {
    Tables& t = *c->state.tables;
    const std::uint64_t id = t.next_tourney_id++;
    auto made = poker::Tourney::create(id, poker::tourney::friday_rules(c->wall_ms() + 120'000, 20'000),
                                       std::string(casino::kFridayOwner), "Qev");
    ASSERT_TRUE(made);
    t.tourneys.emplace(id, std::move(*made));
  }

  std::optional<std::uint64_t> any_tourney(std::mt19937_64& rng) {
    const auto& tourneys = c->state.tables->tourneys;
    if (tourneys.empty()) return std::nullopt;
    auto it = tourneys.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(rng() % tourneys.size()));
    return it->first;
  }
  std::uint64_t any_cash_table(std::mt19937_64& rng) {
    const auto& tables = c->state.tables->tables;
    if (tables.empty()) return 1;
    auto it = tables.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(rng() % tables.size()));
    return it->first;
  }
  template <class Rooms>
  static std::uint64_t round_of(const Rooms& rooms, std::uint64_t table, std::uint64_t Rooms::mapped_type::*no) {
    const auto it = rooms.find(table);
    return it == rooms.end() ? 1 : it->second.*no;
  }

  // The table of the game at which the member sits, else the game's first
  // house table (the lowest limits).
  template <class Rooms>
  static std::uint64_t seat_table(const Rooms& rooms, const std::string& uid) {
    for (const auto& [id, room] : rooms) {
      if (room.seat_of(uid)) return id;
    }
    return 1;
  }

  Reply ask_as(const std::string& uid, const ToServer& req, bool manager = false) {
    return handle(*c, Asker{uid, manager, 15, c->service_ms()}, req);
  }

  // One request of a member; a room call the casino makes on the member's
  // behalf without a stake is made here, so that its report is seen.
  void act(std::mt19937_64& rng, const std::string& uid) {
    Tables& t = *c->state.tables;
    // Mostly the house tables with the lowest limits.
    const std::uint64_t table = rng() % 5 == 0 ? 2 : 1;
    const auto seat = static_cast<std::uint8_t>(rng() % 5);
    const poker::Seed seed = poker::fair::test_seed(rng() % 1'000);
    const std::uint64_t now = c->service_ms();
    const auto room_call = [&](auto& rooms, auto call) {
      const auto it = rooms.find(seat_table(rooms, uid));
      if (it == rooms.end()) return;
      observed([&] {
        auto answer = call(it->second);
        return answer ? std::move(*answer) : poker::TickOutput{};
      }, [&](poker::TickOutput out) { rooms::settle(*c, std::move(out)); });
    };
    std::optional<ToServer> req;
    // Betting where the member has no seat sits the member down first.
    const auto seated = [&](const auto& rooms) {
      for (const auto& [id, room] : rooms) {
        if (room.seat_of(uid)) return true;
      }
      return false;
    };
    switch (rng() % 34) {
      case 0: req.emplace(ts::BjSit{table, seat}); break;
      case 1:
        if (!seated(t.bj_rooms)) req.emplace(ts::BjSit{table, seat});
        else req.emplace(ts::BjBet{seat_table(t.bj_rooms, uid), 10 + rng() % 500, seed});
        break;
      case 2: {
        const auto move = rng() % 2 ? records::BjAction::hit : records::BjAction::stand;
        room_call(t.bj_rooms, [&](pt::BjRoom& r) { return r.act(uid, move, now); });
        break;
      }
      case 3: req.emplace(ts::DomSit{1, static_cast<std::uint8_t>(seat % 4)}); break;
      case 4:
        if (!seated(t.dom_rooms)) req.emplace(ts::DomSit{1, static_cast<std::uint8_t>(seat % 4)});
        else req.emplace(ts::DomReady{1, 100 * (1 + rng() % 8), seed});
        break;
      case 5: req.emplace(ts::CrapsSit{table, seat}); break;
      case 6: case 7: {
        if (!seated(t.craps_rooms)) {
          req.emplace(ts::CrapsSit{table, seat});
          break;
        }
        requests::CrapsBets bets{};
        bets.pass = 10 * (rng() % 50);
        bets.field = 10 * (rng() % 20);
        bets.place[rng() % 6] = rng() % 2 ? 0 : 12 + 6 * (rng() % 20);
        const std::uint64_t at = seat_table(t.craps_rooms, uid);
        const auto it = t.craps_rooms.find(at);
        if (it != t.craps_rooms.end() && it->second.point) {
          // The line stays as it is during a point; odds go behind it.
          if (const auto* mine = it->second.human(uid)) bets.pass = mine->bets.pass;
          if (rng() % 2) bets.pass_odds = bets.pass;
        }
        req.emplace(ts::CrapsBets{at, round_of(t.craps_rooms, at, &pt::CrapsRoom::roll_no), bets, seed, rng() % 2 == 0});
        break;
      }
      case 8: room_call(t.craps_rooms, [&](pt::CrapsRoom& r) { return r.throw_dice(uid, now, c->env.random); }); break;
      case 9: req.emplace(ts::BacSit{table, seat}); break;
      case 10: {
        if (!seated(t.bac_rooms)) {
          req.emplace(ts::BacSit{table, seat});
          break;
        }
        const requests::Bets bets{.player = 10 * (rng() % 60), .banker = 10 * (rng() % 60), .tie = 10 * (rng() % 3)};
        const std::uint64_t at = seat_table(t.bac_rooms, uid);
        req.emplace(ts::BacBets{at, round_of(t.bac_rooms, at, &pt::BacRoom::coup_no), bets, seed, rng() % 2 == 0});
        break;
      }
      case 11: req.emplace(ts::RlSit{table, seat}); break;
      case 12: {
        if (!seated(t.rl_rooms)) {
          req.emplace(ts::RlSit{table, seat});
          break;
        }
        std::vector<requests::Chip> chips;
        for (std::uint64_t n = 1 + rng() % 3, k = 0; k < n; ++k) {
          chips.push_back({requests::Spot(requests::spot::Straight{static_cast<std::uint8_t>(rng() % 37)}), 10 + rng() % 90});
        }
        chips.push_back({requests::Spot(requests::spot::Red{}), 10 + rng() % 200});
        const std::uint64_t at = seat_table(t.rl_rooms, uid);
        req.emplace(ts::RlBets{at, round_of(t.rl_rooms, at, &pt::RlRoom::spin_no), chips, seed, rng() % 2 == 0});
        break;
      }
      case 13: {
        // Leaving one table in the middle of whatever it is doing.
        switch (rng() % 5) {
          case 0: room_call(t.bj_rooms, [&](pt::BjRoom& r) { return poker::tables::Answer<poker::TickOutput>(r.leave(uid, now)); }); break;
          case 1: room_call(t.craps_rooms, [&](pt::CrapsRoom& r) { return poker::tables::Answer<poker::TickOutput>(r.leave(uid, now)); }); break;
          case 2: room_call(t.bac_rooms, [&](pt::BacRoom& r) { return poker::tables::Answer<poker::TickOutput>(r.leave(uid, now)); }); break;
          case 3: room_call(t.rl_rooms, [&](pt::RlRoom& r) { return poker::tables::Answer<poker::TickOutput>(r.leave(uid, now)); }); break;
          default: room_call(t.dom_rooms, [&](pt::DomRoom& r) { return poker::tables::Answer<poker::TickOutput>(r.leave(uid, now)); }); break;
        }
        break;
      }
      case 14: {
        const bool add = rng() % 3 != 0;
        switch (rng() % 5) {
          case 0: req.emplace(ts::BjBot{table, seat, add}); break;
          case 1: req.emplace(ts::CrapsBot{table, seat, add}); break;
          case 2: req.emplace(ts::BacBot{table, seat, add}); break;
          case 3: req.emplace(ts::RlBot{table, seat, add}); break;
          default: req.emplace(ts::DomBot{1, static_cast<std::uint8_t>(seat % 4), add}); break;
        }
        break;
      }
      case 15: case 16: req.emplace(ts::TimeBomb{100}); break;
      case 17: case 18: req.emplace(ts::Bounty{1'000}); break;
      case 19: case 20: if (auto id = any_tourney(rng)) req.emplace(ts::TourneyRegister{*id}); break;
      case 21: if (auto id = any_tourney(rng)) req.emplace(ts::TourneyUnregister{*id}); break;
      case 22: {
        if (regular == 0 || !t.tourneys.contains(regular)) {
          // Ann sets one up, starting soon, open to late entries.
          poker::TourneyRules r = poker::tourney::friday_rules(c->wall_ms() + 60'000, 0);
          r.name = "Late Show";
          r.buy_in = 500;
          r.level_ms = 120'000;
          const Reply made = ask_as(kAnn, ToServer(ts::TourneyCreate{r, {records::Level::rookie, records::Level::regular}}), true);
          if (const auto* m = message<poker::msg::Tourney>(made)) regular = m->view.id;
          last = "set up: " + said(made);
          return;
        }
        if (uid == kAnn && rng() % 4 == 0) req.emplace(ts::TourneyCancel{regular});
        else req.emplace(ts::TourneyRegister{regular});
        break;
      }
      case 23: {
        ts::Create create;
        create.name = "Cash game";
        create.rules.variant = records::Variant::holdem;
        create.rules.limit = records::Limit::no_limit;
        create.rules.small_blind = 5;
        create.rules.big_blind = 10;
        create.rules.seats = 6;
        create.buy_in = {20, 100};
        create.bots = {{1, records::Level::rookie}, {2, records::Level::regular}};
        if (t.tables.size() < 2) req.emplace(create);
        break;
      }
      case 24: case 25: req.emplace(ts::Sit{any_cash_table(rng), 3 + rng() % 3, 200 + 100 * (rng() % 9)}); break;
      case 26: req.emplace(ts::TopUp{any_cash_table(rng), 100 * (1 + rng() % 5)}); break;
      case 27: {
        // Standing in the middle of a hand folds it: what the member put in
        // stays in the pot. The casino does no more than this with the
        // table's report.
        const std::uint64_t id = any_cash_table(rng);
        const auto it = t.tables.find(id);
        if (it == t.tables.end()) return;
        observed([&] {
          auto answer = it->second.stand(uid, now);
          return answer ? std::move(*answer) : poker::TickOutput{};
        }, [&](poker::TickOutput out) { apply_outcomes(*c, id, std::move(out)); });
        last = "stood";
        return;
      }
      case 28: {
        // A Game Master's prize box, from the house's chips.
        const std::uint64_t id = any_cash_table(rng);
        const Reply r = ask_as(kDan, ToServer(ts::DropPrize{id, 100 * (1 + rng() % 20), std::nullopt}));
        last = "prize box: " + said(r);
        return;
      }
      case 29: case 30: {
        // A drink for someone's big win.
        const std::string& other = members[rng() % members.size()];
        if (other == uid) return;
        c->state.cheer_moments.push_back({other, ++cheer_key, c->wall_ms(), {}});
        const bool drink = rng() % 2 == 0;
        const Reply r = rounds::handle(*c, Asker{.uid = uid, .level = 15},
                                       requests::CasinoReq(requests::casino_req::Cheer{cheer_key, drink}));
        const auto* msg = message<poker::msg::Casino>(r);
        const auto* sent = msg ? get_if<poker::casino_res::CheerSent>(&msg->res) : nullptr;
        if (sent && sent->drink) {
          expected[uid] -= kDrink;
          expected[other] += kDrink;
        }
        last = std::string("cheer: ") + (sent ? "sent" : said(r));
        return;
      }
      default: req.emplace(ts::BjLeave{seat_table(t.bj_rooms, uid)}); break;
    }
    if (!req) return;
    // BjLeave and the other stakeless calls above are what the casino
    // itself does with the room's report; through the entry they can end a
    // round unseen, so the leave goes through the room here too.
    if (get_if<ts::BjLeave>(&*req)) {
      room_call(t.bj_rooms, [&](pt::BjRoom& r) { return poker::tables::Answer<poker::TickOutput>(r.leave(uid, now)); });
      return;
    }
    const Reply r = ask_as(uid, *req);
    last = "op " + std::to_string(req->index()) + ": " + said(r);
  }

  std::int64_t stored_total(const std::string& uid) {
    auto r = db::poker_record(db, uid);
    EXPECT_TRUE(r) << uid;
    return r ? static_cast<std::int64_t>(r->record.chips + r->held) : -1;
  }
  std::int64_t in_memory(const std::string& uid) {
    auto r = db::poker_record(db, uid);
    EXPECT_TRUE(r) << uid;
    return r ? static_cast<std::int64_t>(r->record.chips + chips_in_play(c->state, uid)) : -1;
  }
};

TEST_P(PlayConservation, EveryChipIsAccountedForAsGamesArePlayedThroughFailuresAndRestarts) {
  staff.remember(kDan, CertEntry{false, records::GmRole::game_master, ~0ull});
  for (const std::string& uid : members) {
    ASSERT_TRUE(db::upsert_member(db, uid, "Member " + uid.substr(0, 1), records::MemberRole::member, false, 0).ok());
    give(uid, kStart);
    expected[uid] = kStart;
  }
  auto fresh = [&] { c = std::make_unique<Casino>(Env{db, clock, random, sender, staff}); };
  fresh();
  list_friday();
  std::mt19937_64 rng(GetParam());
  FaultInjector faults(db);
  std::size_t seen = 0;
  int restarts = 0, lagging = 0, failed_steps = 0;
  for (int i = 0; i < 3'000; ++i) {
    SCOPED_TRACE(i);
    faults.fail_randomly(kFailureChance, static_cast<std::uint32_t>(rng()));
    const std::uint64_t roll = rng() % 100;
    const std::string& uid = members[rng() % 3];  // Dan drops the boxes
    if (roll < 1) {
      // A restart: memory is gone; start-up gives back every held chip.
      faults.off();
      std::map<std::string, std::int64_t> stored;
      for (const std::string& m : members) stored[m] = stored_total(m);
      fresh();
      (void)db::refund_held_chips(db);
      for (const std::string& m : members) {
        ASSERT_EQ(chips_of(m), stored[m]) << m << ": the restart gives back what was held";
        ASSERT_EQ(held_of(m), 0) << m;
        if (!behind.contains(m)) {
          ASSERT_EQ(stored[m], expected[m]) << m << " lost chips in the restart";
        }
        expected[m] = stored[m];
      }
      behind.clear();
      regular = 0;
      list_friday();
      ++restarts;
      last = "restart";
    } else if (roll < 4) {
      gone(uid);
      last = "gone";
    } else if (roll < 40) {
      clock.advance(std::chrono::milliseconds(rng() % 4 == 0 ? 5'000 + rng() % 30'000 : 200 + rng() % 2'000));
      tick_all();
      last = "tick";
    } else {
      act(rng, uid);
    }
    // Progress pays chips too (level-ups, missions), and says so.
    for (; seen < sender.sent.size(); ++seen) {
      const auto* record = get_if<poker::msg::Record>(&sender.sent[seen].msg);
      if (record && record->gains && expected.contains(sender.sent[seen].uid)) {
        expected[sender.sent[seen].uid] += static_cast<std::int64_t>(record->gains->chips);
      }
    }
    const bool failed = faults.fired();
    if (failed) ++failed_steps;
    faults.off();
    expect_cached_as_stored(*c, db);
    for (const std::string& m : members) {
      ASSERT_EQ(in_memory(m), expected[m]) << m << " after " << last;
      const std::int64_t stored = stored_total(m);
      if (stored == expected[m]) {
        behind.erase(m);
      } else {
        // Only a failure leaves a record behind memory.
        ASSERT_TRUE(failed || behind.contains(m)) << m << " after " << last << ": stored " << stored;
        behind.insert(m);
        ++lagging;
      }
    }
  }
  EXPECT_GT(restarts, 0);
  EXPECT_GT(reported, 0);
  EXPECT_GT(failed_steps, 0);
  EXPECT_GT(lagging, 0) << "no failure left a record behind";
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlayConservation, ::testing::Values(20'261'215, 5, 424'242));

}  // namespace
}  // namespace qev::casino::testing
