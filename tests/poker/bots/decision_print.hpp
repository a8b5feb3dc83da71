// Prints a bot's Decision in test failures as "raise 300".
#pragma once

#include <ostream>

#include "poker/bots/strategy.hpp"

namespace qev::poker::bots {

inline void PrintTo(const Decision& d, std::ostream* os) {
  static constexpr const char* kActs[] = {"fold", "check", "call", "raise", "all_in"};
  *os << kActs[static_cast<int>(d.action)] << " " << d.amount;
}

}  // namespace qev::poker::bots
