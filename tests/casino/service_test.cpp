#include "casino/service.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/execution.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "casino/entry.hpp"
#include "casino/ledger/sessions.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/recovery.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "poker/casino/round.hpp"
#include "poker/fair.hpp"
#include "proto/requests/poker/to_server.hpp"
#include "proto/stored/read.hpp"
#include "platform/thread_priority.hpp"
#include "poker/msg/poker_msg.hpp"

// The operations handed to the service are named types at namespace scope:
// the service's coroutine frames, declared in its header, hold them.
namespace qev::casino::testing {

// Counts in plain memory, noting whether another operation was running.
struct CountInside {
  std::atomic<int>* inside;
  std::atomic<bool>* overlapped;
  std::uint64_t operator()(Casino& c) const {
    if (inside->fetch_add(1) != 0) *overlapped = true;
    std::this_thread::yield();
    const std::uint64_t n = ++c.state.last_moment_key;
    inside->fetch_sub(1);
    return n;
  }
};

constexpr std::chrono::milliseconds kStep{1};

// Uses a background step of processor time, noting the thread's turns
// before and after. A step as the steady clock counts it too: a clock of
// coarse ticks (Wine's) can pass a step's mark a moment after the work
// began, and the pacing counts no more than the steady time worked.
struct Step {
  std::vector<std::pair<std::uint64_t, std::uint64_t>>* turns;
  void operator()(Casino&) const {
    const std::uint64_t before = platform::background_turns();
    const auto until = platform::step_clock() + kStep;
    const auto until_steady = std::chrono::steady_clock::now() + kStep;
    volatile std::uint64_t x = 1;
    while (platform::step_clock() < until || std::chrono::steady_clock::now() < until_steady) x = x * 3 + 1;
    turns->emplace_back(before, platform::background_turns());
  }
};

struct DoNothing {
  void operator()(Casino&) const {}
};

struct Throw {
  int operator()(Casino&) const { throw std::runtime_error("thrown on the casino's executor"); }
};
struct ThrowVoid {
  void operator()(Casino&) const { throw std::runtime_error("thrown on the casino's executor"); }
};

// Notes, at each message the casino sends, how many chips another
// connection sees Ann hold: what was committed by then.
class CommittedAtSend final : public Sender {
 public:
  CommittedAtSend(const std::filesystem::path& file, std::vector<std::int64_t>* seen) : seen_(file), at_(seen) {}
  void to_member(std::string_view, const poker::PokerMsg&) override { at_->push_back(seen_.chips(kAnn)); }
  void to_member_from(std::string_view, std::uint8_t, const poker::PokerMsg&) override {
    at_->push_back(seen_.chips(kAnn));
  }
  void broadcast_from(std::uint8_t, const poker::PokerMsg&) override { at_->push_back(seen_.chips(kAnn)); }

 private:
  Committed seen_;
  std::vector<std::int64_t>* at_;
};

// What one round-like operation came to, as its member would learn it.
struct Told {
  std::int64_t chips = 0;        // Ann's chips once it is stored
  std::optional<Status> stored;  // when_landed's word
  bool early = false;            // an after step or its answer came before its commit
};

// A round's shape: one more chip for Ann, landed with the group; an after
// step, a message and an answer once stored. With `fail_commit`, the
// group's COMMIT that follows the `last`-th of those run fails.
struct OneMore {
  Committed* seen;  // read on the casino's thread only
  std::shared_ptr<Told> told;
  FaultInjector* fail_commit = nullptr;
  int* ran = nullptr;
  int last = 0;
  void operator()(Casino& c) const {
    ledger::Txn txn = c.txn();
    auto ann = txn.record(kAnn);
    if (!ann) return;
    const std::int64_t mine = static_cast<std::int64_t>(++(*ann)->chips);
    txn.changed(kAnn);
    txn.after([seen = seen, told = told, mine] {
      if (seen->chips(kAnn) < mine) told->early = true;
    });
    if (!txn.commit_in_group()) return;
    told->chips = mine;
    c.env.sender.to_member(kAnn, poker::PokerMsg(poker::msg::Staff{}));
    c.group.when_landed([seen = seen, told = told, mine](const Status& s) {
      told->stored = s;
      if (s && seen->chips(kAnn) < mine) told->early = true;
    });
    if (fail_commit && ++*ran == last) fail_commit->fail_at(1);
  }
};

// Holds the casino's executor until released.
struct Hold {
  std::promise<void>* started;
  std::shared_future<void> released;
  void operator()(Casino&) const {
    started->set_value();
    released.wait();
  }
};

class ServiceTest : public CasinoTest {
 protected:
  std::shared_ptr<Service> make_service(asio::thread_pool& pool, std::function<void()> pause = {},
                                        std::function<bool()> pause_due = {}, std::unique_ptr<Sender> out = nullptr,
                                        std::size_t most_per_commit = 32) {
    auto clock_part = std::make_unique<ManualClock>();
    auto random_part = std::make_unique<qev::testing::ScriptedRandom>();
    if (!out) out = std::make_unique<RecordingSender>();
    return std::make_shared<Service>(pool.get_executor(),
                                     Parts{db, std::move(clock_part), std::move(random_part), std::move(out),
                                           std::make_shared<Staff>(false), std::move(pause), std::move(pause_due),
                                           most_per_commit});
  }

  // Queues `n` operations made by `make(i)` behind one that holds the
  // casino's executor until all are queued, so that they run back to back;
  // each is awaited by a caller of its own, which checks on resuming what
  // another connection sees. Gives, for each, whether its caller resumed
  // before its commit.
  template <class Make>
  std::vector<bool> run_queued(Service& service, int n, Make make) {
    std::promise<void> release, started;
    service.post(Hold{&started, release.get_future().share()});
    started.get_future().wait();
    std::vector<std::future<bool>> resumed;
    for (int i = 0; i < n; ++i) {
      auto [op, told] = make(i);
      resumed.push_back(asio::co_spawn(
          callers_,
          [&service, op = op, told = told, file = dir / "qev.db"]() -> asio::awaitable<bool> {
            auto calling = service.call(op);
            co_await std::move(calling);
            // Its own word comes before its caller's turn.
            if (!told->stored) co_return true;
            Committed seen(file);
            co_return *told->stored && seen.chips(kAnn) < told->chips;
          },
          asio::use_future));
    }
    for (int i = 0; i < 10'000 && service.waiting() < static_cast<std::size_t>(n); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(service.waiting(), static_cast<std::size_t>(n));
    release.set_value();
    std::vector<bool> early;
    for (auto& r : resumed) {
      // A group that never ends leaves its callers waiting: a failure, not
      // a hang.
      if (r.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a caller was never resumed";
        std::abort();
      }
      early.push_back(r.get());
    }
    return early;
  }

  // Calls `op` on the service from a caller of its own and waits for it.
  template <class Op>
  void call_and_wait(const std::shared_ptr<Service>& owned, Op op) {
    // Not an owner: the caller's frame may outlive the wait, and the last
    // owner ends the service, whose strand must go before its executor.
    auto done = asio::co_spawn(
        callers_,
        [service = owned.get(), op]() -> asio::awaitable<void> {
          auto calling = service->call(op);
          co_await std::move(calling);
        },
        asio::use_future);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }

  // The callers of run_queued: they outlive every service of a test, whose
  // thread lets go of the callers' executors once it has posted to them.
  asio::thread_pool callers_{2};
};

TEST_F(ServiceTest, OperationsRunOneAtATimeAndWhole) {
  asio::thread_pool pool(4);
  auto service = make_service(pool);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::future<std::uint64_t>> results;
  for (int i = 0; i < 200; ++i) {
    results.push_back(asio::co_spawn(
        pool,
        [&, service]() -> asio::awaitable<std::uint64_t> {
          auto counting = service->call(CountInside{&inside, &overlapped});
          co_return co_await std::move(counting);
        },
        asio::use_future));
  }
  std::set<std::uint64_t> seen;
  for (auto& r : results) seen.insert(r.get());
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(*seen.rbegin(), 200u);
}

TEST_F(ServiceTest, TicksThatFallBehindAllRunBackToBack) {
  asio::thread_pool pool(2);
  auto service = make_service(pool);
  std::promise<void> release, started;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ticks{0};
  std::atomic<bool> first{true};
  // The first tick holds the executor; the five that fall due meanwhile run
  // after it, before the request queued behind them.
  service->post_tick([&, released](Casino&) {
    if (first.exchange(false)) {
      started.set_value();
      released.wait();
    }
    ++ticks;
  });
  started.get_future().wait();
  for (int i = 0; i < 5; ++i) service->post_tick([](Casino&) { ADD_FAILURE() << "owed ticks run the first's step"; });
  release.set_value();
  auto done = asio::co_spawn(
      pool,
      [service]() -> asio::awaitable<void> {
        auto nothing = service->call(DoNothing{});
        co_await std::move(nothing);
      },
      asio::use_future);
  done.get();
  EXPECT_EQ(ticks.load(), 6);
}

// The caller resumes on its own executor, with the operation's exception
// when it threw, whether or not the operation gives a value.
TEST_F(ServiceTest, TheCallerResumesOnItsOwnExecutorWithWhatTheOperationThrew) {
  asio::thread_pool pool(2), callers(2);
  auto service = make_service(pool);
  auto caller = asio::make_strand(callers);
  auto done = asio::co_spawn(
      caller,
      [service, caller]() -> asio::awaitable<int> {
        int caught = 0;
        try {
          auto throwing = service->call(Throw{});
          (void)co_await std::move(throwing);
        } catch (const std::runtime_error& e) {
          if (std::string_view(e.what()) == "thrown on the casino's executor") ++caught;
        }
        if (!caller.running_in_this_thread()) co_return -1;
        try {
          auto throwing = service->call(ThrowVoid{});
          co_await std::move(throwing);
        } catch (const std::runtime_error&) {
          ++caught;
        }
        if (!caller.running_in_this_thread()) co_return -1;
        co_return caught;
      },
      asio::use_future);
  EXPECT_EQ(done.get(), 2);
}

// The pause it is given runs between operations, where the casino holds
// nothing, and never inside one: whether the operation was called, posted
// or owed as a tick. On a thread made background work, that is where it
// waits for its turn.
TEST_F(ServiceTest, OnABackgroundThreadTurnsComeBetweenOperations) {
  asio::thread_pool pool(1);
  std::promise<bool> made;
  asio::post(pool, [&] { made.set_value(platform::make_background_thread({.step = kStep})); });
  ASSERT_TRUE(made.get_future().get());
  auto service = make_service(pool, [] { (void)platform::background_pause(); });
  std::vector<std::pair<std::uint64_t, std::uint64_t>> turns;  // only the casino's thread adds
  std::promise<void> release, started;
  // Ticks owed while the first is held run back to back.
  service->post([&](Casino&) {
    started.set_value();
    release.get_future().wait();
  });
  started.get_future().wait();
  for (int i = 0; i < 3; ++i) service->post_tick(Step{&turns});
  for (int i = 0; i < 3; ++i) service->post(Step{&turns});
  release.set_value();
  auto done = asio::co_spawn(
      pool,
      [&, service]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
          auto stepping = service->call(Step{&turns});
          co_await std::move(stepping);
        }
      },
      asio::use_future);
  done.get();
  std::promise<void> ended;
  asio::post(pool, [&] {
    platform::end_background_thread();
    ended.set_value();
  });
  ended.get_future().wait();
  ASSERT_EQ(turns.size(), 9u);
  for (std::size_t i = 0; i < turns.size(); ++i) {
    EXPECT_EQ(turns[i].first, turns[i].second) << "a turn inside operation " << i;
    if (i > 0) {
      EXPECT_EQ(turns[i].first, turns[i - 1].second + 1) << "no turn before operation " << i;
    }
  }
}

// Operations queued together share commits, and nothing of one reaches
// anyone before it is committed: its after steps, its messages, the word
// of its landing and its caller's resumption all find it stored, as
// another connection sees the database. Once with every commit landing,
// once with the group's COMMIT failing: then none of the group's
// operations is told it was stored, no after step runs, Ann's chips are
// as before it, and the next operations store again.
TEST_F(ServiceTest, NothingOfAnOperationLeavesBeforeItsCommit) {
  give(kAnn, 0);
  FaultInjector faults(db);
  std::vector<std::int64_t> at_sends;
  asio::thread_pool pool(1);
  auto service = make_service(pool, {}, {}, std::make_unique<CommittedAtSend>(dir / "qev.db", &at_sends));
  Committed seen(dir / "qev.db");  // the casino's thread's
  std::vector<std::shared_ptr<Told>> told;
  int ran = 0;
  const auto one_more = [&](FaultInjector* fail) {
    return [&, fail](int) {
      told.push_back(std::make_shared<Told>());
      return std::make_pair(OneMore{&seen, told.back(), fail, &ran, 4}, told.back());
    };
  };
  const std::vector<bool> early = run_queued(*service, 8, one_more(nullptr));
  for (std::size_t i = 0; i < early.size(); ++i) EXPECT_FALSE(early[i]) << "caller " << i << " resumed early";
  ASSERT_EQ(told.size(), 8u);
  std::set<std::int64_t> counted;
  for (std::size_t i = 0; i < told.size(); ++i) {
    SCOPED_TRACE(i);
    counted.insert(told[i]->chips);
    ASSERT_TRUE(told[i]->stored);
    EXPECT_TRUE(*told[i]->stored);
    EXPECT_FALSE(told[i]->early);
  }
  EXPECT_EQ(counted, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(at_sends.size(), 8u);
  for (std::size_t i = 0; i < at_sends.size(); ++i) {
    EXPECT_GE(at_sends[i], static_cast<std::int64_t>(i) + 1) << "message " << i << " before its commit";
  }
  EXPECT_EQ(chips_of(kAnn), 8);

  // The last of four to run fails the group's COMMIT.
  told.clear();
  at_sends.clear();
  (void)run_queued(*service, 4, one_more(&faults));
  faults.off();
  for (std::size_t i = 0; i < told.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(told[i]->stored);
    EXPECT_FALSE(*told[i]->stored) << "told it was stored";
    EXPECT_FALSE(told[i]->early) << "an after step ran";
  }
  EXPECT_EQ(chips_of(kAnn), 8);
  told.clear();
  (void)run_queued(*service, 2, one_more(nullptr));
  EXPECT_EQ(chips_of(kAnn), 10);
  for (const auto& t : told) EXPECT_TRUE(t->stored && *t->stored);
}

// The group is committed before every pause that would wait, and the
// pause then finds no write transaction open; a pause that would not wait
// is passed over while the group goes on, up to its most operations per
// commit. Each operation sees, through another connection, what the ones
// before it committed.
TEST_F(ServiceTest, TheGroupEndsBeforeAPauseAndAtItsMostOperations) {
  give(kAnn, 0);
  Committed seen(dir / "qev.db");  // the casino's thread's
  struct Case {
    const char* name;
    std::vector<bool> due;  // the pause would wait before operation i (of those queued)
    std::size_t most;
    std::vector<std::int64_t> committed_before;  // what operation i finds committed
  };
  const Case cases[] = {
      {"no pause due", {false, false, false, false, false, false}, 32, {0, 0, 0, 0, 0, 0}},
      {"a pause due before the third and the sixth", {false, false, true, false, false, true}, 32, {0, 0, 2, 2, 2, 5}},
      {"two per commit", {false, false, false, false, false, false}, 2, {0, 0, 2, 2, 4, 4}},
  };
  std::int64_t start = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::thread_pool pool(1);
    std::size_t at = 0;  // the casino's thread's
    std::vector<std::int64_t> found;
    int held_at_pause = 0, pauses = 0;
    bool holding = true;  // the Hold that queues the rest runs first
    auto service = make_service(
        pool,
        [&] {
          ++pauses;
          if (!seen.writable()) ++held_at_pause;
        },
        [&] { return !holding && at < c.due.size() && c.due[at]; }, nullptr, c.most);
    std::vector<std::shared_ptr<Told>> told;
    (void)run_queued(*service, static_cast<int>(c.due.size()), [&](int) {
      told.push_back(std::make_shared<Told>());
      auto op = [&, t = told.back()](Casino& casino) {
        holding = false;
        found.push_back(seen.chips(kAnn) - start);
        OneMore{&seen, t}(casino);
        ++at;
      };
      return std::make_pair(std::function<void(Casino&)>(op), told.back());
    });
    EXPECT_EQ(found, c.committed_before);
    EXPECT_EQ(held_at_pause, 0) << "paused holding the group, " << pauses << " pauses";
    start = chips_of(kAnn);
  }
}

// One more chip for Ann in a posted operation (a tick's shape), noting
// whether a group was open as it began, and whether another connection
// sees its chip once its transaction has landed.
struct PostedOneMore {
  Committed* seen;
  std::vector<std::string>* found;
  void operator()(Casino& c) const {
    found->push_back(c.group.open() ? "began in a group" : "began alone");
    ledger::Txn txn = c.txn();
    auto ann = txn.record(kAnn);
    if (!ann) return;
    const auto mine = static_cast<std::int64_t>(++(*ann)->chips);
    txn.changed(kAnn);
    (void)txn.commit_in_group();
    found->push_back(seen->chips(kAnn) == mine ? "stored at once" : "left in a group");
  }
};

// A call whose operation lands in a group, then posts an operation and a
// tick: they wait behind it, with the group open.
struct OneMoreThenPost {
  OneMore one_more;
  Service* service;
  PostedOneMore posted;
  void operator()(Casino& c) const {
    one_more(c);
    service->post(posted);
    service->post_tick(posted);
  }
};

// Posted operations and ticks, which may run long, hold no group: the one
// the call before them opened is committed before they begin, and each of
// their transactions is stored at once, even one that would land in a
// group.
TEST_F(ServiceTest, PostedOperationsAndTicksHoldNoGroup) {
  give(kAnn, 0);
  asio::thread_pool pool(1);
  auto service = make_service(pool);
  Committed seen(dir / "qev.db");  // the casino's thread's
  std::vector<std::string> found;
  const PostedOneMore posted{&seen, &found};
  call_and_wait(service, OneMoreThenPost{OneMore{&seen, std::make_shared<Told>()}, service.get(), posted});
  call_and_wait(service, OneMore{&seen, std::make_shared<Told>()});  // after the two posted
  EXPECT_EQ(found, (std::vector<std::string>{"began alone", "stored at once", "began alone", "stored at once"}));
  EXPECT_EQ(chips_of(kAnn), 4);
}

// A member's single-player round, as a member's request hands it to the
// casino: dice, or a blackjack hand that may stay open with its stake at
// risk. Its answer is its round's when the group's word is good, else the
// failure, as the request loop answers. With `fail_commit`, the group's
// COMMIT after the `last`-th of those run fails.
struct MemberRound {
  std::string uid;
  bool blackjack;
  std::shared_ptr<std::optional<Status>> told;
  FaultInjector* fail_commit = nullptr;
  int* ran = nullptr;
  int last = 0;
  void operator()(Casino& c) const {
    const ledger::CasinoSession& s = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
    const requests::Bet bet = blackjack ? requests::Bet(requests::bet::Blackjack{400})
                                        : requests::Bet(requests::bet::Dice{300, 5'000, true});
    requests::casino_req::Play play{poker::casino::commit(s.seed), poker::fair::test_seed(s.nonce), bet};
    const Reply r = handle(c, Asker{uid, false, 15, 0},
                           requests::ToServer(requests::to_server::Casino{requests::CasinoReq(std::move(play))}));
    const bool played = std::holds_alternative<poker::PokerMsg>(r);
    c.group.when_landed([told = told, played](const Status& s) {
      *told = !s ? s : played ? Status{} : Status(fail(Error("refused")));
    });
    if (fail_commit && ++*ran == last) fail_commit->fail_at(1);
  }
};

// What a restart would give a member back: bank, held and at risk.
struct Owned {
  std::uint64_t* total;
  std::vector<std::string> uids;
  void operator()(Casino& c) const {
    auto conn = c.env.db.lock();
    const auto at_risk = db::meta_read(conn, "casino_at_risk");
    std::map<std::string, std::uint64_t> risked;
    if (at_risk && *at_risk) {
      if (auto map = stored::read<std::map<std::string, std::uint64_t>>(**at_risk)) risked = *map;
    }
    *total = 0;
    for (const std::string& uid : uids) {
      auto r = db::poker_record(conn, uid);
      if (!r || !*r) {
        ADD_FAILURE() << uid << ": no record";
        continue;
      }
      *total += (*r)->record.chips + (*r)->held;
      // The memory the next round works on is the database's.
      if (const ledger::HeldRecord* cached = c.state.records.find(uid)) {
        EXPECT_EQ(cached->record.chips, (*r)->record.chips) << uid;
        EXPECT_EQ(cached->held, (*r)->held) << uid;
      }
      const std::uint64_t held = risked.contains(uid) ? risked.at(uid) : 0;
      *total += held;
      // What memory has riding is what the database has at risk.
      const ledger::CasinoSession& s = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
      EXPECT_EQ(ledger::riding(s), held) << uid;
    }
  }
};

struct RecoverCasino {
  void operator()(Casino& c) const { recover(c); }
};

// Real rounds of several members in one group whose COMMIT fails: every
// round is taken back (banks, stakes riding in open hands, the at-risk
// books, the caches), none is answered as played, and the next rounds are
// played and stored.
TEST_F(ServiceTest, AFailedGroupOfRoundsTakesEveryRoundBack) {
  const std::vector<std::string> members{kAnn, kBob, kCat, kDan};
  for (const std::string& uid : members) give(uid, 10'000);
  FaultInjector faults(db);
  asio::thread_pool pool(1);
  auto service = make_service(pool);
  call_and_wait(service, RecoverCasino{});
  std::uint64_t owned = 0;
  call_and_wait(service, Owned{&owned, members});
  ASSERT_EQ(owned, 40'000u);

  for (const bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "the COMMIT fails" : "the COMMIT lands");
    std::vector<std::shared_ptr<std::optional<Status>>> told;
    int ran = 0;
    (void)run_queued(*service, 8, [&](int i) {
      told.push_back(std::make_shared<std::optional<Status>>());
      auto stored = std::make_shared<Told>();
      // Every member deals a hand in the group that fails; only two in the
      // next, so that what the others had at risk would show if the failed
      // group had left it in the books.
      auto op = MemberRound{members[static_cast<std::size_t>(i) % 4], i >= (failing ? 4 : 6), told.back(),
                            failing ? &faults : nullptr, &ran, 8};
      // run_queued's callers look for the word of their own Told.
      auto round = [op, stored](Casino& c) {
        op(c);
        c.group.when_landed([stored](const Status& s) { stored->stored = s; });
      };
      return std::make_pair(std::function<void(Casino&)>(round), stored);
    });
    faults.off();
    for (const auto& t : told) {
      ASSERT_TRUE(*t);
      EXPECT_EQ(static_cast<bool>(**t), !failing) << (**t ? "played" : (*t)->error().message());
    }
    call_and_wait(service, Owned{&owned, members});
    if (failing) {
      EXPECT_EQ(owned, 40'000u);
    }
  }
}

// Runs what it is given at once, on the thread that gives it: a caller
// on it resumes wherever the service hands its outcome back.
struct InlineExecutor {
  asio::execution_context* context;
  bool operator==(const InlineExecutor& o) const noexcept { return context == o.context; }
  bool operator!=(const InlineExecutor& o) const noexcept { return context != o.context; }
  asio::execution_context& query(asio::execution::context_t) const noexcept { return *context; }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.always;
  }
  InlineExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
  template <class F>
  void execute(F&& f) const {
    std::forward<F>(f)();
  }
};

struct AddChip {
  void operator()(Casino& c) const {
    ledger::Txn txn = c.txn();
    auto ann = txn.record(kAnn);
    if (!ann) return;
    ++(*ann)->chips;
    txn.changed(kAnn);
    (void)txn.commit_in_group();
  }
};

// A caller may end the service as soon as it resumes (the server's last
// call at shutdown does): the operation's step is over by then, whether
// its outcome was ready at once or with the group's commit.
TEST_F(ServiceTest, ACallerMayEndTheServiceOnceResumed) {
  asio::io_context context;
  const std::function<void(Casino&)> ops[] = {DoNothing{}, AddChip{}};
  for (const auto& op : ops) {
    asio::thread_pool pool(1);
    auto service = make_service(pool);
    std::promise<void> ended;
    asio::co_spawn(
        InlineExecutor{&context},
        [&service, &ended, op]() -> asio::awaitable<void> {
          auto calling = service->call(op);
          co_await std::move(calling);
          service.reset();
          ended.set_value();
        },
        asio::detached);
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    pool.join();
  }
}

}  // namespace qev::casino::testing
