#include "platform/console.hpp"

#include <cstdio>

#include "platform/end_within.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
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

// The console behind `stream`, or nullptr for a pipe, a file or no handle.
HANDLE console_of(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

// Standard output and error stay what they are for the life of the process:
// asked once each.
HANDLE console_behind(std::FILE* stream) {
  if (stream == stdout) {
    static const HANDLE out = console_of(stdout);
    return out;
  }
  if (stream == stderr) {
    static const HANDLE err = console_of(stderr);
    return err;
  }
  return console_of(stream);
}

// Ill-formed sequences become U+FFFD, as anywhere else a console shows text.
// (Our texts are lines and banners, far below the 2 GiB a call takes.)
std::wstring utf16(std::string_view utf8) {
  const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), std::numeric_limits<int>::max()));
  const int n = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

// One writer at a time, so that lines from several threads stay whole.
std::mutex g_console_mu;

void write_console(HANDLE console, std::wstring_view text) {
  // Older consoles refuse a single write much over 64 KiB.
  constexpr std::size_t kChunk = 8 * 1024;
  std::lock_guard lock(g_console_mu);
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), kChunk);
    // A surrogate pair stays in one write.
    if (n < text.size() && n > 1 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(n), &written, nullptr) || written == 0) return;
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
}

void write_stdout(std::string_view line) { write_text(stdout, line); }

}  // namespace

void write_text(std::FILE* stream, std::string_view text) {
  if (const HANDLE console = console_behind(stream)) {
    // What the C runtime still holds goes first.
    std::fflush(stream);
    write_console(console, utf16(text));
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

LineWriter log_writer() { return write_stdout; }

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
  write_text(stderr, "\nPress Enter to close this window.\n");
  std::string line;
  std::getline(std::cin, line);
}

int end_program(int status) {
  // Each step below asks the console or the system for something, and under
  // Wine on a loaded machine one of them was seen never to return: the
  // server had stopped and said so, and its process stayed. The bound is
  // never lifted; the process ends here either way.
  const EndWithin bound(kEndLimit, status);
  std::fflush(nullptr);
  restore_code_page();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  return status;  // not reached: the process has ended
}

#else

void use_utf8_console() {}

void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

LineWriter log_writer() { return nullptr; }

bool colour_output() { return ::isatty(STDOUT_FILENO) == 1; }

void pause_after_error() {}

int end_program(int status) { return status; }

#endif

}  // namespace qev::platform
