#include "platform/console.hpp"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#else
#include <unistd.h>
#endif

namespace qev::platform {

#ifdef _WIN32

namespace {

// The code page to put back at the end; 0 when it was left as it was.
UINT g_previous_code_page = 0;

void restore_code_page() {
  if (g_previous_code_page != 0) SetConsoleOutputCP(std::exchange(g_previous_code_page, 0));
}

}  // namespace

void use_utf8_console() {
  const UINT previous = GetConsoleOutputCP();
  // 0: no console (output to a pipe or file), nothing to switch.
  if (previous == 0 || previous == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8)) {
    g_previous_code_page = previous;
    std::atexit(restore_code_page);
  }
}

bool colour_output() { return false; }

void pause_after_error() {
  std::fputs("\nPress Enter to close this window.\n", stderr);
  std::fflush(stderr);
  std::string line;
  std::getline(std::cin, line);
}

int end_program(int status) {
  std::fflush(nullptr);
  restore_code_page();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  return status;  // not reached: the process has ended
}

#else

void use_utf8_console() {}

bool colour_output() { return ::isatty(STDOUT_FILENO) == 1; }

void pause_after_error() {}

int end_program(int status) { return status; }

#endif

}  // namespace qev::platform
