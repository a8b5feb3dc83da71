// What a test's stand-in for standard output (a std::tmpfile) holds.
#pragma once

#include <cstdio>
#include <string>

namespace qev::test {

inline std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[256];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

}  // namespace qev::test
