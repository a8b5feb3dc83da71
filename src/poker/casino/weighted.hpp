// Weighted draws of the reel games: a value picked from a table of weights
// with one fair draw below the weights' sum, and the band that a draw falls
// in among consecutive widths.
//
// Pure functions of their arguments and the stream they advance.
#pragma once

#include <cstdint>
#include <span>

#include "poker/fair.hpp"

namespace qev::poker::casino {

struct Weighted {
  std::uint64_t value;  // a prize in hundredths of the stake, a multiple, ...
  std::uint32_t weight;
};

// y = below(sum of the weights); the first row whose running weight passes y.
// REQUIRES: rows not empty, weights summing to at least 1.
std::uint64_t draw_weighted(std::span<const Weighted> rows, FairStream& stream);

// The index of the band holding d among consecutive bands of these widths;
// widths.size() when d lies past them all.
std::size_t band_of(std::uint32_t d, std::span<const std::uint32_t> widths);

}  // namespace qev::poker::casino
