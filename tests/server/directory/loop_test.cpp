#include "server/directory/loop.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/log.hpp"
#include "fake_community.hpp"
#include "keys.hpp"
#include "proto/vanity.hpp"
#include "support/manual_clock.hpp"

namespace qev::directory {
namespace {

using namespace std::chrono_literals;
using qev::testing::ManualClock;
using testing::FakeCommunity;
using Seconds = std::chrono::seconds;

struct CapturedLog final : log::Sink {
  std::vector<std::pair<log::Level, std::string>> lines;
  void write(log::Level level, std::string_view line) override {
    lines.emplace_back(level, std::string(line));
  }
};

// The home service as the task sees it: each post waits until the test
// answers it.
struct FakeHome {
  std::shared_ptr<Mailbox<AnnounceOutcome>> answers = std::make_shared<Mailbox<AnnounceOutcome>>();
  std::vector<SignedAnnounce> posted;
};

asio::awaitable<AnnounceOutcome> answer_when_told(FakeHome* home, std::shared_ptr<Clock> clock,
                                                  SignedAnnounce body) {
  home->posted.push_back(std::move(body));
  auto wait = home->answers->receive(*clock, std::nullopt);
  auto got = co_await std::move(wait);
  if (!got.item) co_return fail(std::string("the test ended before answering"));
  co_return std::move(*got.item);
}

constexpr std::string_view kUrl = "https://home.test/";
constexpr std::string_view kHost = "home.test";

stored::AnnounceReply reply_taking(std::vector<std::string> taken = {}) {
  stored::AnnounceReply r;
  r.taken = std::move(taken);
  return r;
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<CapturedLog>();
    log::install(*log::Filter::parse("qev_server::directory=debug,off"), log_);
    community_->codes = {"abc"};
  }
  void TearDown() override {
    handle_.reset();
    community_.reset();
    // A post still waiting for its answer holds the task, and the task the
    // answers' mailbox: left so, the task is never unwound, and on Windows
    // the end of the I/O context waits for it for ever.
    home_.answers->close();
    settle();
    log::uninstall();
  }

  void start_task(std::stop_token stop = {}) {
    LoopSetup setup{community_, std::string(kUrl), testing::p256_signer(), clock_,
                    [home = &home_, clock = clock_](SignedAnnounce body) {
                      return answer_when_told(home, clock, std::move(body));
                    },
                    std::move(stop)};
    handle_ = start(io_.get_executor(), std::move(setup));
    settle();
  }

  // Runs everything that is ready; time stands still.
  void settle() {
    io_.restart();
    while (io_.poll() > 0) {
    }
  }
  void pass(std::chrono::steady_clock::duration d) {
    clock_->advance(d);
    settle();
  }
  void answer(AnnounceOutcome outcome) {
    ASSERT_TRUE(home_.answers->send(std::move(outcome)));
    settle();
  }
  std::optional<std::chrono::steady_clock::duration> delay() const { return clock_->next_alarm_in(); }

  // Starts a worker (it runs at the next settle); its outcome lands in the
  // returned cell.
  std::shared_ptr<std::optional<AnnounceOutcome>> ask() {
    auto cell = std::make_shared<std::optional<AnnounceOutcome>>();
    asio::co_spawn(
        io_,
        [](DirectoryHandle handle,
           std::shared_ptr<std::optional<AnnounceOutcome>> cell) -> asio::awaitable<void> {
          auto asked = worker(std::move(handle));
          *cell = co_await std::move(asked);
        }(*handle_, cell),
        asio::detached);
    return cell;
  }

  std::vector<std::string> lines_at(log::Level level) const {
    std::vector<std::string> out;
    for (const auto& [l, text] : log_->lines)
      if (l == level) out.push_back(text);
    return out;
  }

  asio::io_context io_;
  // The monotonic clock an hour past its zero, the wall clock as far on.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(
      Instant{} + std::chrono::hours(1), ManualClock::kStartUnixMs + 3'600'000);
  std::shared_ptr<FakeCommunity> community_ = std::make_shared<FakeCommunity>();
  FakeHome home_;
  std::optional<DirectoryHandle> handle_;
  std::shared_ptr<CapturedLog> log_;
};

TEST_F(LoopTest, AnnouncesAfterFiveSecondsThenOnlyWhatChanged) {
  start_task();
  EXPECT_EQ(delay(), Seconds(5));
  pass(4s);
  EXPECT_TRUE(home_.posted.empty());
  pass(1s);
  ASSERT_EQ(home_.posted.size(), 1u);
  EXPECT_EQ(home_.posted[0].payload,
            R"({"ts":)" + std::to_string(clock_->unix_ms()) +
                R"(,"host":"example.org","port":7766,"name":"","members":3,"online":1,"codes":["abc"]})");
  answer(reply_taking());
  EXPECT_EQ(delay(), Seconds(60));
  EXPECT_EQ(community_->settings["directory_listed"], "1");
  EXPECT_EQ(lines_at(log::Level::info),
            std::vector<std::string>{"qev_server::directory: home.test lists this server's invites"});

  pass(60s);  // nothing changed but the time
  EXPECT_EQ(home_.posted.size(), 1u);
  EXPECT_EQ(delay(), Seconds(60));

  community_->online = 2;  // the online count alone is a change
  pass(60s);
  EXPECT_EQ(home_.posted.size(), 2u);
  answer(reply_taking());
  EXPECT_EQ(delay(), Seconds(60));
}

TEST_F(LoopTest, UnchangedListingGoesOutAgainAfterSixHours) {
  start_task();
  pass(5s);
  answer(reply_taking());
  // Passes every 60 s; the 360th comes exactly 21,600 s after the success.
  for (int i = 1; i < 360; ++i) pass(60s);
  EXPECT_EQ(home_.posted.size(), 1u);
  pass(60s);
  EXPECT_EQ(home_.posted.size(), 2u);
}

TEST_F(LoopTest, NothingToListNeverContactsTheHomeService) {
  community_->codes.clear();
  start_task();
  pass(5s);
  EXPECT_TRUE(home_.posted.empty());
  EXPECT_EQ(delay(), Seconds(60));

  auto asked = ask();  // answered at once, without a post
  settle();
  ASSERT_TRUE(asked->has_value());
  ASSERT_TRUE(**asked);
  EXPECT_EQ(***asked, stored::AnnounceReply{});
  EXPECT_TRUE(home_.posted.empty());
}

TEST_F(LoopTest, LastListedInviteGoneIsAnnouncedOnceThenSilence) {
  community_->codes.clear();
  community_->settings["directory_listed"] = "1";
  start_task();
  pass(5s);
  ASSERT_EQ(home_.posted.size(), 1u);
  EXPECT_NE(home_.posted[0].payload.find(R"("codes":[])"), std::string::npos);
  answer(reply_taking());
  EXPECT_EQ(community_->settings["directory_listed"], "0");
  EXPECT_EQ(lines_at(log::Level::info),
            std::vector<std::string>{
                "qev_server::directory: home.test no longer lists this server's invites"});
  for (int i = 0; i < 400; ++i) pass(60s);
  EXPECT_EQ(home_.posted.size(), 1u);
}

TEST_F(LoopTest, FailuresBackOffAndAreLoggedOnceUntilTheyChange) {
  start_task();
  const std::string failure = "couldn't reach home.test: refused";
  pass(5s);
  answer(fail(failure));
  EXPECT_EQ(delay(), Seconds(30));
  pass(30s);
  answer(fail(failure));
  EXPECT_EQ(delay(), Seconds(60));
  pass(60s);
  answer(fail(failure));
  EXPECT_EQ(delay(), Seconds(60));
  const std::string line = "qev_server::directory: telling home.test about this server's invites: " + failure;
  EXPECT_EQ(lines_at(log::Level::warn), std::vector<std::string>{line});
  EXPECT_EQ(lines_at(log::Level::debug), (std::vector<std::string>{line, line}));

  pass(60s);
  answer(fail(std::string("home.test said: busy\nforged line")));
  EXPECT_EQ(lines_at(log::Level::warn).size(), 2u);
  EXPECT_EQ(lines_at(log::Level::warn).back(),
            "qev_server::directory: telling home.test about this server's invites: "
            "home.test said: busy\\nforged line");

  pass(60s);
  EXPECT_EQ(home_.posted.size(), 5u);  // a failure forgets what was sent
  answer(reply_taking());
  pass(60s);
  community_->online = 7;
  pass(60s);
  answer(reply_taking());
  auto infos = lines_at(log::Level::info);
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "qev_server::directory: home.test can be reached again"), 1);
  EXPECT_EQ(delay(), Seconds(60));
}

TEST_F(LoopTest, IconGoesOutSoonWhenTheHomeServiceAsksForIt) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("qev-loop-icon-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(folder);
  const std::string id = "00112233445566778899aabbccddeeff";
  const std::string png = std::string("\x89PNG\r\n\x1A\n") + "pixels";
  std::ofstream(folder / id, std::ios::binary) << png;
  community_->files = folder;
  community_->settings["icon"] = id;

  start_task();
  pass(5s);
  ASSERT_EQ(home_.posted.size(), 1u);
  EXPECT_EQ(home_.posted[0].payload.find("\"icon\":"), std::string::npos);
  stored::AnnounceReply wants;
  wants.want_icon = true;
  answer(wants);
  EXPECT_EQ(delay(), Seconds(2));
  pass(2s);
  ASSERT_EQ(home_.posted.size(), 2u);
  EXPECT_NE(home_.posted[1].payload.find("\"icon\":\"iVBORw0KGgpwaXhlbHM\""), std::string::npos)
      << home_.posted[1].payload;
  answer(wants);  // the image went out: no further round for it
  EXPECT_EQ(delay(), Seconds(60));
  // The next listing leaves the image out again, which differs from the one
  // sent, so it goes out once more.
  pass(60s);
  ASSERT_EQ(home_.posted.size(), 3u);
  EXPECT_EQ(home_.posted[2].payload.find("\"icon\":"), std::string::npos);
  answer(reply_taking());
  EXPECT_EQ(delay(), Seconds(60));
  pass(60s);
  EXPECT_EQ(home_.posted.size(), 3u);
  std::filesystem::remove_all(folder);
}

TEST_F(LoopTest, NotifyBringsTheNextPassTwoSecondsLater) {
  start_task();
  pass(5s);
  answer(reply_taking());
  pass(10s);
  community_->codes.insert(community_->codes.begin(), "fresh");
  notify(*handle_);
  notify(*handle_);  // a burst makes one announcement
  settle();
  EXPECT_EQ(delay(), Seconds(2));
  pass(2s);
  ASSERT_EQ(home_.posted.size(), 2u);
  EXPECT_NE(home_.posted[1].payload.find(R"("codes":["fresh","abc"])"), std::string::npos);
  answer(reply_taking());
  EXPECT_EQ(delay(), Seconds(60));
  EXPECT_EQ(home_.posted.size(), 2u);
}

TEST_F(LoopTest, WorkerAlwaysMakesAPostAndGetsItsReply) {
  community_->codes = {"abc", "def"};
  start_task();
  pass(5s);
  answer(reply_taking());
  auto first = ask();
  auto second = ask();
  settle();
  ASSERT_EQ(home_.posted.size(), 2u);  // unchanged, but someone waits
  EXPECT_FALSE(first->has_value());
  answer(reply_taking({"abc"}));
  ASSERT_TRUE(first->has_value() && second->has_value());
  EXPECT_EQ((**first)->taken, std::vector<std::string>{"abc"});
  EXPECT_EQ((**second)->taken, std::vector<std::string>{"abc"});
  // Taken codes are no longer listed, so the next listing leaves them out.
  EXPECT_EQ(community_->codes, std::vector<std::string>{"def"});

  // An asker that comes while a pass waits for the home service starts the
  // next pass as soon as that one ends.
  auto third = ask();
  settle();
  ASSERT_EQ(home_.posted.size(), 3u);
  auto fourth = ask();
  settle();
  answer(reply_taking());
  EXPECT_TRUE(third->has_value());
  EXPECT_FALSE(fourth->has_value());
  ASSERT_EQ(home_.posted.size(), 4u);
  answer(reply_taking());
  EXPECT_TRUE(fourth->has_value());
}

TEST_F(LoopTest, WorkerGetsTheFailureText) {
  start_task();
  auto asked = ask();
  settle();
  answer(fail(std::string("couldn't reach home.test: timed out")));
  ASSERT_TRUE(asked->has_value());
  ASSERT_FALSE(**asked);
  EXPECT_EQ((**asked).error(), "couldn't reach home.test: timed out");
}

TEST_F(LoopTest, WorkerGivesUpAfterTwentyFiveSeconds) {
  start_task();
  pass(5s);  // a pass that now waits for the home service
  auto asked = ask();
  settle();
  pass(24s);
  EXPECT_FALSE(asked->has_value());
  pass(1s);
  ASSERT_TRUE(asked->has_value());
  EXPECT_EQ((**asked).error(), "home.test took too long to answer");
  answer(reply_taking());  // the late answer of the first pass
  ASSERT_EQ(home_.posted.size(), 2u);  // the asker's request still made its pass
  answer(reply_taking());
}

TEST_F(LoopTest, VanityRefusalIsLoggedWithTheHomeServicesName) {
  community_->settings["vanity"] = "den";
  start_task();
  pass(5s);
  stored::AnnounceReply refused;
  refused.vanity_refused = "someone else has it";
  answer(refused);
  const auto warns = lines_at(log::Level::warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0], "qev_server::directory: " + std::string(kHomeHost) +
                          " wouldn't give this server its own code: someone else has it");
}

TEST_F(LoopTest, TaskEndsWhenTheServerIsGone) {
  start_task();
  pass(5s);
  answer(reply_taking());
  community_.reset();
  auto asked_late = ask();
  settle();
  ASSERT_TRUE(asked_late->has_value());
  EXPECT_EQ((**asked_late).error(), "the server is stopping");
  EXPECT_FALSE(delay());  // no alarm left: the task has ended
  auto after = ask();
  settle();
  ASSERT_TRUE(after->has_value());
  EXPECT_EQ((**after).error(), "the server is stopping");
}

// The server's end stops the task wherever it waits, a post to the home
// service included: the post goes on by itself, and whoever waited for
// the task hears that the server is stopping.
TEST_F(LoopTest, AStopEndsTheTaskAtOnceWhereverItWaits) {
  for (const bool posting : {false, true}) {
    SCOPED_TRACE(posting);
    std::stop_source stop;
    start_task(stop.get_token());
    if (posting) pass(5s);
    ASSERT_EQ(home_.posted.size(), posting ? 1u : 0u);
    auto asked = ask();
    settle();
    EXPECT_FALSE(asked->has_value());

    stop.request_stop();
    settle();
    ASSERT_TRUE(asked->has_value());
    EXPECT_EQ((**asked).error(), "the server is stopping");
    // Either way a post is out: the one its timer started, or the asker's.
    ASSERT_EQ(home_.posted.size(), 1u);
    ASSERT_TRUE(community_.use_count() == 1) << "the task holds the server no more";
    answer(reply_taking());  // the post ends later, alone
    EXPECT_TRUE(community_->settings.empty()) << "its outcome is dropped";
    EXPECT_FALSE(delay());  // no alarm left: the task has ended
    home_.posted.clear();
    handle_.reset();
  }
}

TEST_F(LoopTest, TaskEndsWhenEveryHandleIsGone) {
  start_task();
  EXPECT_TRUE(delay());
  handle_.reset();
  settle();
  EXPECT_FALSE(delay());
  EXPECT_TRUE(home_.posted.empty());
}

}  // namespace
}  // namespace qev::directory
