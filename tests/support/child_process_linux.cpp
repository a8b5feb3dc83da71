/*
 * Forks a child that does the work and writes to a pipe, whose read end stays with the parent. A
 * value of -1 in process_ or pipe_ means there is nothing to reap or close. Waiting sets process_
 * back to -1, so the destructor kills and reaps only a child nobody has waited for.
 */
#include "child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

namespace qev::test {

ChildProcess::ChildProcess(std::string payload, const Work& work) : payload_(std::move(payload)), work_(work) {
  if (launch()) return;
  std::cerr << "[ child process ] fork failed; trying once more" << std::endl;
  restarted_ = true;
  (void)launch();
}

bool ChildProcess::launch() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t child = ::fork();
  // The child leaves through _exit, so it never returns into the test, nor flushes output buffers
  // copied from the parent.
  if (child == 0) {
    ::close(fds[0]);
    const Writer writer = [fd = fds[1]](const void* data, std::size_t n) {
      return ::write(fd, data, n) == static_cast<ssize_t>(n);  // whole: below PIPE_BUF
    };
    ::_exit(work_(payload_, writer));
  }
  ::close(fds[1]);
  // The parent's copy of the write end is closed by now: held open, it would keep read() from
  // seeing the pipe's end when the child dies.
  if (child < 0) {
    ::close(fds[0]);
    return false;
  }
  process_ = child;
  pipe_ = fds[0];
  return true;
}

// A forked child runs `work` at once: whatever ends it is the work's doing.
bool ChildProcess::started_again() { return false; }

ChildProcess::~ChildProcess() {
  if (process_ != -1) {
    kill();
    int status = 0;
    (void)wait_killed(status);
  }
  if (pipe_ != -1) ::close(static_cast<int>(pipe_));
}

bool ChildProcess::read(void* data, std::size_t n) {
  auto* at = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = ::read(static_cast<int>(pipe_), at, n);
    if (got <= 0) {
      if (received_ == 0 && started_again()) continue;
      return false;
    }
    received_ += static_cast<std::size_t>(got);
    at += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void ChildProcess::kill() {
  if (process_ == -1) return;  // never started: -1 would name every process, or this one
  killed_ = true;
  ::kill(static_cast<pid_t>(process_), SIGKILL);
}

bool ChildProcess::wait_killed(int& status) {
  if (process_ == -1) {
    status = -1;
    return false;
  }
  int raw = 0;
  ::waitpid(static_cast<pid_t>(process_), &raw, 0);
  // Once reaped, the id may be given to another process, which a later kill() would hit.
  process_ = -1;
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return WIFSIGNALED(raw);
}

}  // namespace qev::test
