// The command line of the real qev-server binary: exit statuses, what goes
// to standard output and standard error, and the data folder rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace qev::e2e {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string server_binary() {
  const char* path = std::getenv("QEV_SERVER_BIN");
  return path ? path : "qev-server";
}

// Runs qev-server with `args` in `cwd` and standard input closed, and
// collects its outputs and exit status.
Outcome run_server(const std::vector<std::string>& args, const fs::path& cwd) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  const std::string binary = server_binary();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Outcome outcome;
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return outcome;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qev-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  Outcome run(const std::vector<std::string>& args) { return run_server(args, dir_); }

  fs::path dir_;
};

TEST_F(CliTest, ExitStatusesAndOutputs) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // exactly; for status 2 nothing
    std::string err_start;
  } cases[] = {
      {{"--version"}, 0, "qev-server 0.13.18\n", ""},
      {{"-V"}, 0, "qev-server 0.13.18\n", ""},
      {{"mark-fixed"}, 2, "", "error: "},
      {{"mark-fixed", "#3"}, 2, "", "error: "},
      {{"invite", "--uses", "-1"}, 2, "", "error: "},
      {{"invite", "--hours", "010"}, 2, "", "error: "},
      {{"--frobnicate"}, 2, "", "error: "},
      {{"mark-fixed", "3"}, 1, "", "\nError: there's no server in qev-data\n"},
      {{"mark-fixed", "-4"}, 1, "", "\nError: there's no server in qev-data\n"},
      {{"--data", "elsewhere", "mark-fixed", "1"}, 1, "", "\nError: there's no server in elsewhere\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += " " + a;
    SCOPED_TRACE(joined);
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_TRUE(o.err.starts_with(c.err_start)) << o.err;
    if (c.status == 1) {
      EXPECT_EQ(o.err, c.err_start);
    }
  }
}

TEST_F(CliTest, HelpListsTheCommands) {
  const Outcome o = run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  for (const char* name : {"run", "invite", "owner-invite", "mark-fixed", "links", "--data",
                           "--bind", "--public-host", "--name", "--directory"})
    EXPECT_NE(o.out.find(name), std::string::npos) << name;
}

TEST_F(CliTest, OldDataFolderIsTakenOverBeforeAnySubcommand) {
  fs::create_directories(dir_ / "vorne-data");
  std::ofstream(dir_ / "vorne-data" / "vorne.db") << "old";
  const Outcome o = run({"mark-fixed", "1"});
  // The folder now has a database, so the server is found there.
  EXPECT_EQ(o.err.find("there's no server"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "qev-data" / "vorne.db"));
  EXPECT_FALSE(fs::exists(dir_ / "vorne-data"));
}

}  // namespace
}  // namespace qev::e2e
