// OsRandom: the operating system's random source as the tables, rooms and
// tournaments see it. It picks server seeds, the keys of the bots' private
// streams, bot names, betting times, a tournament's seating order and the
// Bomb Pot multiplier; it never decides a card, die, tile or pocket, which
// come from a round's FairStream alone.
//
// The rooms take it by reference as a parameter, so tests hand them a
// scripted source (tests/support/scripted_random.hpp) and replay a session
// exactly.
//
// Thread safety: SystemRandom may be used from any thread; a scripted source
// belongs to one test.
#pragma once

#include <cstdint>

#include "poker/fair.hpp"

namespace qev::poker {

class OsRandom {
 public:
  virtual ~OsRandom() = default;

  // 32 fresh bytes.
  virtual Seed seed() = 0;

  // A uniform number in 0..n-1 (n = 0 counts as 1) by the fair stream's
  // rejection rule: a word at or above FairStream::below_limit(n) is drawn
  // again.
  std::uint32_t below(std::uint32_t n) {
    if (n == 0) n = 1;
    const std::uint32_t limit = FairStream::below_limit(n);
    for (;;) {
      const std::uint32_t w = next_u32();
      if (w < limit) return w % n;
    }
  }

 protected:
  // One uniform 32-bit word.
  virtual std::uint32_t next_u32() = 0;
};

// The operating system's sources (platform::system_random); the program
// stops with "operating system RNG unavailable" when neither answers.
class SystemRandom final : public OsRandom {
 public:
  Seed seed() override;

 protected:
  std::uint32_t next_u32() override;
};

}  // namespace qev::poker
