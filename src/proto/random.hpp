// Random bytes from the operating system, and the random codes (invite codes
// and the like) made from them.
//
// The system's preferred source (platform::system_random) is asked first
// and, if it refuses, its second source once; when both fail the program
// cannot keep any promise of fairness or secrecy, so it stops with
// "operating system RNG unavailable". All functions are safe to call from
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qev::crypto {

// Fills `out` with bytes from the operating system's random source.
void random_bytes(std::span<std::uint8_t> out);

template <std::size_t N>
std::array<std::uint8_t, N> random_array() {
  std::array<std::uint8_t, N> out;
  random_bytes(out);
  return out;
}
inline std::array<std::uint8_t, 16> random_bytes16() { return random_array<16>(); }
inline std::array<std::uint8_t, 32> random_key32() { return random_array<32>(); }
std::uint64_t random_u64();

// The 31 characters of random codes: no "i", "l", "o", "0" or "1", which
// people misread.
inline constexpr std::string_view kCodeAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

// `n` characters drawn evenly from kCodeAlphabet; n = 0 gives "".
std::string random_code(std::size_t n);

// random_code with its bytes taken from `fill` (a callable that fills a
// std::span<std::uint8_t>), so the drawing rule can be checked against known
// bytes. Bytes come in blocks of 32; a byte of 248 or more is skipped so that
// every character is equally likely (248 = 8 * 31); any other byte b gives
// the character at b mod 31.
template <class Fill>
std::string random_code_from(std::size_t n, Fill&& fill) {
  std::string code;
  code.reserve(n);
  std::array<std::uint8_t, 32> block;
  while (code.size() < n) {
    fill(std::span<std::uint8_t>(block));
    for (std::uint8_t b : block) {
      if (code.size() == n) break;
      if (b >= 248) continue;
      code.push_back(kCodeAlphabet[b % kCodeAlphabet.size()]);
    }
  }
  return code;
}

// A source of random bytes: fills all of `out` and returns true, or false.
using RandomSource = bool (*)(std::span<std::uint8_t> out);

// Fills `out` from `primary`, else from `secondary` (asked once), else ends
// the program with "operating system RNG unavailable". random_bytes is this
// with the operating system's two sources.
void fill_random(std::span<std::uint8_t> out, RandomSource primary, RandomSource secondary);

}  // namespace qev::crypto
