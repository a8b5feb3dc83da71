// Windows: the server started with CreateProcessW in a console of its own
// (hidden), as a user starts it, and stopped by its console's Ctrl+C or
// Ctrl+Break, which the test delivers as Windows does: a thread that runs
// the process's control handlers (CtrlRoutine), started in it.
// Its outputs are pipes, read by peeking, with the C runtime's "\r\n" line
// breaks read back as "\n".
#include "server_process.hpp"

#include "child_launch.hpp"

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qev::test {
namespace {

// The exit code a killed server gets; reap() reports -1 for it, as for a
// process that a signal ended on Linux.
constexpr UINT kKilled = 0xDEAD;

HANDLE handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The full path of the binary: QEV_SERVER_BIN may be a path of the machine
// that runs Wine ("/work/..."), which Windows reads from the root of the
// current drive.
std::wstring server_binary() {
  const char* path = std::getenv("QEV_SERVER_BIN");
  const std::wstring given = wide(path ? path : "qev-server.exe");
  std::wstring full(32'768, L'\0');
  const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return given;
  full.resize(n);
  return full;
}

// Where the system delivers console events: each process runs its control
// handlers on a thread the system starts there at this address, which is
// the same in every process (kernelbase.dll, where it lives, is loaded at
// one address across processes).
LPTHREAD_START_ROUTINE ctrl_routine() {
  static const auto routine = [] {
    const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
    const FARPROC found = kernelbase ? GetProcAddress(kernelbase, "CtrlRoutine") : nullptr;
    return reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(found));
  }();
  return routine;
}

// Wine's C library hands Ctrl+Break to no signal (the default handler then
// ends the process at once), so there Ctrl+C stands in for it.
bool breaks_reach_signals() {
  static const bool windows = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
  return windows;
}

// Appends `data` to `sink`, with "\r\n" read as "\n" (also across the
// border of two reads).
void append_text(std::string& sink, std::string_view data) {
  const std::size_t from = sink.empty() ? 0 : sink.size() - 1;
  sink.append(data);
  std::size_t out = from;
  for (std::size_t i = from; i < sink.size(); ++i) {
    if (sink[i] == '\r' && i + 1 < sink.size() && sink[i + 1] == '\n') continue;
    sink[out++] = sink[i];
  }
  sink.resize(out);
}

}  // namespace

bool ServerProcess::start() {
  const Launch& launch = launch_;
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  // As large as a Linux pipe's buffer: the server's log must not stall on
  // a full pipe between two reads of the test.
  constexpr DWORD kPipeBuffer = 64 * 1024;
  if (!CreatePipe(&out_read, &out_write, nullptr, kPipeBuffer)) return false;
  if (!CreatePipe(&err_read, &err_write, nullptr, kPipeBuffer)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return false;
  }
  HANDLE in = launch.stdin_open ? GetStdHandle(STD_INPUT_HANDLE)
                                : CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
  std::vector<std::wstring> args{server_binary()};
  for (const std::string& a : launch.args) args.push_back(wide(a));
  ChildStart start;
  start.args = std::move(args);
  start.cwd = launch.cwd;
  start.env = launch.env;
  start.unset_env = launch.unset_env;
  start.std_handles = {in, out_write, err_write};
  // A console of its own, which no other process shares.
  start.flags = launch.console ? CREATE_NEW_CONSOLE : DETACHED_PROCESS;
  const HANDLE process = start_child(start);
  if (!process) start_error_ = "Windows error " + std::to_string(GetLastError());
  if (!launch.stdin_open && in != INVALID_HANDLE_VALUE) CloseHandle(in);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (!process) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    return false;
  }
  process_ = reinterpret_cast<std::intptr_t>(process);
  outputs_[0] = reinterpret_cast<std::intptr_t>(out_read);
  outputs_[1] = reinterpret_cast<std::intptr_t>(err_read);
  return true;
}

bool ServerProcess::pump(std::chrono::steady_clock::time_point until) {
  std::string* sinks[2] = {&out_, &err_};
  for (;;) {
    if (outputs_[0] == -1 && outputs_[1] == -1) return false;
    // Seen before the pipes are read: all the process wrote is in them then.
    const bool ended = process_ != -1 && WaitForSingleObject(handle(process_), 0) == WAIT_OBJECT_0;
    bool read = false;
    for (int i = 0; i < 2; ++i) {
      if (outputs_[i] == -1) continue;
      DWORD available = 0;
      if (!PeekNamedPipe(handle(outputs_[i]), nullptr, 0, nullptr, &available, nullptr)) {
        // The writer's end is closed: the process is gone.
        CloseHandle(handle(outputs_[i]));
        outputs_[i] = -1;
        read = true;
        continue;
      }
      if (available == 0) continue;
      char buf[4096];
      DWORD n = 0;
      if (ReadFile(handle(outputs_[i]), buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) && n > 0) {
        append_text(*sinks[i], std::string_view(buf, n));
        read = true;
      }
    }
    if (!read && ended) {
      // The server is gone and its pipes are empty but still open: a
      // process it started holds their writing ends (its console's host,
      // say), and nothing more can come from the server.
      close_outputs();
      return false;
    }
    if (read || std::chrono::steady_clock::now() >= until) return outputs_[0] != -1 || outputs_[1] != -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::int64_t ServerProcess::pid() const { return process_ == -1 ? -1 : GetProcessId(handle(process_)); }

void ServerProcess::signal(int sig) {
  if (reaped_ || process_ == -1) return;
  signalled_ = true;
  if (sig != SIGINT && sig != SIGTERM) {
    kill();
    return;
  }
  // Not through the console (attaching to it and sending the event there):
  // Wine makes a new console's host as the new process sets itself up,
  // and on a loaded machine that start fails now and then, unseen, which
  // leaves the server with no console for an event to reach.
  const DWORD event = sig == SIGTERM && breaks_reach_signals() ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  const HANDLE thread =
      ctrl_routine() ? CreateRemoteThread(handle(process_), nullptr, 0, ctrl_routine(),
                                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(event)), 0, nullptr)
                     : nullptr;
  if (thread) {
    CloseHandle(thread);
    return;
  }
  const DWORD error = GetLastError();
  say("the console event could not be sent to the server (Windows error " + std::to_string(error) + ")");
}

void ServerProcess::kill() {
  if (process_ == -1) return;
  signalled_ = true;
  TerminateProcess(handle(process_), kKilled);
}

int ServerProcess::reap() {
  WaitForSingleObject(handle(process_), INFINITE);
  DWORD code = kKilled;
  GetExitCodeProcess(handle(process_), &code);
  CloseHandle(handle(process_));
  process_ = -1;
  // A process that an unhandled event or exception ended, or that the
  // system could not bring up to its `main` (a DLL's start failed, say),
  // has an NTSTATUS for its exit code.
  foreign_end_ = code >= 0xC0000000u;
  char text[32];
  std::snprintf(text, sizeof text, "exit code 0x%08lX", static_cast<unsigned long>(code));
  end_text_ = text;
  return code == kKilled || code >= 0xC0000000u ? -1 : static_cast<int>(code);
}

void ServerProcess::close_outputs() {
  for (std::intptr_t& output : outputs_) {
    if (output != -1) CloseHandle(handle(output));
    output = -1;
  }
}

}  // namespace qev::test
