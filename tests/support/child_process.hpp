// A child process that does one piece of a test's work and can be killed
// part way through it, writing to the test through a pipe: for tests of
// what survives a crash.
//
// Linux forks, and the child runs `work` at once. Windows has no fork: it
// starts this test program once more, running the current test alone, and
// that test comes to the same ChildProcess, where it runs `work` and ends.
// So a test must reach the ChildProcess the same way in both runs, and
// everything `work` needs of the parent's state (a temporary folder's
// path, say, which is new in each run) goes in `payload`.
//
// A child that never started (it could not be started, or on Windows it
// ended with an NTSTATUS before writing a byte, which `work` cannot give)
// is started once more, and the test's output says so.
//
// Thread safety: one test thread uses a ChildProcess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qev::test {

class ChildProcess {
 public:
  // Writes bytes to the parent; false when it cannot. Writes of up to 512
  // bytes arrive whole.
  using Writer = std::function<bool(const void* data, std::size_t n)>;
  // Runs in the child: its exit status.
  using Work = std::function<int(std::string_view payload, const Writer& to_parent)>;

  ChildProcess(std::string payload, const Work& work);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills a child still running.
  ~ChildProcess();

  // False when the child could not start.
  bool started() const { return process_ != -1; }
  // Reads exactly `n` bytes; false at the end of the pipe (the child is gone).
  bool read(void* data, std::size_t n);
  void kill();
  // Waits for the child to end: true when it was killed; otherwise false,
  // with its exit status in `status`.
  bool wait_killed(int& status);

 private:
  // Starts the child; false when it could not.
  bool launch();
  // After a read that found the pipe's end with nothing read yet: when the
  // child never started, starts it again, once. True when it did.
  bool started_again();

  std::string payload_;
  Work work_;
  std::intptr_t process_ = -1;  // a process id, or a Windows process handle
  std::intptr_t pipe_ = -1;     // the read end
  std::size_t received_ = 0;
  bool killed_ = false;
  bool restarted_ = false;
};

}  // namespace qev::test
