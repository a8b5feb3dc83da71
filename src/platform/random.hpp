// The operating system's sources of random bytes. Each fills all of `out`
// and returns true, or returns false when the source failed; the caller
// (crypto::random_bytes) asks the second when the first fails.
//
// Linux: getrandom(2), then /dev/urandom. Windows: the system's preferred
// generator (BCryptGenRandom), then the generator opened by its algorithm
// name.
//
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace qev::platform {

bool system_random(std::span<std::uint8_t> out);
bool system_random_fallback(std::span<std::uint8_t> out);

}  // namespace qev::platform
