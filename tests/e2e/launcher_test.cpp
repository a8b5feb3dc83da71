// The server launcher itself: a program that never started (no output, and
// an end the program never gives itself) is started once more; one that
// failed, or that the test stopped, is not. A stand-in script takes the
// server's place, counting its runs in a file (Linux only: the stand-in is
// a shell script). On Windows the stop reaches a server that has no console.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::e2e {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// Wine makes a new process's console as the process sets itself up, by
// starting the console's host, and on a loaded machine that start fails now
// and then without a word: the server then runs with no console.
TEST(WindowsLauncherTest, TheStopReachesAServerWithNoConsole) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const test::TempDir dir("qev-launcher");
    test::ServerProcess server(
        {.args = {"--bind", "127.0.0.1:0"}, .cwd = dir.path(), .env = {{"QEV_DIRECTORY", "off"}}, .console = false});
    ASSERT_TRUE(server.wait_for_output(test::kBannerEnd)) << server.err();
    server.signal(sig);
    EXPECT_EQ(server.wait(), 0) << server.err();
    EXPECT_TRUE(server.out().ends_with("Shutting down...\n")) << server.out();
  }
}

#else

// The run count goes to $RUNS; then, by $MODE: "crash-once" dies by SIGSEGV
// with no output on its first run only, "crash" on every run, "fail" ends
// with status 1 and no output, "hang" waits to be stopped.
constexpr const char* kStandIn = R"(#!/bin/sh
n=$(cat "$RUNS" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$RUNS"
case "$MODE" in
  crash-once) [ "$n" = 1 ] && kill -SEGV $$; echo "run $n" ;;
  crash) kill -SEGV $$ ;;
  fail) exit 1 ;;
  hang) exec sleep 600 ;;
esac
)";

class LauncherTest : public ::testing::Test {
 protected:
  LauncherTest() {
    const fs::path script = dir_ / "stand-in";
    std::ofstream(script) << kStandIn;
    fs::permissions(script, fs::perms::owner_all);
    if (const char* bin = std::getenv("QEV_SERVER_BIN")) before_ = bin;
    ::setenv("QEV_SERVER_BIN", script.c_str(), 1);
  }
  ~LauncherTest() override {
    if (before_) {
      ::setenv("QEV_SERVER_BIN", before_->c_str(), 1);
    } else {
      ::unsetenv("QEV_SERVER_BIN");
    }
  }

  test::Launch launch(const std::string& mode) const {
    return {.cwd = dir_.path(), .env = {{"MODE", mode}, {"RUNS", (dir_ / "runs").string()}}};
  }
  int runs() const {
    int n = 0;
    std::ifstream(dir_ / "runs") >> n;
    return n;
  }

  test::TempDir dir_{"qev-launcher"};
  std::optional<std::string> before_;
};

TEST_F(LauncherTest, AProgramThatNeverStartedIsStartedOnceMore) {
  // Waiting for its end.
  test::ServerProcess ended(launch("crash-once"));
  EXPECT_EQ(ended.wait(), 0);
  EXPECT_EQ(ended.out(), "run 2\n");
  EXPECT_EQ(runs(), 2);

  // Waiting for its output.
  fs::remove(dir_ / "runs");
  test::ServerProcess awaited(launch("crash-once"));
  EXPECT_TRUE(awaited.wait_for_output("run 2\n"));
  EXPECT_EQ(awaited.wait(), 0);
  EXPECT_EQ(runs(), 2);
}

TEST_F(LauncherTest, OnlyOnceAndNeverForAFailureOrAStop) {
  struct Case {
    const char* mode;
    bool stopped;
    int status;
    int runs;
  } cases[] = {
      {"crash", false, -1, 2},  // started once more, and no more
      {"fail", false, 1, 1},    // a status the program gives itself
      {"hang", true, -1, 1},    // ended by the test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(dir_ / "runs");
    test::ServerProcess process(launch(c.mode));
    if (c.stopped) {
      // The script has counted its run once it runs sleep.
      for (int i = 0; i < 3000 && runs() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      process.kill();
    }
    EXPECT_EQ(process.wait(), c.status);
    EXPECT_EQ(process.err(), "");
    EXPECT_EQ(runs(), c.runs);
  }
}

#endif

}  // namespace
}  // namespace qev::e2e
