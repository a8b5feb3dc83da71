// A scripted OsRandom for tests: seeds and words come from queues the test
// fills, and once a queue runs dry from a counter, so a room or tournament
// driven by it replays the same way every run.
#pragma once

#include <cstdint>
#include <deque>

#include "poker/os_random.hpp"

namespace qev::testing {

class ScriptedRandom final : public poker::OsRandom {
 public:
  // The next seed() returns `s`.
  void push_seed(const poker::Seed& s) { seeds_.push_back(s); }
  // The next raw word is `w`; below(n) of a word under its limit is w % n.
  void push_word(std::uint32_t w) { words_.push_back(w); }

  poker::Seed seed() override {
    if (!seeds_.empty()) {
      poker::Seed s = seeds_.front();
      seeds_.pop_front();
      return s;
    }
    poker::Seed s{};
    const std::uint64_t n = ++seed_count_;
    for (int i = 0; i < 8; ++i) s[i] = static_cast<std::uint8_t>(n >> (8 * i));
    s[31] = 0x5e;
    return s;
  }

  std::uint64_t seeds_taken() const { return seed_count_; }

 protected:
  std::uint32_t next_u32() override {
    if (!words_.empty()) {
      const std::uint32_t w = words_.front();
      words_.pop_front();
      return w;
    }
    // A fixed, well-spread sequence (a 32-bit LCG) once the script is used up.
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }

 private:
  std::deque<poker::Seed> seeds_;
  std::deque<std::uint32_t> words_;
  std::uint64_t seed_count_ = 0;
  std::uint32_t state_ = 0x9e3779b9u;
};

}  // namespace qev::testing
