/*
 * Fills the caller's buffer from one of two system sources, looping because one call may deliver
 * less than was asked. Nothing is kept between calls. On false the buffer may already be partly
 * written, so its bytes do not count as a result.
 */
#include "platform/random.hpp"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qev::platform {

#ifdef _WIN32

namespace {

// BCryptGenRandom takes a 32-bit length: larger requests go in pieces.
bool fill(BCRYPT_ALG_HANDLE algorithm, ULONG flags, std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // A request of 4294967296 bytes, for example, goes as 4294967295 and then 1.
    const auto n = static_cast<ULONG>(std::min<std::size_t>(out.size(), std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(algorithm, out.data(), n, flags))) return false;
    out = out.subspan(n);
  }
  return true;
}

}  // namespace

bool system_random(std::span<std::uint8_t> out) { return fill(nullptr, BCRYPT_USE_SYSTEM_PREFERRED_RNG, out); }

bool system_random_fallback(std::span<std::uint8_t> out) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RNG_ALGORITHM, nullptr, 0))) return false;
  const bool ok = fill(algorithm, 0, out);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}

#else

bool system_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      // Interrupted by a signal: `filled` has not moved, so the same remainder is asked for again.
      if (errno == EINTR) continue;
      return false;
    }
    // The count may be short: if 256 of 300 bytes came, the next call asks for 44 at offset 256.
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

bool system_random_fallback(std::span<std::uint8_t> out) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t filled = 0;
  bool ok = true;
  while (filled < out.size()) {
    const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes is a failure too: retrying on it could loop forever without progress.
    if (n <= 0) {
      ok = false;
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

#endif

}  // namespace qev::platform
