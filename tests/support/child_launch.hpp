// Starting child processes for the tests on Windows (the server, or this
// test program once more): the quoting of arguments into one command line,
// the environment block, and the handles a child inherits, which are its
// three standard handles and no other (the test program's own pipes and
// sockets must not stay open in a child).
//
// Windows only. start_child may be called from any thread.
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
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
};

// The new process's handle, or nullptr when it could not start, with
// GetLastError() saying why. Wine 8 under load fails about one start in a
// few thousand with ERROR_INTERNAL_ERROR (1359): the new process ended
// before it had set itself up, which says nothing of the program, so
// callers start it once more.
HANDLE start_child(const ChildStart& start);

}  // namespace qev::test
