// The program's arguments as UTF-8 text, after the program's name.
//
// Linux passes the bytes it was given, as they are. Windows keeps the
// command line in UTF-16 and would hand main() a lossy copy in the code
// page; it is read from the system and turned into UTF-8 instead, so that
// folders and names in any script arrive whole. An unpaired surrogate,
// which no UTF-8 text can hold, arrives as the three bytes that encode it
// on its own (not valid UTF-8, as such an argument is not valid text on
// Linux either).
//
// Call from main(); safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace qev::platform {

std::vector<std::string> arguments(int argc, char** argv);

}  // namespace qev::platform
