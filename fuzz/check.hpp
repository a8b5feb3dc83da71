// What the fuzz targets share: a failed cross-check aborts, which libFuzzer
// saves as a finding, with a line saying what disagreed; and the input split
// into the pieces a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/bytes.hpp"
#include "proto/json/error.hpp"

namespace qev::fuzz {

inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "cross-check failed: %s\n", what);
  std::abort();
}

// The input as text and as bytes.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
  ByteView bytes() const { return {data, size}; }
  // The first byte (0 when there is none) and the rest: a choice and its input.
  std::uint8_t head() const { return size > 0 ? data[0] : 0; }
  Input tail() const { return size > 0 ? Input{data + 1, size - 1} : Input{data, 0}; }
};

// An error must say what and where: a message, and a line from 1 when the
// reader had a place.
inline void check_error(const json::Error& e, bool placed) {
  check(!e.message.empty(), "an error has a message");
  if (placed) check(e.position.has_value() && e.position->line >= 1, "an error from the text has a place");
}

// Whether an error is the depth limit: a value that read straight from the
// text may still be refused when held whole, where every level counts.
inline bool depth_limit(const json::Error& e) { return e.message == "recursion limit exceeded"; }

}  // namespace qev::fuzz
