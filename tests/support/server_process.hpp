// The real qev-server binary as a child process, for end-to-end tests: its
// arguments, working folder and environment, both outputs read through
// pipes, signals, and its exit status. Every wait has a deadline, so a
// server that hangs fails the test instead of hanging it.
//
// A program that never started (it could not be started, or it ended with
// no output at all and an exit status it never gives itself: a signal on
// Linux that the test did not send, an NTSTATUS on Windows) is started once
// more, and the test's output says so: a loaded machine makes a start fail
// now and then, which says nothing of the server (under Wine 8 about one
// start in a few thousand fails in CreateProcess with ERROR_INTERNAL_ERROR:
// child_launch.hpp).
//
// The binary is the one QEV_SERVER_BIN names (set by the build for the
// test programs), else "qev-server" on the PATH.
//
// Linux starts it with posix_spawn (server_process_linux.cpp). Windows
// starts it with a console of its own, whose Ctrl+C and Ctrl+Break are the
// signals there, and reads its outputs with their line breaks as "\n"
// (server_process_windows.cpp).
//
// Thread safety: one test thread uses a ServerProcess; after keep_reading,
// a thread of its own reads the outputs until wait() or the destructor.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qev::test {

// The banner's last line: the server is ready once its output holds it.
inline constexpr std::string_view kBannerEnd = "  Press Ctrl+C to stop.\n";

// What follows the error line on standard error when the program fails:
// the Windows build keeps a console window open until Enter is pressed.
#ifdef _WIN32
inline constexpr std::string_view kAfterError = "\nPress Enter to close this window.\n";
#else
inline constexpr std::string_view kAfterError = "";
#endif

// The port of the banner's "is running on UDP" line in `out`.
std::uint16_t banner_port(const std::string& out);

struct Launch {
  std::vector<std::string> args{};  // after the program's name
  std::filesystem::path cwd{};
  // This process's environment with these set, and without `unset_env`.
  std::map<std::string, std::string> env{};
  std::vector<std::string> unset_env{};
  bool stdin_open = false;  // else standard input is empty (/dev/null, NUL)
  // The processors the server may run on (benchmarks pin it); empty: any.
  std::vector<int> cpus{};
  // Windows: false starts the server with no console at all, as Wine now
  // and then leaves one whose console could not be made.
  bool console = true;
};

class ServerProcess {
 public:
  // Starts the binary. A failure to start (twice) shows as a process that
  // has already exited with status -1.
  explicit ServerProcess(const Launch& launch);
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // Kills a process still running.
  ~ServerProcess();

  // Reads the outputs until standard output holds `text`; false when the
  // process ended or `limit` (scaled: time_scale.hpp) ran out first.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds limit = kLimit);
  // Sends `sig`. On Windows the shutdown signals are the console's: SIGINT
  // is Ctrl+C and SIGTERM, which Windows lacks, Ctrl+Break (Ctrl+C under
  // Wine, whose C library gives Ctrl+Break to no signal).
  void signal(int sig);
  // Ends the process at once, with no chance to clean up (SIGKILL, or
  // TerminateProcess on Windows).
  void kill();
  // Reads the outputs until the process has closed them and exited: its exit
  // status, or -1 when it died by a signal or `limit` (scaled) ran out (it
  // is then killed, and the test's output says so).
  int wait(std::chrono::milliseconds limit = kLimit);

  // From now on reads both outputs on a thread of its own until the process
  // closes them. A server writes a log line per login and blocks once the
  // pipe is full (64 KiB, some 500 logins), so a long run must keep reading.
  // REQUIRES: out(), err() and wait_for_output are not used until wait()
  // has returned.
  void keep_reading();

  // The process id (for /proc on Linux), or -1 when it never started.
  std::int64_t pid() const;

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // Long: it is spent only when the server fails, and a first start (a new
  // data folder, its keys and its database) under Wine on a busy machine
  // may take longer than the 20 s this once was.
  static constexpr std::chrono::milliseconds kLimit{60'000};

 private:
  // Starts the binary (server_process_<system>.cpp): false when it could
  // not.
  bool start();
  // Reads what is there within `until`; false at the end of both outputs.
  bool pump(std::chrono::steady_clock::time_point until);
  // Waits for the process to end: its exit status, or -1 when it was
  // killed. Sets `foreign_end_` when the status is one the program never
  // gives itself, and `end_text_` to the status as the system gave it.
  int reap();
  void close_outputs();
  // To the test's output, where ctest shows it beside the test's failures.
  static void say(const std::string& line);
  // After reap(): when the process never started, starts it again, once,
  // saying so. True when it did.
  bool started_again();

  Launch launch_;
  std::intptr_t process_ = -1;                // a process id, or a Windows process handle
  std::intptr_t outputs_[2] = {-1, -1};  // standard output, standard error
  std::string out_, err_;
  int status_ = -1;
  bool reaped_ = false;
  bool signalled_ = false;    // the test sent a signal or killed it
  bool foreign_end_ = false;  // see reap()
  bool restarted_ = false;
  std::string end_text_;
  std::string start_error_;  // why start() failed
  std::future<void> reader_;  // valid while keep_reading's thread runs
};

// Runs the binary to its end: its exit status and outputs.
struct Outcome {
  int status = -1;
  std::string out, err;
};
Outcome run_to_end(const Launch& launch, std::chrono::milliseconds limit = ServerProcess::kLimit);

// The value of one "KEY=value" line of `text`; empty when there is none.
std::string line_value(std::string_view text, std::string_view key);

}  // namespace qev::test
