/*
 * Builds the argument list without the program's name, on Windows by splitting the system's wide
 * command line, elsewhere by copying argv.
 */
#include "platform/command_line.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/files.hpp"
#endif

namespace qev::platform {

#ifdef _WIN32

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (!args) return out;
  for (int i = 1; i < count; ++i) out.push_back(utf8_from_wide(args[i]));
  LocalFree(args);
  return out;
}

#else

std::vector<std::string> arguments(int argc, char** argv) {
  // With argc 0 the start offset is 0 too, which gives an empty range.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

}  // namespace qev::platform
