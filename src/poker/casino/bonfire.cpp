#include "poker/casino/bonfire.hpp"

#include <algorithm>

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::bonfire {
namespace {

// A uniform number below `total` from 64-bit values, two stream words each
// (high word first), rejected in the uneven top of the range.
std::uint64_t below64(FairStream& stream, std::uint64_t total) {
  const std::uint64_t limit = kChipsMax - kChipsMax % total;
  for (;;) {
    const std::uint64_t hi = stream.next_u32();
    const std::uint64_t lo = stream.next_u32();
    const std::uint64_t v = hi << 32 | lo;
    if (v < limit) return v % total;
  }
}

}  // namespace

std::vector<Pick> pick_winners(const Seed& seed, std::span<const std::uint64_t> embers, std::uint64_t pool) {
  FairStream stream(fair::derive(seed, fair::kBonfireLabel));
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < embers.size(); ++i)
    if (embers[i] > 0) candidates.push_back(i);

  std::vector<Pick> winners;
  for (const Prize& prize : BONFIRE_PRIZES) {
    // Saturating: a total that stops at 2^64 - 1 still leaves every draw a
    // winner, since the true total is larger still.
    std::uint64_t total = 0;
    for (std::size_t c : candidates) total = sat_add(total, embers[c]);
    if (total == 0) break;
    std::uint64_t t = below64(stream, total);
    auto won = candidates.begin();
    for (; won != candidates.end(); ++won) {
      if (embers[*won] > t) break;
      t -= embers[*won];
    }
    // The share is at most 10,000 hundredths of a percent, so the prize is
    // at most the pool: computed in 128 bits it always fits.
    winners.push_back({*won, mul_div(pool, prize.share, 10'000), prize.tier});
    candidates.erase(won);
  }
  return winners;
}

stored::BonfireDraw draw(std::uint64_t round, std::uint64_t at_ms, const Seed& seed, std::uint64_t pool,
                         std::vector<stored::BonfireEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const stored::BonfireEntry& a, const stored::BonfireEntry& b) { return a.uid < b.uid; });
  std::vector<std::uint64_t> embers;
  embers.reserve(entries.size());
  for (const auto& e : entries) embers.push_back(e.embers);

  stored::BonfireDraw out;
  out.round = round;
  out.at_ms = at_ms;
  out.pool = pool;
  out.commit = fair::commit(seed);
  out.seed = seed;
  std::uint64_t paid = 0;
  for (const Pick& p : pick_winners(seed, embers, pool)) {
    const auto& e = entries[p.entry];
    out.winners.push_back({.tier = p.tier, .uid = e.uid, .name = e.name, .chips = p.chips, .embers = e.embers});
    paid = sat_add(paid, p.chips);
  }
  out.rollover = pool > paid ? pool - paid : 0;
  out.entries = std::move(entries);
  return out;
}

}  // namespace qev::poker::casino::bonfire
