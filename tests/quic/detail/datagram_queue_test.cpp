/*
 * Pushes each case's datagrams into a fresh queue with a 1000-byte limit, then checks the byte
 * total and, by draining the queue, which datagrams are left and in what order.
 */
#include "quic/detail/datagram_queue.hpp"

#include <gtest/gtest.h>

#include "base/bytes.hpp"

#include <vector>

namespace qev::quic::detail {
namespace {

// The first byte of each queued datagram (-1 for an empty one), oldest first.
std::vector<int> firsts(DatagramQueue<Bytes> q) {
  std::vector<int> out;
  while (!q.empty()) {
    const Bytes d = q.pop();
    out.push_back(d.empty() ? -1 : d[0]);
  }
  return out;
}

TEST(DatagramQueue, ANewDatagramPushesOutTheOldestUntilItFits) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;  // pushed in order; datagram i is all byte i
    std::vector<int> kept;
    // Total left in the queue: in the fourth-push case 300 + 850 is 1150, so two of 100 go,
    // leaving 950.
    std::size_t bytes;
  } cases[] = {
      {"all fit, exactly", {400, 600}, {0, 1}, 1000},
      {"one over drops the oldest", {400, 600, 1}, {1, 2}, 601},
      {"a large one drops as many as it must", {100, 100, 100, 850}, {2, 3}, 950},
      {"one larger than the whole queue is refused, the rest stay", {300, 1001}, {0}, 300},
      {"an empty datagram costs nothing", {1000, 0}, {0, -1}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatagramQueue<Bytes> q(1000);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // Pushing out older datagrams still counts as success; only one that alone exceeds the limit
      // returns false.
      EXPECT_EQ(q.push(Bytes(c.sizes[i], static_cast<std::uint8_t>(i))), c.sizes[i] <= 1000);
    }
    EXPECT_EQ(q.bytes(), c.bytes);
    // Comes after the byte check because this gives the queue away to be drained.
    EXPECT_EQ(firsts(std::move(q)), c.kept);
  }
}

}  // namespace
}  // namespace qev::quic::detail
