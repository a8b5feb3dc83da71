// What a group of operations whose COMMIT fails leaves behind at the tables
// and the Bonfire: nobody is told of what it would have stored (a stake at
// a table room, a seat at a poker table, a Bonfire draw), what it did tell
// of went out only once it was stored, and what had moved in memory before
// it failed (a poker hand's pots, a dominó round's payouts) loses the house
// no chip. The groups are driven by hand, as the service drives them.
#include <algorithm>

#include "casino/bonfire.hpp"
#include "casino/ledger/chips_in_play.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ops/stakes.hpp"
#include "casino/ops/tick.hpp"
#include "casino/payouts.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "ops_fixture.hpp"
#include "poker/fair.hpp"
#include "poker/room/room.hpp"
#include "proto/requests/poker/action.hpp"

namespace qev::casino::testing {
namespace {

// Records what the casino sends, each message with what another
// connection saw stored as it went (`seen`).
class SeenAtSend final : public Sender {
 public:
  struct Sent {
    std::string uid;  // empty for a broadcast
    poker::PokerMsg msg;
    std::string seen;
  };
  explicit SeenAtSend(std::function<std::string()> seen) : seen_(std::move(seen)) {}
  void to_member(std::string_view uid, const poker::PokerMsg& msg) override {
    sent.push_back({std::string(uid), msg, seen_()});
  }
  void to_member_from(std::string_view uid, std::uint8_t, const poker::PokerMsg& msg) override {
    sent.push_back({std::string(uid), msg, seen_()});
  }
  void broadcast_from(std::uint8_t, const poker::PokerMsg& msg) override { sent.push_back({{}, msg, seen_()}); }
  template <class T>
  std::vector<Sent> of() const {
    std::vector<Sent> out;
    for (const Sent& s : sent) {
      if (get_if<T>(&s.msg)) out.push_back(s);
    }
    return out;
  }
  std::vector<Sent> sent;

 private:
  std::function<std::string()> seen_;
};

class FailedGroupTest : public OpsTest {
 protected:
  static constexpr std::uint64_t kBank = 10'000;

  FailedGroupTest() {
    for (const auto& [uid, name] : {std::pair{kAnn, "Ann"}, {kBob, "Bob"}, {kCat, "Cat"}}) {
      member(uid, name);
      give(uid, kBank);
    }
  }

  // Asks as `uid` of casino `c`, named without a read of the database,
  // which would commit an open group first.
  static Reply ask_in(Casino& c, const ToServer& req, const std::string& uid) {
    return handle(c, Asker{uid, false, 15, c.service_ms(), false, uid == kAnn ? "Ann" : "Bob"}, req);
  }

  // Opens `c`'s group with an operation of its own landed in it (Cat's one
  // chip more), as the operations queued before a member's request leave
  // it; taken back with the group should its COMMIT fail.
  static void open_group(Casino& c) {
    c.group.open_to_operations();
    c.group.operation_begins();
    ledger::Txn txn = c.txn();
    auto cat = txn.record(kCat);
    ASSERT_TRUE(cat);
    ++(*cat)->chips;
    txn.changed(kCat);
    ASSERT_TRUE(txn.commit_in_group());
  }

  std::filesystem::path file() const { return dir / "qev.db"; }
  // The house's take as stored.
  std::uint64_t friday_pool() { return std::stoull(db::meta_get(db, "poker_friday_pool").value_or("0")); }
};

// A member's stake at a table (a bet at a table room, a seat at a poker
// table; each table's views reach a watcher), in a group whose COMMIT fails
// or lands. Failing, the member is told it failed and nobody anything
// else: no table's views, no record; the table, her bank and the group's
// other operation are as before. Once it lands, every message goes out
// with her stake already stored.
TEST_F(FailedGroupTest, AStakeAtATableIsToldOfOnlyOnceItsCommitLands) {
  struct Case {
    const char* name;
    std::uint64_t stake;
    // Readies the table in `c` (stored alone); gives its id.
    std::function<std::uint64_t(Casino&)> ready;
    std::function<Reply(Casino&, std::uint64_t)> ask;
    std::function<bool(Casino&, std::uint64_t)> staked;
  };
  const Case cases[] = {
      {"a blackjack room's bet", 100,
       [](Casino& c) {
         // Bob watches: the room's views would reach him.
         const Reply sat = ask_in(c, ToServer(ts::BjSit{1, 0}), kAnn);
         EXPECT_FALSE(std::holds_alternative<Refusal>(sat)) << said(sat);
         EXPECT_NE(msg_of<poker::msg::Bj>(ask_in(c, ToServer(ts::BjWatch{1}), kBob)), nullptr);
         return std::uint64_t{1};
       },
       [](Casino& c, std::uint64_t t) {
         return ask_in(c, ToServer(ts::BjBet{t, 100, poker::fair::test_seed(3)}), kAnn);
       },
       [](Casino& c, std::uint64_t t) { return c.state.tables->bj_rooms.at(t).seats[0]->bet == 100; }},
      {"a poker table's seat", 500,
       [](Casino& c) {
         // Bob made the table and watches it: its views would reach him.
         const Reply made = ask_in(c, ToServer(create_req()), kBob);
         const auto* snapshot = msg_of<poker::msg::Snapshot>(made);
         EXPECT_NE(snapshot, nullptr) << said(made);
         return snapshot ? snapshot->table.id : 0;
       },
       [](Casino& c, std::uint64_t t) { return ask_in(c, ToServer(ts::Sit{t, 1, 500}), kAnn); },
       [](Casino& c, std::uint64_t t) { return c.state.tables->tables.at(t).seat_of(kAnn).has_value(); }},
  };
  FailingCommits commits(db);
  for (const Case& k : cases) {
    for (const bool failing : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (failing ? ", the COMMIT fails" : ", the COMMIT lands"));
      give(kAnn, kBank);
      give(kCat, kBank);
      Committed seen(file());
      SeenAtSend sent([&] { return std::to_string(seen.chips(kAnn)); });
      Casino c{Env{db, clock, random, sent, staff}};
      const std::uint64_t table = k.ready(c);
      sent.sent.clear();
      open_group(c);
      const int failed_before = commits.failed();
      if (failing) commits.fail_next();
      c.group.operation_begins();
      const Reply reply = k.ask(c, table);
      std::optional<Status> landed;
      c.group.when_landed([&](const Status& s) { landed = s; });
      (void)c.group.commit();
      ASSERT_TRUE(landed);
      const bool told_stored = !std::holds_alternative<Refusal>(reply) && *landed;
      if (failing) {
        EXPECT_EQ(commits.failed(), failed_before + 1);
        commits.fail_next(0);
        EXPECT_FALSE(told_stored) << said(reply);
        for (const auto& s : sent.sent) ADD_FAILURE() << "sent " << poker::tag_of(s.msg) << " to " << s.uid;
        EXPECT_FALSE(k.staked(c, table));
        EXPECT_EQ(chips_of(kAnn), static_cast<std::int64_t>(kBank));
        EXPECT_EQ(chips_of(kCat), static_cast<std::int64_t>(kBank)) << "the group's other operation stood";
      } else {
        EXPECT_TRUE(told_stored) << said(reply);
        EXPECT_TRUE(std::any_of(sent.sent.begin(), sent.sent.end(), [](const auto& s) { return s.uid == kBob; }))
            << "the table's views did not reach the watcher";
        const std::string stored = std::to_string(kBank - k.stake);
        for (const auto& s : sent.sent) {
          EXPECT_EQ(s.seen, stored) << poker::tag_of(s.msg) << " to " << s.uid << " went before its commit";
        }
        EXPECT_TRUE(k.staked(c, table));
        EXPECT_EQ(chips_of(kAnn), static_cast<std::int64_t>(kBank - k.stake));
      }
      expect_cached_as_stored(c, db);
    }
  }
  commits.fail_next(0);
}

// The Bonfire lit early by a Game Master, in a group whose COMMIT fails or
// lands, and alone. Failing, no "bonfire_lit" goes out, nothing is paid and
// the fire burns on; landing, the news goes out once, with its draw stored.
TEST_F(FailedGroupTest, TheBonfiresNewsGoesOutOnlyOnceItsDrawIsStored) {
  staff.remember(kCat, CertEntry{false, records::GmRole::game_master, ~0ull});
  FailingCommits commits(db);
  for (const bool grouped : {true, false}) {
    for (const bool failing : {true, false}) {
      SCOPED_TRACE(std::string(grouped ? "in a group" : "alone") + (failing ? ", the COMMIT fails" : ", it lands"));
      give(kAnn, kBank);
      give(kCat, kBank);
      const std::string draws = std::string(bonfire::kDrawsKey);
      Committed seen(file());
      SeenAtSend sent([&] { return seen.meta(draws).value_or(""); });
      Casino c{Env{db, clock, random, sent, staff}};
      // Ann's embers: she is the fire's one winner.
      std::uint64_t round = 0;
      {
        ledger::Txn txn = c.txn();
        ASSERT_TRUE(bonfire::feed(c, txn, kAnn, "Ann", 10'000));
        round = c.state.bonfire->round;
        ASSERT_TRUE(txn.commit());
      }
      const std::optional<std::string> drawn_before = db::meta_get(db, draws);
      if (grouped) open_group(c);
      const int failed_before = commits.failed();
      if (failing) commits.fail_next();
      c.group.operation_begins();
      const Reply reply = bonfire::handle(c, Asker{.uid = kCat, .level = 15}, true);
      (void)c.group.commit();
      const auto lit = sent.of<poker::msg::BonfireLit>();
      if (failing) {
        EXPECT_EQ(commits.failed(), failed_before + 1);
        commits.fail_next(0);
        EXPECT_TRUE(std::holds_alternative<Refusal>(reply));
        EXPECT_TRUE(lit.empty()) << "the news of a draw that was not stored";
        EXPECT_EQ(c.state.bonfire->round, round);
        EXPECT_EQ(db::meta_get(db, draws), drawn_before);
        EXPECT_EQ(chips_of(kAnn), static_cast<std::int64_t>(kBank));
      } else {
        EXPECT_FALSE(std::holds_alternative<Refusal>(reply));
        ASSERT_EQ(lit.size(), 1u);
        EXPECT_NE(lit[0].seen, drawn_before.value_or("")) << "the news went before its draw was stored";
        EXPECT_EQ(lit[0].seen, db::meta_get(db, draws).value_or(""));
        EXPECT_EQ(c.state.bonfire->round, round + 1);
        EXPECT_GT(chips_of(kAnn), static_cast<std::int64_t>(kBank));
      }
      expect_cached_as_stored(c, db);
    }
  }
  commits.fail_next(0);
}

// A poker hand ends with a member's fold in a group whose COMMIT fails: its
// pots are paid in memory, and its bookings (the two hands, the rake, the
// ratings) are taken back with the group. No chip is made or lost for all
// that: the rake is owed to the house until a booking of it lands, and the
// banks, the chips in play and the house's take add up as they did before
// the fold once the tick has run, the rake stored once.
TEST_F(FailedGroupTest, AHandWhoseBookingsAreTakenBackLosesTheHouseNoChip) {
  const std::uint64_t t = make_table(kAnn);
  ASSERT_EQ(said(ask(ToServer(ts::Sit{t, 0, 1'000}), kAnn)), "msg:record");
  ASSERT_EQ(said(ask(ToServer(ts::Sit{t, 1, 1'000}), kBob)), "msg:record");
  for (int i = 0; i < 300 && !table(t).hand_in_play(); ++i) {
    clock.advance(std::chrono::milliseconds(200));
    tick(casino);
  }
  ASSERT_TRUE(table(t).hand_in_play());
  const auto act = [&](requests::Action a) {
    const poker::GameHand& hand = *table(t).game.hand();
    const std::string who = table(t).game.seat(*hand.to_act)->name;
    return said(ask(ToServer(ts::Act{t, hand.number, std::move(a)}), who));
  };
  // A pot of 400 that sees the flop is raked 20.
  ASSERT_EQ(act(requests::Action(requests::action::Raise{200})), "ok");
  ASSERT_EQ(act(requests::Action(requests::action::Call{})), "ok");
  ASSERT_EQ(table(t).game.hand()->board.size(), 3u);
  ASSERT_EQ(act(requests::Action(requests::action::Raise{100})), "ok");
  const auto all_chips = [&] {
    std::uint64_t sum = friday_pool();
    for (const std::string& uid : {kAnn, kBob}) {
      sum += static_cast<std::uint64_t>(chips_of(uid)) + chips_in_play(casino.state, uid);
    }
    return sum;
  };
  const std::uint64_t before = all_chips(), pool_before = friday_pool();

  FailingCommits commits(db);
  casino.group.open_to_operations();
  casino.group.operation_begins();
  commits.fail_next();
  const std::uint64_t day = day_of(wall_ms());
  ASSERT_EQ(act(requests::Action(requests::action::Fold{})), "ok");
  ASSERT_FALSE(table(t).hand_in_play());
  ASSERT_TRUE(casino.group.open()) << "the hand's bookings wait for the group";
  EXPECT_FALSE(casino.group.commit());
  ASSERT_EQ(commits.failed(), 1);
  EXPECT_EQ(friday_pool(), pool_before) << "taken back with the group";

  // The tick's part, held by no group as the service runs it: a try that
  // does not land leaves it owed, and the next tick stores it, the next
  // day, as the day's rake of the day it was taken.
  clock.advance(std::chrono::milliseconds(kDayMs));
  casino.group.operation_begins(false);
  commits.fail_next();
  book_owed_take(casino);
  ASSERT_EQ(commits.failed(), 2);
  EXPECT_EQ(friday_pool(), pool_before);
  tick(casino);
  EXPECT_FALSE(casino.group.open());
  EXPECT_EQ(friday_pool(), pool_before + 20);
  EXPECT_EQ(all_chips(), before);
  EXPECT_EQ(meta(ledger::rake_key(day)), "20");
  EXPECT_EQ(meta(ledger::rake_key(day + 1)), std::nullopt);
  tick(casino);
  EXPECT_EQ(friday_pool(), pool_before + 20) << "booked twice";
}

// The same of a dominó round's take, booked with each player's round once
// the room has paid the winner net of it: taken back with its group, it is
// booked by the tick, as the winner's payout is paid.
TEST_F(FailedGroupTest, ADominoRoundsTakeTakenBackWithItsGroupIsBookedLater) {
  namespace pc = poker::casino;
  poker::TickOutput out;
  out.results.emplace_back(poker::result::Domino{kAnn, pc::outcome::Domino{.wagered = 500, .paid = 0}});
  out.results.emplace_back(poker::result::Domino{kBob, pc::outcome::Domino{.wagered = 500, .paid = 970, .won = true}});
  out.results.emplace_back(poker::result::Cash{kBob, 970});
  const std::uint64_t pool_before = friday_pool();
  FailingCommits commits(db);
  casino.group.open_to_operations();
  casino.group.operation_begins();
  commits.fail_next();
  rooms::settle(casino, std::move(out));
  (void)casino.group.commit();
  ASSERT_EQ(commits.failed(), 1);
  EXPECT_EQ(friday_pool(), pool_before);
  EXPECT_EQ(chips_of(kBob), static_cast<std::int64_t>(kBank));

  casino.group.operation_begins(false);
  tick(casino);
  EXPECT_EQ(friday_pool(), pool_before + 10);
  EXPECT_EQ(chips_of(kBob), static_cast<std::int64_t>(kBank + 970));
}

}  // namespace
}  // namespace qev::casino::testing
