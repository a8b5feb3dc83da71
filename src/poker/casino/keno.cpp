/*
 * Settles a keno round: play takes twenty numbers from the stream through draw, matches the picks
 * and prices the hits through payout; check_picks stands apart, and play does not call it.
 */
#include "poker/casino/keno.hpp"

#include <algorithm>
#include <bitset>
#include <numeric>

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::keno {

Check check_picks(std::span<const std::uint8_t> picks) {
  if (picks.empty() || picks.size() > 10) return fail(std::string("pick 1 to 10 numbers"));
  std::bitset<81> seen;
  for (std::uint8_t n : picks) {
    // The range test must precede the lookup, since seen has bits 0 to 80 only.
    if (n == 0 || n > 80) return fail(std::string("numbers go from 1 to 80"));
    if (seen[n]) return fail(std::string("each number once"));
    seen[n] = true;
  }
  return {};
}

std::array<std::uint8_t, 20> draw(FairStream& stream) {
  std::array<std::uint8_t, 80> numbers;
  std::iota(numbers.begin(), numbers.end(), std::uint8_t{1});
  for (std::uint32_t i = 0; i < 20; ++i) {
    // j is never below i, so numbers already drawn stay put and none comes twice.
    const std::uint32_t j = i + stream.below(80 - i);
    std::swap(numbers[i], numbers[j]);
  }
  std::array<std::uint8_t, 20> drawn;
  std::copy_n(numbers.begin(), 20, drawn.begin());
  return drawn;
}

outcome::Keno play(std::uint64_t chips, std::span<const std::uint8_t> picks, FairStream& stream) {
  const auto drawn = draw(stream);
  outcome::Keno out{.chips = chips, .picks = {picks.begin(), picks.end()}, .drawn = {drawn.begin(), drawn.end()}};
  // 256 bits cover any uint8_t, so even an unchecked pick stays in bounds.
  std::bitset<256> is_drawn;
  for (std::uint8_t n : drawn) is_drawn[n] = true;
  for (std::uint8_t p : picks)
    if (is_drawn[p]) out.hits.push_back(p);
  out.paid = payout(chips, picks.size(), out.hits.size());
  return out;
}

std::uint64_t payout(std::uint64_t chips, std::size_t picks, std::size_t hits) {
  if (picks == 0 || picks > 10) return 0;
  // One pick, hit, with 10 chips: 38 * 10 / 10 = 38 before the cap.
  return cap_payout(mul_div(KENO_PAY[picks][std::min<std::size_t>(hits, 10)], chips, 10));
}

}  // namespace qev::poker::casino::keno
