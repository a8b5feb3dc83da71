/*
 * Every byte drawn here passes through fill_random, which returns only once a source reports
 * success, so callers have no error to check.
 */
#include "proto/random.hpp"

#include "platform/random.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qev::crypto {

void fill_random(std::span<std::uint8_t> out, RandomSource primary, RandomSource secondary) {
  // The second source gets the whole span again, overwriting anything a failed first one left.
  if (primary(out) || secondary(out)) return;
  std::fputs("operating system RNG unavailable\n", stderr);
  std::abort();
}

void random_bytes(std::span<std::uint8_t> out) {
  fill_random(out, platform::system_random, platform::system_random_fallback);
}

std::uint64_t random_u64() {
  const auto b = random_array<8>();
  std::uint64_t v;
  // Takes the machine's own byte order, which makes no difference to random bits.
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

std::string random_code(std::size_t n) {
  return random_code_from(n, [](std::span<std::uint8_t> block) { random_bytes(block); });
}

}  // namespace qev::crypto
