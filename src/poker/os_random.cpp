/*
 * Draws seeds and single 32-bit words from the crypto library's random functions, keeping no state
 * between calls.
 */
#include "poker/os_random.hpp"

#include <cstring>

#include "proto/random.hpp"

namespace qev::poker {

Seed SystemRandom::seed() { return crypto::random_key32(); }

std::uint32_t SystemRandom::next_u32() {
  const auto bytes = crypto::random_array<4>();
  std::uint32_t w;
  std::memcpy(&w, bytes.data(), sizeof w);
  return w;
}

}  // namespace qev::poker
