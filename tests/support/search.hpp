// The bound of a test's search over seeds, nonces or days (0, 1, 2, ...)
// for one with the outcome it wants: a search that cannot succeed, because
// what it relies on broke, ends its test with one message instead of
// running until it is killed.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qev::test {

inline constexpr std::uint64_t kMostTries = 1'000'000;

// Ends the test (gtest reports the exception) after kMostTries in vain.
[[noreturn]] inline void nothing_found(std::string_view what) {
  throw std::runtime_error("none of the first " + std::to_string(kMostTries) + " " + std::string(what) +
                           " gives what the test wants");
}

}  // namespace qev::test
