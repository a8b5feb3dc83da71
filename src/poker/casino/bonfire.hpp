// The Bonfire draw: the casino's daily prize draw. Up to fourteen members
// win, each picked with a probability proportional to their embers, and are
// paid fixed shares of the pool; the record carries the seed, its
// commitment and the sorted entries, so anyone can repeat the draw.
//
// Constants and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "poker/fair.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/stored/bonfire.hpp"

namespace qev::poker::casino::bonfire {

struct Prize {
  records::Tier tier;
  std::uint64_t share{};  // of the pool, in hundredths of a percent
};

// The fourteen prizes in draw order; the shares add up to the whole pool.
inline constexpr std::array<Prize, 14> BONFIRE_PRIZES = {{
    {records::Tier::grand, 5000},
    {records::Tier::blaze, 1000},
    {records::Tier::blaze, 1000},
    {records::Tier::blaze, 1000},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
    {records::Tier::spark, 200},
}};

struct Pick {
  std::size_t entry{};    // index into the embers given
  std::uint64_t chips{};  // the prize
  records::Tier tier;
  bool operator==(const Pick&) const = default;
};

// The winners in the order drawn, from a stream keyed by
// fair::derive(seed, "qev bonfire v1"). Each prize draws a 64-bit number
// (high word first) below the candidates' total embers by rejection and
// walks the candidates; a winner leaves the candidates. Entries without
// embers never win.
std::vector<Pick> pick_winners(const Seed& seed, std::span<const std::uint64_t> embers, std::uint64_t pool);

// The draw's record: entries sorted by uid (byte order), the winners, the
// commitment fair::commit(seed) that members were shown, and the rollover
// (the pool less what the winners take).
stored::BonfireDraw draw(std::uint64_t round, std::uint64_t at_ms, const Seed& seed, std::uint64_t pool,
                         std::vector<stored::BonfireEntry> entries);

}  // namespace qev::poker::casino::bonfire
