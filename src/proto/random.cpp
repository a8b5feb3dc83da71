#include "proto/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qev::crypto {

bool getrandom_source(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

bool urandom_source(std::span<std::uint8_t> out) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t filled = 0;
  bool ok = true;
  while (filled < out.size()) {
    const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

void fill_random(std::span<std::uint8_t> out, RandomSource primary, RandomSource secondary) {
  if (primary(out) || secondary(out)) return;
  std::fputs("operating system RNG unavailable\n", stderr);
  std::abort();
}

void random_bytes(std::span<std::uint8_t> out) {
  fill_random(out, getrandom_source, urandom_source);
}

std::uint64_t random_u64() {
  const auto b = random_array<8>();
  std::uint64_t v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

std::string random_code(std::size_t n) {
  return random_code_from(n, [](std::span<std::uint8_t> block) { random_bytes(block); });
}

}  // namespace qev::crypto
