// Starting child processes for the tests on Windows (the server, or this
// test program once more): the quoting of arguments into one command line,
// the environment block, and the handles a child inherits, which are its
// three standard handles and no other (the test program's own pipes and
// sockets must not stay open in a child). Also this process's visits to a
// child's console, which change what a child started meanwhile inherits.
//
// Windows only. start_child may be called from any thread.
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qev::test {

// UTF-8 as UTF-16; a byte that begins no valid sequence becomes the
// unpaired surrogate U+DC00 + byte.
std::wstring wide(std::string_view utf8);

struct ChildStart {
  std::vector<std::wstring> args;  // args[0] names the program
  std::filesystem::path cwd{};     // empty: this process's
  // This process's environment with these set (names compared ignoring
  // case, as Windows does), and without `unset_env`.
  std::map<std::string, std::string> env{};
  std::vector<std::string> unset_env{};
  std::array<HANDLE, 3> std_handles{};  // standard input, output and error
  // More handles for the child, made inheritable for the moment it starts:
  // the child finds each under the same value.
  std::vector<HANDLE> inherit{};
  DWORD flags = 0;  // creation flags
  // A console of its own, made here and handed to the child as it starts.
  // CREATE_NEW_CONSOLE has the child make it while it sets itself up, and
  // under Wine that starts the console's host process, which fails now
  // and then as any start does: the child then runs with no console, and
  // no Ctrl+C can ever reach it. Made here, a failure fails the start.
  // (On Windows itself the console's window shows, where CREATE_NEW_CONSOLE
  // could hide it; the suite runs under Wine, which shows no windows.)
  bool own_console = false;
};

// The new process's handle, or nullptr when it could not start, with
// GetLastError() saying why. Wine 8 under load fails about one start in a
// few thousand with ERROR_INTERNAL_ERROR (1359): the new process ended
// before it had set itself up, which says nothing of the program, so
// callers start it once more.
HANDLE start_child(const ChildStart& start);

// Runs `visit` with this process attached to the console of the process
// `pid`, and detached again after (this process's own standard handles
// as they were): what `visit` returned, or false, with GetLastError()
// saying why, when it could not attach. One visit or start at a time.
bool visit_console(DWORD pid, const std::function<bool()>& visit);

}  // namespace qev::test
