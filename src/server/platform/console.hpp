// What differs between the builds at the console: whether standard output
// is a terminal (the log is coloured only then, and never on Windows), and
// what happens after the error line before the program ends (the Windows
// build keeps a double-clicked console window open until Enter is pressed).
#pragma once

namespace qev::platform {

// Whether the log may write colour codes to standard output.
bool colour_output();

// Called after the error line, before the exit with status 1. On Windows:
// a line break, "Press Enter to close this window." and a line break on
// standard error, then one line read from standard input (end of input and
// read errors count as that line). Elsewhere: nothing.
void pause_after_error();

}  // namespace qev::platform
