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

}  // namespace

std::uint16_t banner_port(const std::string& out) {
  const auto at = out.find("is running on UDP ");
  const auto line_end = out.find('\n', at);
  const auto colon = out.rfind(':', line_end);
  return static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1, line_end - colon - 1)));
}

ServerProcess::ServerProcess(const Launch& launch) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!launch.stdin_open) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!launch.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());

  const std::string binary = server_binary();
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = environment(launch);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child inherits the spawning thread's processors: narrowed for the
  // spawn, then given back.
  cpu_set_t before;
  const bool pinned = !launch.cpus.empty() && ::sched_getaffinity(0, sizeof before, &before) == 0;
  if (pinned) {
    cpu_set_t only;
    CPU_ZERO(&only);
    for (int cpu : launch.cpus) CPU_SET(cpu, &only);
    (void)::sched_setaffinity(0, sizeof only, &only);
  }
  const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  if (pinned) (void)::sched_setaffinity(0, sizeof before, &before);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    reaped_ = true;
    return;
  }
  fds_[0] = out_pipe[0];
  fds_[1] = err_pipe[0];
}

ServerProcess::~ServerProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The dead process's pipes are at their end: the reader is finishing.
  if (reader_.valid()) reader_.wait();
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

bool ServerProcess::pump(std::chrono::steady_clock::time_point until) {
  pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  if (fds_[0] < 0 && fds_[1] < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  if (left.count() <= 0) return true;
  if (::poll(fds, 2, static_cast<int>(left.count())) < 0) return true;
  for (int i = 0; i < 2; ++i) {
    if (fds_[i] < 0 || fds[i].revents == 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds_[i], buf, sizeof buf);
    if (n > 0) {
      sinks[i]->append(buf, static_cast<std::size_t>(n));
    } else {
      ::close(fds_[i]);
      fds_[i] = -1;
    }
  }
  return fds_[0] >= 0 || fds_[1] >= 0;
}

bool ServerProcess::wait_for_output(std::string_view text, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    if (!pump(until)) return out_.find(text) != std::string::npos;
  }
  return true;
}

void ServerProcess::signal(int sig) {
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

void ServerProcess::keep_reading() {
  if (reader_.valid()) return;
  reader_ = std::async(std::launch::async, [this] {
    while (pump(std::chrono::steady_clock::now() + std::chrono::hours(1))) {
    }
  });
}

int ServerProcess::wait(std::chrono::milliseconds limit) {
  if (reaped_) return status_;
  const auto until = std::chrono::steady_clock::now() + limit;
  if (reader_.valid()) {
    // Killing the process ends its outputs, and so the reader.
    if (reader_.wait_until(until) != std::future_status::ready) ::kill(pid_, SIGKILL);
    reader_.get();
  }
  while (pump(until)) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      break;
    }
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

Outcome run_to_end(const Launch& launch, std::chrono::milliseconds limit) {
  ServerProcess process(launch);
  Outcome outcome;
  outcome.status = process.wait(limit);
  outcome.out = process.out();
  outcome.err = process.err();
  return outcome;
}

std::string line_value(std::string_view text, std::string_view key) {
  const std::string prefix = std::string(key) + "=";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
    at = end + 1;
  }
  return {};
}

}  // namespace qev::test
