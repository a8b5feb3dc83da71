// What differs between the builds at the console: whether standard output
// is a terminal (the log is coloured only then, and never on Windows), how
// the console shows our UTF-8 text, and what happens after the error line
// before the program ends (the Windows build keeps a double-clicked console
// window open until Enter is pressed).
#pragma once

#include <cstdio>
#include <string_view>

namespace qev::platform {

// Called first in main(). A Windows console shows the bytes it is given in
// its own code page: it is switched to UTF-8 (names in any script), and
// back to what it was when the program ends. Elsewhere: nothing.
void use_utf8_console();

// Writes `text` (UTF-8) to `stream` and flushes it. A Windows console is
// given the text as UTF-16 (WriteConsoleW): handed UTF-8 by the C runtime
// it receives one byte at a time and shows each byte of a multi-byte
// character as a character of its own. Pipes and files, and every stream
// elsewhere, get the bytes as they are. Safe from any thread; a console
// receives each call's text whole.
void write_text(std::FILE* stream, std::string_view text);

// Whether the log may write colour codes to standard output.
bool colour_output();

// What the log writes its lines to standard output with: nullptr where
// spdlog's own console sink does it (Linux, with its colours); on Windows
// write_text, for the reason given there.
using LineWriter = void (*)(std::string_view line);
LineWriter log_writer();

// Called after the error line, before the exit with status 1. On Windows:
// a line break, "Press Enter to close this window." and a line break on
// standard error, then one line read from standard input (end of input and
// read errors count as that line). Elsewhere: nothing.
void pause_after_error();

// Called last in main() with its exit status. The server's end leaves the
// pools' threads to finish on their own when they take more than a moment
// (the runtime does not wait for a stuck job), and even a quick end leaves
// the thread that joined them on its way out. Windows' own exit stops every
// other thread wherever it is and then runs each library's clean-up, which
// waits for good on a lock a stopped thread held (the heap's, say): under
// Wine, a loaded machine saw the server print "Shutting down..." and never
// end. So on Windows the outputs are flushed, the console's code page put
// back, and the process ended with `status` and no further clean-up
// (nothing is lost by it: the database keeps what it committed however the
// process ends), all within `kEndLimit` (end_within.hpp). Elsewhere:
// returns `status`.
int end_program(int status);

}  // namespace qev::platform
