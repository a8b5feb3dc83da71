/*
 * Integer pool arithmetic for the dragon game, floating-point place weights, and number
 * formatting, with no shared state.
 */
#include "poker/chips.hpp"

#include <cassert>
#include <cmath>

namespace qev::poker {
namespace dragon {

std::uint64_t pool_seed(unsigned pool) {
  static constexpr std::uint64_t kSeeds[] = {2000, 10000, 50000, 250000};
  assert(pool < 4);
  // The mask keeps the index inside the table even where asserts are compiled out.
  return kSeeds[pool & 3u];
}

std::uint64_t pool_share(std::uint64_t bet, unsigned pool) {
  assert(pool < 4);
  // In 128 bits, so that no bet can wrap the product.
  const unsigned __int128 product = static_cast<unsigned __int128>(bet) * (5u * (pool & 3u) + 5u);
  // Rounds up by the remainder: a bet of 3001 for pool 1 gives 30010 / 10000, so 4, while 3000
  // gives exactly 3 and a bet of 0 adds 0.
  const auto quotient = static_cast<std::uint64_t>(product / 10000);
  return product % 10000 != 0 ? quotient + 1 : quotient;
}

std::array<std::uint64_t, 4> pool_seeds(std::uint32_t pools) {
  std::array<std::uint64_t, 4> out;
  // For example 0x03020100 asks for pools 0, 1, 2, 3 in that order.
  for (unsigned i = 0; i < 4; ++i) out[i] = pool_seed((pools >> (8 * i)) & 0xFFu);
  return out;
}

std::array<std::uint64_t, 4> pool_shares(std::uint64_t bet, std::uint32_t pools) {
  std::array<std::uint64_t, 4> out;
  for (unsigned i = 0; i < 4; ++i) out[i] = pool_share(bet, (pools >> (8 * i)) & 0xFFu);
  return out;
}

}  // namespace dragon

std::vector<double> zipf_weights(std::uint64_t first, std::uint64_t end) {
  std::vector<double> out;
  for (std::uint64_t i = first; i < end; ++i) {
    // The weights are not scaled to sum to 1.
    out.push_back(1.0 / std::pow(static_cast<double>(i) + 1.6, 1.1));
  }
  return out;
}

std::string fmt_hundredths(std::uint16_t value) {
  const unsigned cents = value % 100u;
  std::string out = std::to_string(value / 100u);
  out += '.';
  out += static_cast<char>('0' + cents / 10);
  out += static_cast<char>('0' + cents % 10);
  return out;
}

std::string group_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 1234567 gets one before the 2 and
    // one before the 5. The test on i stops 999 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace qev::poker
