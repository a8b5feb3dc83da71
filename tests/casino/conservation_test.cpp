// Chips conservation of the casino's books under database failures: random
// sequences of single-player rounds of every game, open blackjack hands and
// their moves, craps layouts and rolls, drinks between members, early
// Bonfire lightings and restarts, with SQLite failing statements at random
// points. After every step, what the database would give every member back
// (bank, held chips, chips at risk in open rounds and owed Bonfire prizes)
// equals the start plus what the members were told they won, less what they
// were told they staked (the round replies, the gains of progress, the
// Bonfire's draws), and no record ever goes back to a fresh one.
#include <random>

#include "casino/bonfire.hpp"
#include "casino/books.hpp"
#include "casino/entry.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/sessions.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/recovery.hpp"
#include "casino/rounds.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "poker/casino/craps.hpp"
#include "poker/fair.hpp"
#include "proto/stored/read.hpp"

namespace qev::casino::testing {
namespace {

namespace pc = poker::casino;
namespace b = requests::bet;
namespace cr = requests::casino_req;
namespace res = poker::casino_res;
using records::BjAction;
using records::Feature;
using requests::Bet;
using requests::CasinoReq;

class ConservationTest : public CasinoTest {
 protected:
  // Per check SQLite makes: about one operation in ten meets a failure.
  static constexpr double kFailureChance = 0.0005;

  struct App {
    std::string uid;
    poker::Seed commit{};
    std::uint64_t seeds = 0;
    std::uint32_t growth = 0;
  };

  // What a restart would give each member back, from the database alone.
  struct Books {
    std::uint64_t total = 0;
    std::map<std::string, std::uint64_t> rounds;  // casino rounds on each record
  };
  Books books() {
    Books out;
    auto records = db::all_poker_records(db);
    EXPECT_TRUE(records.ok());
    for (const auto& row : *records) {
      out.total += row.record.chips + row.held;
      std::uint64_t rounds = 0;
      for (const auto& [key, stats] : row.record.casino) rounds += stats.rounds;
      out.rounds[row.uid] = rounds;
    }
    for (const char* key : {"casino_at_risk", "casino_bonfire_owed"}) {
      if (auto text = db::meta_get(db, key)) {
        auto map = stored::read<std::map<std::string, std::uint64_t>>(*text);
        EXPECT_TRUE(map.ok()) << key << ": " << *text;
        if (map) for (const auto& [uid, chips] : *map) out.total += chips;
      }
    }
    return out;
  }

  static const poker::CasinoRes* res_of(const Reply& r) {
    const auto* msg = std::get_if<poker::PokerMsg>(&r);
    const auto* casino_msg = msg ? get_if<poker::msg::Casino>(msg) : nullptr;
    return casino_msg ? &casino_msg->res : nullptr;
  }

  // Follows the reply as the member's app does; gives what it says the
  // member won less what the member staked.
  std::int64_t told(App& app, const Reply& r) {
    last = std::holds_alternative<Refusal>(r) ? "refused: " + std::get<Refusal>(r).message
           : res_of(r)                        ? std::string("reply ") + std::to_string(res_of(r)->index())
                                              : std::string("nothing");
    const poker::CasinoRes* res = res_of(r);
    if (res == nullptr) return 0;
    if (const auto* round = get_if<res::Round>(res)) {
      app.commit = round->round.next_commit;
      const books::Figures f = books::figures(round->round.outcome);
      last += " " + f.key + " paid " + std::to_string(f.paid) + " wagered " + std::to_string(f.wagered) +
              " payout " + std::to_string(books::payout(round->round.outcome));
      if (const auto* d = std::get_if<pc::outcome::Dragon>(&round->round.outcome)) app.growth = d->growth_after;
      return static_cast<std::int64_t>(f.paid) - static_cast<std::int64_t>(f.wagered);
    }
    if (const auto* open = get_if<res::State>(res)) app.commit = open->view.commit;
    if (const auto* hand = get_if<res::Blackjack>(res)) app.commit = hand->next_commit;
    return 0;
  }

  // A stake the reel machines take.
  static std::uint64_t stake(std::mt19937_64& rng) {
    static constexpr std::uint64_t kStakes[] = {20, 50, 100, 200, 500};
    return kStakes[rng() % 5];
  }

  Bet random_bet(std::mt19937_64& rng, App& app) {
    std::uniform_int_distribution<int> pick(0, 11);
    switch (pick(rng)) {
      case 0: return Bet(b::Slots{1 + rng() % 20});
      case 1: return Bet(requests::Bets{.player = 10 * (rng() % 50), .banker = 10 * (rng() % 50), .tie = 10,
                                        .player_pair = 0, .banker_pair = 0});
      case 2: return Bet(b::Dice{1 + rng() % 5'000, static_cast<std::uint16_t>(100 + rng() % 9'000), rng() % 2 == 0});
      case 3: return Bet(b::Keno{1 + rng() % 1'000, {3, 9, 27, 31, 40, 66}});
      case 4: return Bet(b::Plinko{1 + rng() % 1'000, records::Risk::medium, 12});
      case 5: return Bet(b::Reels{static_cast<std::uint8_t>(rng() % 12), stake(rng), rng() % 4 == 0});
      case 6: return Bet(b::Row{static_cast<std::uint8_t>(rng() % 12), stake(rng),
                                rng() % 3 == 0 ? Feature::bonus : Feature::spin});
      case 7: return Bet(b::Remaster{static_cast<std::uint8_t>(rng() % 12), stake(rng), Feature::spin,
                                     rng() % 2 == 0});
      case 8: return Bet(b::Dragon{100, app.growth});
      case 9: return Bet(b::SlotsPlus{1 + rng() % 10, Feature::wild});
      case 10: {
        requests::Chip chip;
        chip.spot = requests::Spot(requests::spot::Straight{static_cast<std::uint8_t>(rng() % 37)});
        chip.chips = 1 + rng() % 100;
        return Bet(b::Roulette{{chip}});
      }
      default: return Bet(b::Blackjack{10 + rng() % 2'000});
    }
  }

  // One random step of member `app`; gives the chips it was told of. An app
  // told it is out of step opens the casino again, as a real one does.
  std::int64_t step(Casino& c, std::mt19937_64& rng, App& app) {
    std::int64_t won = one_step(c, rng, app);
    if (last.find("out of step with the house: the casino") != std::string::npos) {
      won += told(app, rounds::handle(c, Asker{.uid = app.uid, .level = 15}, CasinoReq(cr::Open{})));
    }
    return won;
  }
  std::int64_t one_step(Casino& c, std::mt19937_64& rng, App& app) {
    const auto ask = [&](const CasinoReq& req) { return rounds::handle(c, Asker{.uid = app.uid, .level = 15}, req); };
    const auto seed = [&] { return poker::fair::test_seed(++app.seeds * 7 + app.uid[0]); };
    switch (rng() % 10) {
      case 0: return told(app, ask(CasinoReq(cr::Open{})));
      case 1: case 2: case 3: return told(app, ask(CasinoReq(cr::Play{app.commit, seed(), random_bet(rng, app)})));
      case 4: {
        static constexpr BjAction kMoves[] = {BjAction::hit, BjAction::stand, BjAction::double_,
                                              BjAction::split, BjAction::insure, BjAction::no_insurance};
        return told(app, ask(CasinoReq(cr::Blackjack{kMoves[rng() % 6]})));
      }
      case 5: {
        requests::CrapsBets bets{};
        bets.pass = 10 * (rng() % 30);
        bets.field = 10 * (rng() % 30);
        bets.place[rng() % 6] = 6 * (rng() % 20);
        return told(app, ask(CasinoReq(cr::CrapsBets{bets})));
      }
      case 6: return told(app, ask(CasinoReq(cr::CrapsRoll{app.commit, seed()})));
      case 7: {
        // A drink for someone's moment, which a big win would have made.
        const std::string other = rng() % 2 ? kAnn : kBob;
        if (other == app.uid) return 0;
        c.state.cheer_moments.push_back({other, ++moment_key, c.wall_ms(), {}});
        return told(app, ask(CasinoReq(cr::Cheer{moment_key, rng() % 2 == 0})));
      }
      default: return told(app, ask(CasinoReq(cr::Open{})));
    }
  }

  std::uint64_t moment_key = 1'000;
  std::string last;  // what the last step was answered
};

class Conservation : public ConservationTest, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(Conservation, EveryChipIsAccountedForThroughFailuresAndRestarts) {
  // A Game Master among the members, to light the Bonfire early.
  staff.remember(kDan, CertEntry{false, records::GmRole::game_master, ~0ull});
  std::vector<App> apps = {{kAnn}, {kBob}, {kCat}, {kDan}};
  for (const App& app : apps) give(app.uid, 200'000);
  auto fresh_casino = [&] { return std::make_unique<Casino>(Env{db, clock, random, sender, staff}); };
  std::unique_ptr<Casino> c = fresh_casino();
  recover(*c);

  Books start = books();
  std::int64_t expected = static_cast<std::int64_t>(start.total);
  std::mt19937_64 rng(GetParam());
  FaultInjector faults(db);
  for (int i = 0; i < 1'500; ++i) {
    SCOPED_TRACE(i);
    faults.fail_randomly(kFailureChance, static_cast<std::uint32_t>(rng()));
    const std::uint64_t roll = rng() % 100;
    last = "step " + std::to_string(roll);
    if (roll < 2) {
      // A restart: everything in memory is gone; start-up gives back.
      faults.off();
      c = fresh_casino();
      faults.fail_randomly(kFailureChance, static_cast<std::uint32_t>(rng()));
      (void)db::refund_held_chips(db);
      recover(*c);
      for (App& app : apps) app.commit = {};
    } else if (roll < 4) {
      const std::size_t lit_before = sender.of<poker::msg::BonfireLit>().size();
      (void)bonfire::handle(*c, Asker{kDan}, true);
      const auto lit = sender.of<poker::msg::BonfireLit>();
      if (lit.size() > lit_before) {
        for (const auto& w : lit.back().draw.winners) expected += static_cast<std::int64_t>(w.chips);
      }
    } else if (roll < 6) {
      retry_at_risk(*c);
      bonfire::tick(*c);
    } else {
      App& app = apps[rng() % apps.size()];
      const std::size_t sent_before = sender.sent.size();
      expected += step(*c, rng, app);
      // Progress pays chips too (level-ups, missions), and says so.
      for (std::size_t k = sent_before; k < sender.sent.size(); ++k) {
        const auto* record = get_if<poker::msg::Record>(&sender.sent[k].msg);
        if (record && record->gains) expected += static_cast<std::int64_t>(record->gains->chips);
      }
    }
    clock.advance(std::chrono::milliseconds(rng() % 60'000));
    faults.off();
    const Books now = books();
    ASSERT_EQ(static_cast<std::int64_t>(now.total), expected) << last << " after " << roll;
    // What the casino keeps in memory is what it stored, failed writes too.
    expect_cached_as_stored(*c, db);
    for (const auto& [uid, rounds] : start.rounds) {
      ASSERT_GE(now.rounds.at(uid), rounds) << uid << " went back to a fresh record";
    }
    start.rounds = now.rounds;
    // Memory and the at-risk map agree once the map has been gone through.
    if (c->state.at_risk_returned) {
      const auto stored = stored::read<std::map<std::string, std::uint64_t>>(
          db::meta_get(db, "casino_at_risk").value_or("{}"));
      ASSERT_TRUE(stored.ok());
      for (const App& app : apps) {
        std::uint64_t owed = 0;
        if (auto it = c->state.casino_sessions.find(app.uid); it != c->state.casino_sessions.end()) {
          owed = ledger::riding(it->second);
        }
        if (auto it = c->state.at_risk_left.find(app.uid); it != c->state.at_risk_left.end()) owed += it->second;
        const auto entry = stored->find(app.uid);
        ASSERT_EQ(entry == stored->end() ? 0 : entry->second, owed) << app.uid;
      }
    }
  }
  EXPECT_GT(faults.checks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Conservation, ::testing::Values(20'261'215, 7, 1'234'567));

}  // namespace
}  // namespace qev::casino::testing
