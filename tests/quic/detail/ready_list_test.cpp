#include "quic/detail/stream_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qev::quic::detail {
namespace {

// The ids from head to tail, and checked again from tail to head, so that a
// broken back link shows too.
std::vector<std::int64_t> order(const ReadyList& l) {
  std::vector<std::int64_t> forward, backward;
  for (StreamState* s = l.head; s; s = s->ready_next) forward.push_back(s->id);
  for (StreamState* s = l.tail; s; s = s->ready_prev) backward.insert(backward.begin(), s->id);
  EXPECT_EQ(forward, backward);
  return forward;
}

TEST(ReadyList, ErasingAnyStreamKeepsTheOthersInTurn) {
  struct Case {
    const char* what;
    std::vector<int> steps;  // >= 0: push that stream; < 0: erase stream -n-1
    std::vector<std::int64_t> left;
  } cases[] = {
      {"in order", {0, 1, 2}, {0, 1, 2}},
      {"the head", {0, 1, 2, -1}, {1, 2}},
      {"the middle", {0, 1, 2, -2}, {0, 2}},
      {"the tail, then one more", {0, 1, 2, -3, 3}, {0, 1, 3}},
      {"the only one", {0, -1}, {}},
      {"all, then again", {0, 1, -1, -2, 1, 0}, {1, 0}},
      {"moved to the back", {0, 1, 2, -1, 0}, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<StreamState, 4> streams;
    for (std::size_t i = 0; i < streams.size(); ++i) streams[i].id = static_cast<std::int64_t>(i);
    ReadyList list;
    for (int step : c.steps) {
      if (step >= 0) {
        list.push_back(streams[static_cast<std::size_t>(step)]);
      } else {
        list.erase(streams[static_cast<std::size_t>(-step - 1)]);
      }
    }
    EXPECT_EQ(order(list), c.left);
    EXPECT_EQ(list.empty(), c.left.empty());
  }
}

TEST(ReadyQueue, HighestPriorityFirstAndEmptiedListsDoNotPileUp) {
  // A media viewer's connection: a chat stream at one priority, then
  // thousands of media streams, each at a priority of its own, that become
  // ready once and are done.
  ReadyQueue q;
  StreamState chat;
  chat.id = 0;
  chat.priority = -100000;
  q.push(chat);
  std::array<StreamState, 2> media;
  for (int n = 0; n < 5000; ++n) {
    StreamState& m = media[static_cast<std::size_t>(n % 2)];
    m.id = 4 + 4 * n;
    m.priority = 1000 - n;
    q.push(m);
    ASSERT_EQ(q.first_not_skipped(1), &m);  // ahead of chat while it waits
    q.erase(m);
    ASSERT_EQ(q.first_not_skipped(1), &chat);
  }
  EXPECT_LE(q.lists(), ReadyQueue::kKeptLists);

  // A stream held back this round is passed over, not taken again.
  chat.skip_round = 7;
  EXPECT_EQ(q.first_not_skipped(7), nullptr);
  EXPECT_EQ(q.first_not_skipped(8), &chat);
  q.erase(chat);
  EXPECT_EQ(q.first_not_skipped(1), nullptr);
}

}  // namespace
}  // namespace qev::quic::detail
