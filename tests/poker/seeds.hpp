// Seeds for tests: 32 bytes all equal to `b`.
#pragma once

#include <cstdint>

#include "poker/fair.hpp"

namespace qev::poker::testing {

inline Seed filled_seed(std::uint8_t b) {
  Seed s;
  s.fill(b);
  return s;
}

}  // namespace qev::poker::testing
