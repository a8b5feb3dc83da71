// Linux: the server started with posix_spawn, its outputs read with poll.
#include "server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qev::test {
namespace {

std::string server_binary() {
  const char* path = std::getenv("QEV_SERVER_BIN");
  return path ? path : "qev-server";
}

// Inherited entries that `env` sets are skipped before its own are added, so A=1 here and A=2
// there leaves just A=2. `unset_env` filters inherited entries alone: a name in both is still set.
std::vector<std::string> environment(const Launch& launch) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    if (launch.env.contains(name)) continue;
    bool drop = false;
    for (const auto& u : launch.unset_env) drop = drop || u == name;
    if (!drop) out.emplace_back(entry);
  }
  for (const auto& [name, value] : launch.env) out.push_back(name + "=" + value);
  return out;
}

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

bool ServerProcess::start() {
  const Launch& launch = launch_;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these descriptors out of other children too. One that inherited a writing
  // end would hold off the end of this server's output.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!launch.stdin_open) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made on 1 and 2 do not carry close-on-exec, so they survive into the program.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!launch.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());

  const std::string binary = server_binary();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // `envp` points into these strings, so they must stay unchanged until the spawn is done.
  std::vector<std::string> env = environment(launch);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child inherits the spawning thread's processors: narrowed for the
  // spawn, then given back.
  cpu_set_t before;
  // When the current mask cannot be read it could not be given back either, so the server then
  // starts unpinned.
  const bool pinned = !launch.cpus.empty() && ::sched_getaffinity(0, sizeof before, &before) == 0;
  if (pinned) {
    cpu_set_t only;
    CPU_ZERO(&only);
    for (int cpu : launch.cpus) CPU_SET(cpu, &only);
    (void)::sched_setaffinity(0, sizeof only, &only);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  if (pinned) (void)::sched_setaffinity(0, sizeof before, &before);
  // The parent's writing ends must go next: while it held them, read() in pump() would never
  // report the end of output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    // posix_spawn returns its error number, so errno is not consulted.
    start_error_ = std::strerror(spawned);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return false;
  }
  process_ = pid;
  outputs_[0] = out_pipe[0];
  outputs_[1] = err_pipe[0];
  return true;
}

// True means that an output is still open, not that something was read: a timeout gives true as
// well, and callers check the deadline themselves. One call reads at most 4096 bytes from each
// output.
bool ServerProcess::pump(std::chrono::steady_clock::time_point until) {
  // An output already closed is -1 here, and poll ignores negative descriptors.
  pollfd fds[2] = {{fd(outputs_[0]), POLLIN, 0}, {fd(outputs_[1]), POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  if (outputs_[0] < 0 && outputs_[1] < 0) return false;
  // Rounds down to whole milliseconds: 0.4 ms left counts as none.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  if (left.count() <= 0) return true;
  // A poll interrupted by a signal ends up here, and the caller simply tries again.
  if (::poll(fds, 2, static_cast<int>(left.count())) < 0) return true;
  for (int i = 0; i < 2; ++i) {
    // poll reports a hang-up without being asked, so a pipe whose writer is gone is still read,
    // first for what it holds and then for its end.
    if (outputs_[i] < 0 || fds[i].revents == 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd(outputs_[i]), buf, sizeof buf);
    if (n > 0) {
      sinks[i]->append(buf, static_cast<std::size_t>(n));
    } else {
      ::close(fd(outputs_[i]));
      outputs_[i] = -1;
    }
  }
  return outputs_[0] >= 0 || outputs_[1] >= 0;
}

std::int64_t ServerProcess::pid() const { return process_ > 0 ? process_ : -1; }

void ServerProcess::signal(int sig) {
  // Once reaped, the process id may belong to another process.
  if (reaped_ || process_ <= 0) return;
  // Tells started_again() and wait() that a death by signal was the test's doing.
  signalled_ = true;
  ::kill(static_cast<pid_t>(process_), sig);
}

void ServerProcess::kill() { signal(SIGKILL); }

// Blocks without a deadline, so callers come here once the outputs have ended or the process was
// killed. Exit status 3 gives 3; SIGKILL gives -1, with foreign_end_ set and "signal 9 (...)" as
// the text.
int ServerProcess::reap() {
  int status = 0;
  ::waitpid(static_cast<pid_t>(process_), &status, 0);
  process_ = -1;
  // The program never ends itself by a signal: one the test did not send
  // came from the system.
  foreign_end_ = WIFSIGNALED(status);
  end_text_ = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"
                                  : "exit status " + std::to_string(WEXITSTATUS(status));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServerProcess::close_outputs() {
  for (std::intptr_t& output : outputs_) {
    if (output >= 0) ::close(fd(output));
    // Marks it closed for pump() and makes a repeated call do nothing.
    output = -1;
  }
}

}  // namespace qev::test
