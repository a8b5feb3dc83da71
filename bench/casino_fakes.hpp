// The casino's outside as the casino benchmarks give it: a clock that
// stands still, seeds that count, and sends that go nowhere, so that what
// is measured is the casino and its database.
#pragma once

#include <cstdint>
#include <string_view>

#include "casino/sender.hpp"
#include "poker/fair.hpp"
#include "poker/os_random.hpp"
#include "support/manual_clock.hpp"

namespace qev::bench {

// A clock that stands still: the service clock at 0, the wall clock at a
// fixed time; nothing delayed ever runs.
using FixedClock = qev::testing::ManualClock;

class Seeds final : public poker::OsRandom {
 public:
  poker::Seed seed() override { return poker::fair::test_seed(++n_); }

 protected:
  std::uint32_t next_u32() override { return static_cast<std::uint32_t>(++n_); }

 private:
  std::uint64_t n_ = 0;
};

class NoSender final : public casino::Sender {
 public:
  void to_member(std::string_view, const poker::PokerMsg&) override {}
  void to_member_from(std::string_view, std::uint8_t, const poker::PokerMsg&) override {}
  void broadcast_from(std::uint8_t, const poker::PokerMsg&) override {}
};

}  // namespace qev::bench
