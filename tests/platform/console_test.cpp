#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "support/captured.hpp"

namespace qev::platform {
namespace {

// A name in several scripts, as a user may give the data folder.
constexpr std::string_view kNames = "D\xC3\xA4t\xC3\xA4 \xCE\xA9mega \xE6\x95\xB0\xE6\x8D\xAE \xC3\xB1";

// What is not a console (a pipe, a file) gets the UTF-8 bytes unchanged, on
// every system.
TEST(ConsoleText, AFileGetsTheBytesAsTheyAre) {
  std::FILE* file = std::tmpfile();
  ASSERT_TRUE(file);
  write_text(file, "Data folder: " + std::string(kNames) + "\n");
  write_text(file, "");
  write_text(file, "second line\n");
  EXPECT_EQ(test::read_all(file), "Data folder: " + std::string(kNames) + "\nsecond line\n");
  std::fclose(file);
}

#ifdef _WIN32

// The text of a console's row, without the blanks that fill it.
std::wstring row(HANDLE console, SHORT y) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return L"(no screen buffer)";
  std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(text.size()), COORD{0, y}, &read))
    return L"(unreadable)";
  text.resize(read);
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

// A console shows each character as itself: the text reaches it as UTF-16.
// (Handed UTF-8 by the C runtime, one byte at a time, it showed "DÃ¤tÃ¤".)
// The test gets a console of its own, and a C stream on it as standard
// output would be on a console.
TEST(ConsoleText, AConsoleShowsEveryScriptAsItIs) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE) << GetLastError();
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(console), _O_TEXT);
  ASSERT_GE(fd, 0);
  std::FILE* stream = _fdopen(fd, "w");
  ASSERT_TRUE(stream);
  // What the C runtime may still hold comes first.
  std::fputs("from the runtime, ", stream);
  write_text(stream, "Data folder: " + std::string(kNames) + "\n");
  write_text(stream, "next line\n");
  EXPECT_EQ(row(console, 0), L"from the runtime, Data folder: D\u00E4t\u00E4 \u03A9mega \u6570\u636E \u00F1");
  EXPECT_EQ(row(console, 1), L"next line");
  std::fclose(stream);  // closes the handle too
  FreeConsole();
}

#endif

}  // namespace
}  // namespace qev::platform
