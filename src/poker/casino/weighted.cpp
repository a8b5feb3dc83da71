/*
 * Both functions walk consecutive bands, subtracting each width passed until the remainder fits.
 */
#include "poker/casino/weighted.hpp"

namespace qev::poker::casino {

std::uint64_t draw_weighted(std::span<const Weighted> rows, FairStream& stream) {
  std::uint32_t total = 0;
  for (const Weighted& r : rows) total += r.weight;
  // The weights must sum within 32 bits. With weights 5, 3, 2 and y = 6, the first row leaves 1,
  // so the second is picked.
  std::uint32_t y = stream.below(total);
  for (const Weighted& r : rows) {
    if (y < r.weight) return r.value;
    y -= r.weight;
  }
  return rows.back().value;  // unreachable: y < total
}

std::size_t band_of(std::uint32_t d, std::span<const std::uint32_t> widths) {
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (d < widths[i]) return i;
    d -= widths[i];
  }
  return widths.size();
}

}  // namespace qev::poker::casino
