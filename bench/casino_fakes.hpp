// The casino's outside as the casino benchmarks give it: a clock that
// stands still, seeds that count, and sends that go nowhere, so that what
// is measured is the casino and its database.
#pragma once

#include <cstdint>
#include <string_view>

#include "casino/clock.hpp"
#include "casino/sender.hpp"
#include "poker/fair.hpp"
#include "poker/os_random.hpp"

namespace qev::bench {

class FixedClock final : public casino::Clock {
 public:
  std::uint64_t service_ms() const override { return 0; }
  std::uint64_t wall_ms() const override { return 1'700'000'000'000; }
};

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
