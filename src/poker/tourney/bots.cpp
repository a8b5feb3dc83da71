/*
 * Derives a tournament bot's identity from its number and its skill, holding no state, so equal
 * inputs give equal results.
 */
#include "poker/tourney/bots.hpp"

#include <iterator>

namespace qev::poker::tourney {

std::string bot_name(std::uint64_t n) {
  constexpr std::uint64_t kNames = std::size(BOT_NAMES);
  std::string name(BOT_NAMES[n % kNames]);
  if (n >= kNames) name += ' ' + std::to_string(n / kNames + 1);
  return name;
}

std::string bot_uid(std::uint64_t tourney, std::uint64_t n) {
  return "bot:t" + std::to_string(tourney) + ':' + std::to_string(n);
}

std::uint32_t bot_look_level(Level level) {
  constexpr std::uint32_t kLooks[] = {3, 12, 20, 30, 50};
  const auto i = static_cast<std::size_t>(level);
  // A level beyond the array takes the last look, which keeps the index in bounds.
  return i < std::size(kLooks) ? kLooks[i] : kLooks[std::size(kLooks) - 1];
}

}  // namespace qev::poker::tourney
