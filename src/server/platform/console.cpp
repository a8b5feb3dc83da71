/*
 * Switches a Windows console to UTF-8 output, putting the old code page back at normal exit, and
 * holds its window open after an error. Elsewhere it only tests whether standard output is a
 * terminal.
 */
#include "server/platform/console.hpp"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <iostream>
#include <string>
#else
#include <unistd.h>
#endif

namespace qev::platform {

#ifdef _WIN32

namespace {

// A global because the atexit handler is a plain function pointer and can capture nothing.
UINT g_previous_code_page = 0;

}  // namespace

void use_utf8_console() {
  g_previous_code_page = GetConsoleOutputCP();
  // 0: no console (output to a pipe or file), nothing to switch.
  if (g_previous_code_page == 0 || g_previous_code_page == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8)) std::atexit([] { SetConsoleOutputCP(g_previous_code_page); });
}

bool colour_output() { return false; }

void pause_after_error() {
  std::fputs("\nPress Enter to close this window.\n", stderr);
  std::fflush(stderr);
  std::string line;
  std::getline(std::cin, line);
}

#else

void use_utf8_console() {}

bool colour_output() { return ::isatty(STDOUT_FILENO) == 1; }

void pause_after_error() {}

#endif

}  // namespace qev::platform
