/*
 * Reads blind levels into a local list first, so a failed read leaves `out` unchanged.
 */
#include "proto/requests/poker/rules.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

bool read_blind_levels(json::ValueReader& r, std::vector<BlindLevel>& out) {
  std::vector<BlindLevel> levels;
  if (!json::read(r, levels)) return false;
  out = std::move(levels);
  return true;
}

}  // namespace qev::requests
