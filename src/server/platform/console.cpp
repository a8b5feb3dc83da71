#include "server/platform/console.hpp"

#include <cstdio>

#ifdef _WIN32
#include <iostream>
#include <string>
#else
#include <unistd.h>
#endif

namespace qev::platform {

#ifdef _WIN32

bool colour_output() { return false; }

void pause_after_error() {
  std::fputs("\nPress Enter to close this window.\n", stderr);
  std::fflush(stderr);
  std::string line;
  std::getline(std::cin, line);
}

#else

bool colour_output() { return ::isatty(STDOUT_FILENO) == 1; }

void pause_after_error() {}

#endif

}  // namespace qev::platform
