// The rows in which a table publishes a round's seeds: each seat with its
// seed written as 64 lower-case hexadecimal digits.
//
// Pure function.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "poker/fair.hpp"

namespace qev::poker::room {

std::vector<std::pair<std::uint8_t, std::string>> seed_rows(std::span<const std::pair<std::uint8_t, Seed>> seeds);

}  // namespace qev::poker::room
