#include "child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qev::test {

ChildProcess::ChildProcess(std::string payload, const Work& work) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const Writer writer = [fd = fds[1]](const void* data, std::size_t n) {
      return ::write(fd, data, n) == static_cast<ssize_t>(n);  // whole: below PIPE_BUF
    };
    ::_exit(work(payload, writer));
  }
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return;
  }
  process_ = child;
  pipe_ = fds[0];
}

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
    if (got <= 0) return false;
    at += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void ChildProcess::kill() { ::kill(static_cast<pid_t>(process_), SIGKILL); }

bool ChildProcess::wait_killed(int& status) {
  int raw = 0;
  ::waitpid(static_cast<pid_t>(process_), &raw, 0);
  process_ = -1;
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return WIFSIGNALED(raw);
}

}  // namespace qev::test
