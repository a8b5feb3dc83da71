/*
 * Turns each pair into one row in input order; an empty span gives no rows, and a seat listed
 * twice keeps both its rows.
 */
#include "poker/room/seed_rows.hpp"

#include "proto/encoding.hpp"

namespace qev::poker::room {

std::vector<std::pair<std::uint8_t, std::string>> seed_rows(std::span<const std::pair<std::uint8_t, Seed>> seeds) {
  std::vector<std::pair<std::uint8_t, std::string>> rows;
  rows.reserve(seeds.size());
  for (const auto& [seat, seed] : seeds) {
    std::string text;
    encoding::append_hex(text, seed);
    rows.emplace_back(seat, std::move(text));
  }
  return rows;
}

}  // namespace qev::poker::room
