#include "quic/detail/rx_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qev::quic::detail {
namespace {

// A batch as the receive loop fills it: a packet of `n` bytes.
void fill_rx(RxBatch& b, std::size_t n) {
  const std::vector<std::uint8_t> packet(n, 0x5a);
  b.add(packet.data(), packet.size(), {}, std::nullopt, 0);
}

// Passes as the receive loop runs them, each routing `in_flight[i]`
// batches that the workers read and give back before the next pass, or
// (`late`) during it, after its first batch. How many batches the pool
// had to make: a batch with no room is new.
std::size_t made_over(const std::vector<int>& in_flight, bool late) {
  RxPool pool;
  std::size_t made = 0;
  std::vector<RxBatch> held;
  for (const int n : in_flight) {
    pool.refill();
    for (int i = 0; i < n; ++i) {
      RxBatch b = pool.take();
      if (b.bytes.capacity() == 0) ++made;
      EXPECT_TRUE(b.bytes.empty());
      EXPECT_TRUE(b.packets.empty());
      fill_rx(b, 1200);
      held.push_back(std::move(b));
      if (late && i == 0) {
        for (auto& h : held) pool.give_back(std::move(h));
        held.clear();
      }
    }
    for (auto& h : held) pool.give_back(std::move(h));
    held.clear();
  }
  return made;
}

// The pool holds no more batches than were ever in flight at once, however
// the passes' sizes vary and whenever the batches come back: each one made
// is kept, so one made beyond that is memory the pool holds for good.
TEST(RxPoolTest, MakesNoMoreBatchesThanWereInFlightAtOnce) {
  struct Case {
    const char* name;
    std::vector<int> in_flight;
    bool late;
    std::size_t most;
  };
  std::vector<int> rising, waves;
  for (int pass = 0; pass < 200; ++pass) rising.push_back(1 + pass % 5);
  for (int pass = 0; pass < 200; ++pass) waves.push_back(pass % 20 < 10 ? 50 : 3);
  const Case cases[] = {
      {"passes of 1 to 5", rising, false, 5},
      {"waves of 50 between passes of 3", waves, false, 50},
      {"given back during the pass", waves, true, 50},
      {"one at a time", std::vector<int>(100, 1), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(made_over(c.in_flight, c.late), c.most);
  }
}

// A batch grown past what the pool keeps is let go rather than kept with
// its room; one of the usual size comes back with its room.
TEST(RxPoolTest, LetsUnusuallyLargeBatchesGo) {
  RxPool pool;
  RxBatch large = pool.take();
  for (int i = 0; i < 64; ++i) fill_rx(large, 1200);  // some 77 KB, past the pool's limit
  pool.give_back(std::move(large));
  pool.refill();
  EXPECT_EQ(pool.take().bytes.capacity(), 0u);

  RxBatch usual = pool.take();
  fill_rx(usual, 1200);
  pool.give_back(std::move(usual));
  pool.refill();
  EXPECT_GE(pool.take().bytes.capacity(), 1200u);
}

}  // namespace
}  // namespace qev::quic::detail
