// The casino's operations sharing one write transaction: what lands, what is
// taken back and when anyone hears of it, as the service drives the group
// (begin an operation, its transactions, when_landed, commit), here by hand
// on the test's thread. Another connection (Committed) sees only what was
// committed.
#include "casino/ledger/group.hpp"

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../fixture.hpp"
#include "casino/ledger/txn.hpp"
#include "db/open.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "poker/msg/poker_msg.hpp"

namespace qev::casino::testing {
namespace {

// A written-behind key (meta_cache.hpp): it reaches the cache, not the
// database, when its transaction lands.
const std::string kBehind = "casino_all:group-test";

class GroupTest : public CasinoTest {
 protected:
  GroupTest() { casino.group.open_to_operations(); }

  // One operation as the service runs it, and what became of it.
  struct Op {
    int memory = 0;                // changed under a keep()
    int sent = 0;                  // its after step ran
    std::optional<Status> own;     // its transaction's commit
    std::optional<Status> landed;  // when_landed's outcome
    // What its member is told: its own failure, else the group's word.
    bool told_stored() const { return own && *own && landed && *landed; }
  };

  // Moves `chips` from one record to another, counts them in the stored
  // "moved" and in a value written behind, changes memory and sends once
  // stored: the shape of a casino round. With `refused`, the transaction
  // fails after all of its changes.
  void transfer(Casino& c, Op& op, const std::string& from, const std::string& to, std::uint64_t chips,
                bool refused = false) {
    c.group.operation_begins();
    {
      ledger::Txn txn = c.txn();
      auto a = txn.record(from);
      auto b = txn.record(to);
      if (a && b) {
        (*a)->chips -= chips;
        (*b)->chips += chips;
        txn.changed(from);
        txn.changed(to);
      }
      for (const std::string& key : {std::string("moved"), kBehind}) {
        txn.set_meta(key, std::to_string(std::stoull(txn.meta(key).value_or("0")) + chips));
      }
      txn.keep(op.memory);
      op.memory += 1;
      txn.after([&op] { ++op.sent; });
      if (refused) txn.poison(Error("refused"));
      op.own = txn.commit_in_group();
    }
    c.group.when_landed([&op](const Status& s) { op.landed = s; });
  }
  void transfer(Op& op, const std::string& from, const std::string& to, std::uint64_t chips, bool refused = false) {
    transfer(casino, op, from, to, chips, refused);
  }

  std::filesystem::path file() const { return dir / "qev.db"; }
};

// Each operation's transaction is a savepoint: the one refused in the
// middle is taken back alone, and the later ones read what the earlier
// ones stored, from the cache or (with the cache emptied between them)
// from the group's own transaction. Nothing is committed, sent or
// answered before the group's COMMIT, which stores them all at once.
TEST_F(GroupTest, OperationsShareOneCommitAndOneRefusedInTheMiddleIsTakenBackAlone) {
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "records cached" : "records read in the group");
    give(kAnn, 1'000);
    give(kBob, 1'000);
    give(kCat, 1'000);
    set_meta("moved", "0");
    set_meta(kBehind, "0");
    casino.state.meta = ledger::MetaCache();
    Committed seen(file());
    Op a, b, c;
    transfer(a, kAnn, kBob, 100);
    if (!cached) casino.state.records.clear();
    transfer(b, kBob, kCat, 200, /*refused=*/true);
    if (!cached) casino.state.records.clear();
    transfer(c, kCat, kAnn, 400);
    EXPECT_EQ(b.memory, 0) << "taken back at once";
    EXPECT_FALSE(*b.own);

    EXPECT_TRUE(casino.group.open());
    EXPECT_EQ(seen.chips(kAnn), 1'000);
    EXPECT_EQ(seen.chips(kCat), 1'000);
    EXPECT_FALSE(seen.writable()) << "the group holds the write lock";
    EXPECT_EQ(a.sent + c.sent, 0);
    EXPECT_FALSE(a.landed || b.landed || c.landed) << "nobody is answered before the commit";

    ASSERT_TRUE(casino.group.commit());
    EXPECT_FALSE(casino.group.open());
    EXPECT_EQ(seen.chips(kAnn), 1'300);
    EXPECT_EQ(seen.chips(kBob), 1'100);
    EXPECT_EQ(seen.chips(kCat), 600);
    EXPECT_EQ(seen.meta("moved"), "500");
    EXPECT_EQ(meta(kBehind), "500");
    EXPECT_EQ(std::make_tuple(a.memory, b.memory, c.memory), std::make_tuple(1, 0, 1));
    EXPECT_EQ(std::make_tuple(a.sent, b.sent, c.sent), std::make_tuple(1, 0, 1));
    EXPECT_TRUE(a.told_stored() && c.told_stored());
    EXPECT_FALSE(b.told_stored());
    expect_cached_as_stored(casino, db);
  }
}

// A COMMIT that fails takes every operation of the group back: memory
// (newest first), the records cached and the values the meta cache had,
// including those written behind; none is answered as stored and no after
// step runs. The messages sent meanwhile still go, once the group is over.
// The next operation works on what is stored.
TEST_F(GroupTest, AFailedCommitTakesEveryOperationBack) {
  give(kAnn, 1'000);
  give(kBob, 1'000);
  set_meta("moved", "5");
  FaultInjector faults(db);  // before the group holds the lock
  Committed seen(file());
  // Known to the caches before the group: what they must hold again.
  {
    ledger::Txn txn = casino.txn();
    ASSERT_TRUE(txn.record(kAnn).ok());
    EXPECT_EQ(txn.meta("moved"), "5");
  }
  ASSERT_TRUE(casino.group.commit());

  Op a, b;
  int order = 0, first_undone = 0;
  transfer(a, kAnn, kBob, 100);
  casino.env.sender.to_member(kAnn, poker::PokerMsg(poker::msg::Staff{}));
  {
    // The memory the second one changes is put back before the first's.
    ledger::Txn txn = casino.txn();
    txn.undo([&] { first_undone = first_undone ? first_undone : 2; });
    (void)txn.commit_in_group();
  }
  transfer(b, kBob, kAnn, 300);
  casino.group.operation_begins();
  {
    ledger::Txn txn = casino.txn();
    txn.undo([&] { first_undone = first_undone ? first_undone : 3; ++order; });
    (void)txn.commit_in_group();
  }
  EXPECT_TRUE(sender.sent.empty()) << "a message waits for the group";

  faults.fail_at(1);  // the COMMIT's first step
  const Status committed = casino.group.commit();
  faults.off();
  ASSERT_FALSE(committed);
  EXPECT_EQ(first_undone, 3);
  EXPECT_EQ(seen.chips(kAnn), 1'000);
  EXPECT_EQ(seen.chips(kBob), 1'000);
  EXPECT_EQ(chips_of(kAnn) + chips_of(kBob), 2'000);
  EXPECT_EQ(std::make_tuple(a.memory, b.memory, a.sent, b.sent), std::make_tuple(0, 0, 0, 0));
  ASSERT_TRUE(a.landed && b.landed);
  EXPECT_FALSE(*a.landed);
  EXPECT_FALSE(*b.landed);
  EXPECT_EQ(sender.sent.size(), 1u) << "the message goes, as it would have without the group";
  // The caches as the database is: the value read before, the one read in
  // the group (missing), and nothing left to write behind.
  const auto* moved = casino.state.meta.find("moved");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(*moved, std::optional<std::string>("5"));
  const auto* behind = casino.state.meta.find(kBehind);
  ASSERT_NE(behind, nullptr);
  EXPECT_EQ(*behind, std::nullopt);
  EXPECT_FALSE(casino.state.meta.dirty());
  expect_cached_as_stored(casino, db);

  Op again;
  transfer(again, kAnn, kBob, 100);
  ASSERT_TRUE(casino.group.commit());
  EXPECT_EQ(seen.chips(kAnn), 900);
  EXPECT_EQ(seen.meta("moved"), "105");
  EXPECT_TRUE(again.told_stored());
}

// An operation that landed a transaction in a group which then ended under
// it without storing it (a database call on the casino's thread commits the
// group, and that COMMIT fails) is told it was not stored, whatever its
// later transactions do: none more, one that lands in the next group, one
// stored at once. Each later transaction is stored all the same, and the
// next operation starts with nothing held against it.
TEST_F(GroupTest, AnOperationWhoseEarlierTransactionWasLostIsNeverToldItWasStored) {
  enum class Later { none, in_group, at_once };
  const struct {
    const char* name;
    Later later;
  } cases[] = {{"nothing after", Later::none},
               {"a later transaction in the next group", Later::in_group},
               {"a later transaction stored at once", Later::at_once}};
  FaultInjector faults(db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    give(kAnn, 1'000);
    give(kBob, 1'000);
    Op op;
    casino.group.operation_begins();
    {
      ledger::Txn txn = casino.txn();
      auto ann = txn.record(kAnn);
      ASSERT_TRUE(ann);
      (*ann)->chips -= 100;
      txn.changed(kAnn);
      txn.keep(op.memory);
      op.memory = 1;
      ASSERT_TRUE(txn.commit_in_group());
    }
    ASSERT_TRUE(casino.group.open());
    faults.fail_at(1);  // the COMMIT's first step
    (void)db::meta_get(db, "anything");
    faults.off();
    ASSERT_FALSE(casino.group.open()) << "the read did not end the group";
    EXPECT_EQ(op.memory, 0) << "not taken back";
    if (c.later != Later::none) {
      ledger::Txn txn = casino.txn();
      auto bob = txn.record(kBob);
      ASSERT_TRUE(bob);
      (*bob)->chips += 1;
      txn.changed(kBob);
      ASSERT_TRUE(c.later == Later::at_once ? txn.commit() : txn.commit_in_group());
    }
    casino.group.when_landed([&op](const Status& s) { op.landed = s; });
    ASSERT_TRUE(casino.group.commit());
    ASSERT_TRUE(op.landed);
    EXPECT_FALSE(*op.landed) << "told it was stored";
    EXPECT_EQ(chips_of(kAnn), 1'000);
    EXPECT_EQ(chips_of(kBob), c.later == Later::none ? 1'000 : 1'001);

    Op next;
    transfer(next, kAnn, kBob, 10);
    ASSERT_TRUE(casino.group.commit());
    EXPECT_TRUE(next.told_stored());
  }
}

// A failure at any point SQLite checks in, across a group of three
// operations and its COMMIT (some failures take SQLite's whole transaction
// with them, and the group with it): every operation lands whole or not at
// all, and it is answered as stored, its memory kept and its message sent
// exactly when it is in the database. No chip is made or lost.
TEST_F(GroupTest, AFailureAnywhereLandsWholeOperationsAndTellsOnlyOfThose) {
  FaultInjector faults(db);
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    give(kAnn, 1'000);
    give(kBob, 1'000);
    give(kCat, 1'000);
    set_meta("moved", "0");
    set_meta(kBehind, "0");
    Casino c{Env{db, clock, random, sender, staff}};
    c.group.open_to_operations();
    Op ops[3];
    faults.fail_at(k);
    transfer(c, ops[0], kAnn, kBob, 100);
    transfer(c, ops[1], kBob, kCat, 200);
    transfer(c, ops[2], kCat, kAnn, 400);
    (void)c.group.commit();
    faults.off();
    // Which landed, read from the stored chips: the three amounts tell
    // every combination apart.
    const std::int64_t ann = chips_of(kAnn), bob = chips_of(kBob), cat = chips_of(kCat);
    EXPECT_EQ(ann + bob + cat, 3'000);
    int which = -1;
    for (int m = 0; m < 8; ++m) {
      const int x = m & 1, y = (m >> 1) & 1, z = (m >> 2) & 1;
      if (ann == 1'000 - 100 * x + 400 * z && bob == 1'000 + 100 * x - 200 * y && cat == 1'000 + 200 * y - 400 * z) {
        which = m;
      }
    }
    ASSERT_NE(which, -1) << "no set of whole operations stores " << ann << ", " << bob << ", " << cat;
    const bool landed[3] = {(which & 1) != 0, (which & 2) != 0, (which & 4) != 0};
    const bool first = landed[0], second = landed[1], third = landed[2];
    const int moved = (first ? 100 : 0) + (second ? 200 : 0) + (third ? 400 : 0);
    EXPECT_EQ(db::meta_get(db, "moved"), std::to_string(moved));
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ops[i].told_stored(), landed[i]);
      EXPECT_EQ(ops[i].memory, landed[i] ? 1 : 0);
      EXPECT_EQ(ops[i].sent, landed[i] ? 1 : 0);
    }
    EXPECT_EQ(c.state.meta.find(kBehind) ? c.state.meta.find(kBehind)->value_or("0") : "0",
              std::to_string(moved));
    expect_cached_as_stored(c, db);
    if (!faults.fired()) {
      EXPECT_TRUE(first && second && third);
      break;
    }
    ASSERT_LT(k, 2'000u);
  }
}

// The group holds the database lock, and any other use of it on the
// casino's thread commits the group first; inside a transaction it fails
// as it would without a group.
TEST_F(GroupTest, ADatabaseCallOnTheThreadCommitsTheGroupFirst) {
  give(kAnn, 1'000);
  Op a;
  transfer(a, kAnn, kBob, 100);
  ASSERT_TRUE(casino.group.open());
  EXPECT_EQ(chips_of(kAnn), 900);  // a read through the Db: the group went first
  EXPECT_FALSE(casino.group.open());
  EXPECT_EQ(a.sent, 1);
  EXPECT_TRUE(a.told_stored());

  ledger::Txn txn = casino.txn();
  EXPECT_TRUE(casino.group.open());
  EXPECT_THROW((void)db.lock(), std::logic_error);
  EXPECT_TRUE(casino.group.open()) << "a transaction under way keeps it";
}

// The group's lock is the thread's that opened it: another thread may
// neither join it nor commit it.
TEST_F(GroupTest, AGroupIsTheThreadsThatOpenedIt) {
  give(kAnn, 1'000);
  Op a;
  transfer(a, kAnn, kBob, 100);
  ASSERT_TRUE(casino.group.open());
  auto elsewhere = std::async(std::launch::async, [this] {
    int thrown = 0;
    try {
      ledger::Txn txn = casino.txn();
    } catch (const std::logic_error&) {
      ++thrown;
    }
    try {
      (void)casino.group.commit();
    } catch (const std::logic_error&) {
      ++thrown;
    }
    return thrown;
  });
  EXPECT_EQ(elsewhere.get(), 2);
  ASSERT_TRUE(casino.group.commit());
  EXPECT_TRUE(a.told_stored());
}

// A casino that ends while another thread holds its group (an executor
// stopped with operations queued) neither commits the group nor gives its
// lock back from the wrong thread, nor waits for that lock to store its
// books: it ends, and what the group held is not stored. Its database is
// left locked for good, so it is one of its own, never closed.
TEST_F(GroupTest, ACasinoEndingWhileAnotherThreadHoldsItsGroupLeavesTheGroup) {
  // Kept reachable to the end, as the group keeps what it holds.
  static std::vector<std::unique_ptr<db::Db>>* kept = new std::vector<std::unique_ptr<db::Db>>;
  db::Db* own = kept->emplace_back(std::make_unique<db::Db>(std::move(*db::open(dir / "own.db")))).get();
  ASSERT_TRUE(db::save_poker_record(*own, kAnn, db::fresh_poker_record(), 0));
  auto* c = new Casino(Env{*own, clock, random, sender, staff});
  c->group.open_to_operations();
  // The thread that holds the group outlives the casino, as a stopped
  // executor's does until it is joined (a thread's id may be another's
  // once it has ended).
  std::promise<void> landed, ended;
  std::thread holder([c, &landed, done = ended.get_future()] {
    c->group.operation_begins();
    {
      ledger::Txn txn = c->txn();
      auto ann = txn.record(kAnn);
      if (ann) {
        (*ann)->chips = 1;
        txn.changed(kAnn);
        txn.set_meta(kBehind, "1");  // books the casino's end would store
        (void)txn.commit_in_group();
      }
    }
    landed.set_value();
    done.wait();
  });
  landed.get_future().wait();
  ASSERT_TRUE(c->group.open());
  auto ending = std::async(std::launch::async, [c] { delete c; });
  const bool over = ending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  ended.set_value();
  holder.join();
  if (!over) {
    ADD_FAILURE() << "the casino's end waited for the lock its group holds";
    std::abort();
  }
  Committed seen(dir / "own.db");
  EXPECT_EQ(seen.chips(kAnn), 100'000);
}

// The group's COMMIT leaves a long log unfolded (its answers wait for it),
// and the commit where no operation waits folds it once they are out.
TEST_F(GroupTest, OnlyACommitNobodyWaitsForFoldsTheLog) {
  ASSERT_TRUE(db.fold_log_apart());
  const auto size = [this] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file(), ec);
    return ec ? std::uintmax_t{0} : n;
  };
  // Past the log's bound (kLogPagesMost pages) in one group, short of its cap.
  const std::string big(9 << 20, 'x');
  const std::uintmax_t before = size();
  const auto store = [&](const char* key, const std::string& value) {
    casino.group.operation_begins();
    ledger::Txn txn = casino.txn();
    txn.set_meta(key, value);
    ASSERT_TRUE(txn.commit_in_group());
  };
  store("big", big);
  ASSERT_TRUE(casino.group.commit());  // operations wait
  EXPECT_LT(size(), before + big.size()) << "folded while operations waited";
  store("small", "x");
  ASSERT_TRUE(casino.group.commit(false));
  EXPECT_GE(size(), before + big.size()) << "not folded with nobody waiting";
}

}  // namespace
}  // namespace qev::casino::testing
