// A member's `poker` request served by the casino through the request loop
// (ServeOnCasino): the casino's handling runs inside her act, and the act
// lasts until what her round stored is committed, which the casino may do
// after other operations have run. So a removal marked while her round is
// in flight waits for that commit: her answer goes out before she hears she
// was removed, and nothing of hers lands after it.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "casino_fixture.hpp"
#include "db/poker.hpp"
#include "poker/fair.hpp"
#include "proto/encoding.hpp"
#include "server/hub/login.hpp"
#include "server/hub/state.hpp"
#include "support/fault_injector.hpp"

namespace qev::conn {

namespace testing {

// Run in the group of the operations before it (while the group holds the
// database lock, so that no other thread's statement comes between): the
// group's COMMIT, the next statement, fails.
struct FailTheGroupsCommit {
  qev::testing::FaultInjector* faults;
  void operator()(casino::Casino&) const { faults->fail_at(1); }
};

}  // namespace testing

namespace {

using namespace testing;
using test::text_at;

class ConnCasinoRoundTest : public ConnCasinoTest {
 protected:
  // Whether a session of the member is marked removed.
  bool marked(const std::string& member) {
    auto state = hub().state.lock();
    for (hub::SessionId id : state->sessions.of(member)) {
      if (state->sessions.at(id).standing->removed()) return true;
    }
    return false;
  }
  static std::string casino_request(std::string_view req) {
    return R"({"op":"poker","msg":{"op":"casino","req":)" + std::string(req) + "}}";
  }
  // The member's casino opened: the commitment of her next round.
  std::string open_casino(test::QevClient& member, std::uint64_t id) {
    const auto opened = run(member.ask(id, casino_request(R"({"do":"open"})")));
    EXPECT_TRUE(opened && opened->type == "poker") << (opened ? opened->body : opened.error().chain());
    if (!opened) return {};
    return test::text_at(opened->body, {"ev", "msg", "res", "view", "commit"}).value_or("");
  }
  static std::string dice_round(const std::string& commit, std::uint64_t seed) {
    return casino_request(R"({"do":"play","commit":")" + commit + R"(","seed":")" +
                          encoding::hex_lower(poker::fair::test_seed(seed)) +
                          R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}})");
  }
  const std::chrono::milliseconds limit_ = test::scaled(std::chrono::milliseconds(20'000));
};

TEST_F(ConnCasinoRoundTest, ARemovalMarkedWhileHerRoundIsInFlightWaitsForItsCommit) {
  auto carol = logged_in();
  const std::string id = carol->id();
  const auto opened = run(carol->ask(1, casino_request(R"({"do":"open"})")));
  ASSERT_TRUE(opened && opened->type == "poker") << (opened ? opened->body : opened.error().chain());
  const auto commit = text_at(opened->body, {"ev", "msg", "res", "view", "commit"});
  ASSERT_TRUE(commit) << opened->body;

  // Her round waits behind an operation that holds the casino, and another
  // queued behind her round keeps the casino's group of operations open
  // once the round has landed in it: the round is in flight, uncommitted.
  std::promise<void> first, second;
  auto holding = hold_casino(first.get_future().share());
  ASSERT_EQ(holding.wait_for(limit_), std::future_status::ready);
  ASSERT_TRUE(run(carol->send(2, casino_request(R"({"do":"play","commit":")" + *commit + R"(","seed":")" +
                                                encoding::hex_lower(poker::fair::test_seed(7)) +
                                                R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}})"))));
  ASSERT_TRUE(casino_waits_for(1)) << "her round never reached the casino";
  // What she hears from here on: her answer and the notice (the casino's
  // pushes aside).
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> frames;
  };
  auto heard = std::make_shared<Heard>();
  auto reading = asio::co_spawn(
      rt_.strand(),
      [app = carol.get(), heard]() -> asio::awaitable<void> {
        for (;;) {
          auto frame = co_await app->read();
          if (!frame) co_return;
          if (frame->re == 0 && frame->type == "poker") continue;
          const std::string what = frame->re == 2 ? "round: " + frame->type : frame->type;
          std::lock_guard lock(heard->mutex);
          heard->frames.push_back(what);
          if (what == "kicked") co_return;
        }
      },
      asio::use_future);
  auto holding_again = hold_casino(second.get_future().share());
  ASSERT_TRUE(casino_waits_for(2));
  first.set_value();
  ASSERT_EQ(holding_again.wait_for(limit_), std::future_status::ready);

  // The removal marks her session, then waits for her act; its store
  // touches no database, so only her act can hold it. What lands it runs on
  // a thread of its own, as the request pool would run it.
  struct Lander {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
    ~Lander() {
      keep.reset();
      thread.join();
    }
  } landing;
  auto landed = std::make_shared<std::promise<Status>>();
  auto removing = landed->get_future();
  hub::remove_member(hub_, hub::Removal{.user = id,
                                        .reason = "kicked",
                                        .remover = std::make_shared<hub::Standing>(),
                                        .store = [] { return Result<db::Removed>(db::Removed::stored); },
                                        .post = [io = &landing.io](std::function<void()> work) {
                                          asio::post(*io, std::move(work));
                                        },
                                        .done = [landed](Result<db::Removed> s) {
                                          landed->set_value(s ? Status{} : Status(fail(s.error())));
                                        }});
  ASSERT_TRUE(marked(id));
  EXPECT_EQ(removing.wait_for(200ms), std::future_status::timeout) << "the removal did not wait for her round";
  {
    std::lock_guard lock(heard->mutex);
    EXPECT_TRUE(heard->frames.empty()) << "she was answered before her round was committed";
  }

  second.set_value();
  ASSERT_EQ(removing.wait_for(limit_), std::future_status::ready);
  EXPECT_TRUE(removing.get());
  // Her answer first, then the notice.
  ASSERT_EQ(reading.wait_for(limit_), std::future_status::ready);
  EXPECT_EQ(heard->frames, (std::vector<std::string>{"round: poker", "kicked"}));
  auto stored = db::poker_record(hub().db, id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->record.casino["dice"].rounds, 1u);
}

// A member's round that lands in a group whose COMMIT then fails was taken
// back with the group: it is answered as a failed save is, never as played,
// and her chips and her record are as before it. Her next round plays.
TEST_F(ConnCasinoRoundTest, ARoundWhoseGroupDoesNotCommitIsAnsweredAsAFailedSave) {
  auto carol = logged_in();
  const std::string id = carol->id();
  const std::string commit = open_casino(*carol, 1);
  ASSERT_FALSE(commit.empty());
  const auto before = db::poker_record(hub().db, id);
  ASSERT_TRUE(before);
  qev::testing::FaultInjector faults(hub().db);

  // Her round, then an operation that fails the group's COMMIT, queued
  // behind one that holds the casino: all three share the group.
  std::promise<void> release;
  auto holding = hold_casino(release.get_future().share());
  ASSERT_EQ(holding.wait_for(limit_), std::future_status::ready);
  ASSERT_TRUE(run(carol->send(2, dice_round(commit, 7))));
  ASSERT_TRUE(casino_waits_for(1)) << "her round never reached the casino";
  asio::co_spawn(
      rt_.strand(),
      [service = &casino(), op = FailTheGroupsCommit{&faults}]() -> asio::awaitable<void> {
        auto failing = service->call(op);
        co_await std::move(failing);
      },
      asio::detached);
  ASSERT_TRUE(casino_waits_for(2));
  release.set_value();

  const auto answer = run(carol->reply_to(2));
  {
    auto conn = hub().db.lock();
    EXPECT_TRUE(faults.fired()) << "the COMMIT did not fail";
    faults.off();
  }
  ASSERT_TRUE(answer) << answer.error().chain();
  EXPECT_EQ(answer->type, "error") << "answered as played: " << answer->body;
  EXPECT_EQ(error_of(answer).rfind("bad_request: ", 0), 0u) << error_of(answer);
  auto after = db::poker_record(hub().db, id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->record.chips, before->record.chips);
  EXPECT_EQ(after->record.casino["dice"].rounds, 0u);

  const std::string next = open_casino(*carol, 3);
  const auto played = run(carol->ask(4, dice_round(next, 8)));
  ASSERT_TRUE(played);
  EXPECT_EQ(played->type, "poker") << played->body;
  EXPECT_EQ(db::poker_record(hub().db, id)->record.casino["dice"].rounds, 1u);
}

}  // namespace
}  // namespace qev::conn
